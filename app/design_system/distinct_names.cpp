#include "design_system/distinct_names.h"

#include <algorithm>
#include <vector>

namespace quillo::app {

namespace {

const QChar kEllipsis(0x2026);

bool isBreak(QChar c)
{
    // Not the hyphen: "Off-Axis" reads as one word.
    static const QString breaks = QStringLiteral("_./\\()[],;:+") + QChar(0x2013) + QChar(0x2014);
    return c.isSpace() || breaks.contains(c);
}

// The word around character `at`; on a break, the word after it (or before it at the end).
TextSpan wordAt(const QString& s, int at)
{
    const int n = int(s.size());
    at = std::clamp(at, 0, n - 1);
    while (at < n - 1 && isBreak(s[at])) ++at;
    while (at > 0 && isBreak(s[at])) --at;
    int from = at;
    while (from > 0 && !isBreak(s[from - 1])) --from;
    int to = at + 1;
    while (to < n && !isBreak(s[to])) ++to;
    return {from, to};
}

// Where `name` differs from `other`: past their common beginning and before their common end.
TextSpan differenceWith(const QString& name, const QString& other)
{
    const int n = int(name.size());
    const int m = int(other.size());
    const int shorter = std::min(n, m);
    int begin = 0;
    while (begin < shorter && name[begin] == other[begin]) ++begin;
    int end = 0;
    while (end < shorter - begin && name[n - 1 - end] == other[m - 1 - end]) ++end;
    if (begin < n - end) return {begin, n - end};
    // `name` lies inside `other`: tell them apart where the other goes on.
    return {std::max(0, begin - 1), std::min(n, begin + 1)};
}

// Blanks and dashes that only separate words: none is shown beside an ellipsis.
bool isFiller(QChar c)
{
    return c.isSpace() || c == QLatin1Char('-') || c == QChar(0x2013) || c == QChar(0x2014);
}

// The shown text: the kept characters, each run of left-out ones as one ellipsis
// (with no blank or dash beside it); a run of blanks alone between two kept words
// stays a blank.
QString render(const QString& text, const std::vector<char>& kept)
{
    QString out;
    int gapFrom = -1;
    const auto closeGap = [&](int gapTo) {
        bool blank = gapFrom > 0 && gapTo < int(text.size());
        for (int i = gapFrom; blank && i < gapTo; ++i) blank = text[i].isSpace();
        if (blank) {
            while (out.endsWith(QLatin1Char(' '))) out.chop(1);
            out += QLatin1Char(' ');
        } else {
            while (!out.isEmpty() && isFiller(out.back())) out.chop(1);
            if (!out.endsWith(kEllipsis)) out += kEllipsis;
        }
        gapFrom = -1;
    };
    for (int i = 0; i < int(text.size()); ++i) {
        if (!kept[size_t(i)]) {
            if (gapFrom < 0) gapFrom = i;
            continue;
        }
        if (gapFrom >= 0) closeGap(i);
        if (out.endsWith(kEllipsis) && isFiller(text[i])) continue;
        out += text[i];
    }
    if (gapFrom >= 0) closeGap(int(text.size()));
    return out;
}

}  // namespace

QList<TextSpan> distinctWordsOf(const QString& name, const QStringList& others)
{
    std::vector<TextSpan> differences;
    if (!name.isEmpty())
        for (const QString& other : others)
            if (other != name) differences.push_back(differenceWith(name, other));
    // The fewest places that fall inside every difference: taken from the latest start down, each
    // difference not yet met gives its own first character.
    std::sort(differences.begin(), differences.end(), [](const TextSpan& a, const TextSpan& b) { return a.from > b.from; });
    std::vector<int> places;
    for (const TextSpan& d : differences)
        if (places.empty() || places.back() >= d.to) places.push_back(d.from);
    // Each place from its word's first character: "Off" of "Off-Axis" against "On-Axis".
    QList<TextSpan> words;
    for (auto place = places.rbegin(); place != places.rend(); ++place) {
        const TextSpan word{wordAt(name, *place).from, std::min(int(name.size()), std::max(*place, wordAt(name, *place).from) + 1)};
        if (!words.isEmpty() && words.back().to >= word.from) words.back().to = std::max(words.back().to, word.to);
        else words.append(word);
    }
    return words;
}

QList<QList<TextSpan>> distinctWords(const QStringList& names, int reach)
{
    QList<QList<TextSpan>> out;
    out.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (reach < 0) {
            out.append(distinctWordsOf(names[i], names));
            continue;
        }
        const qsizetype first = std::max<qsizetype>(0, i - reach);
        out.append(distinctWordsOf(names[i], names.mid(first, std::min(names.size(), i + reach + 1) - first)));
    }
    return out;
}

QString elideKeeping(const QString& text, const QList<TextSpan>& keep, const QFontMetrics& metrics, int width)
{
    const auto fits = [&](const QString& s) { return metrics.horizontalAdvance(s) <= width; };
    if (fits(text)) return text;
    const int n = int(text.size());
    std::vector<char> kept(size_t(n), 0);
    bool any = false;
    for (const TextSpan& span : keep)
        for (int i = std::max(0, span.from); i < std::min(n, span.to); ++i) kept[size_t(i)] = any = true;
    if (!any) return metrics.elidedText(text, Qt::ElideMiddle, width);
    if (!fits(render(text, kept))) return metrics.elidedText(render(text, kept), Qt::ElideRight, width);

    // One character at a time from each front in turn, while the line fits.
    struct Front {
        int left;   // next character to take leftwards, once the right side is whole
        int right;  // next character to take rightwards
        int stop;   // the right side goes no further
        int floor;  // nor the left side
        bool done = false;
    };
    const auto grow = [&](std::vector<Front>& fronts) {
        for (bool grew = true; grew;) {
            grew = false;
            for (Front& f : fronts) {
                if (f.done) continue;
                while (f.right < f.stop && kept[size_t(f.right)]) ++f.right;
                while (f.left >= 0 && kept[size_t(f.left)]) --f.left;
                const bool rightwards = f.right < f.stop;
                const int next = rightwards ? f.right : f.left;
                if (next < f.floor || next >= f.stop) {
                    f.done = true;
                    continue;
                }
                kept[size_t(next)] = 1;
                if (!fits(render(text, kept))) {
                    kept[size_t(next)] = 0;
                    f.done = true;
                    continue;
                }
                (rightwards ? f.right : f.left) += rightwards ? 1 : -1;
                grew = true;
            }
        }
    };
    // The kept words made whole, then the name's first word when it fits beside them (it says whose
    // name this is), then every part grows: the beginning rightwards, each kept part rightwards and, once
    // it reaches the end, leftwards.
    // A word of one or two characters (a number) is read with the word before it: "Gain 3", "Cap 01".
    std::vector<Front> words;
    for (const TextSpan& span : keep) {
        const TextSpan word = wordAt(text, std::max(0, span.to - 1));
        int floor = span.from;
        if (word.to - word.from <= 2 && word.from > 1 && text[word.from - 1].isSpace())
            floor = std::min(floor, wordAt(text, word.from - 2).from);
        words.push_back({span.from - 1, span.to, word.to, floor});
    }
    grow(words);
    const TextSpan first = wordAt(text, 0);
    std::vector<char> withHead = kept;
    std::fill(withHead.begin(), withHead.begin() + first.to, char(1));
    std::vector<Front> fronts;
    if (fits(render(text, withHead))) {
        kept = withHead;
        fronts.push_back({-1, first.to, n, first.to});
    }
    for (const TextSpan& span : keep) fronts.push_back({span.from - 1, span.to, n, 0});
    grow(fronts);
    return render(text, kept);
}

QList<TextSpan> shiftedSpans(const QList<TextSpan>& spans, int by)
{
    QList<TextSpan> out;
    out.reserve(spans.size());
    for (const TextSpan& s : spans) out.append({s.from + by, s.to + by});
    return out;
}

}  // namespace quillo::app

#pragma once
// Names cut to a width so that a list of them still reads apart. A plain cut
// (at the end, or in the middle) drops the very words by which captures of one
// rig differ ("… Clean SM57 …" against "… Drive SM57 …"): here each name first
// learns which of its words tell it from the others, and a cut keeps those
// words, the name's beginning and its end as far as the width allows, with an
// ellipsis for each part left out.
#include <QFontMetrics>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillo::app {

// Characters [from, to) of a text.
struct TextSpan {
    int from = 0;
    int to = 0;
    bool operator==(const TextSpan&) const = default;
};

// How many rows on each side of a list row its name is told apart from: more
// than a window shows at once, so no two rows in sight read the same.
constexpr int kListNeighbours = 20;

// For each name, the words that tell it from the other names within `reach`
// places of it in the list (all of them when `reach` is negative): as few as
// that takes, in text order, each from its word's beginning through the first
// character that differs. A name with no other name, or whose only neighbours
// are exact copies of it, gets none.
QList<QList<TextSpan>> distinctWords(const QStringList& names, int reach = -1);
// The words of `name` that tell it from each of `others` (copies of it left aside).
QList<TextSpan> distinctWordsOf(const QString& name, const QStringList& others);

// `text` as it fits `width`: whole when it fits; otherwise the `keep` spans
// first (made whole words where room allows), then the first word, then
// growing from the beginning and from each kept part, each part left out shown
// as one ellipsis. Without spans it is a cut in the middle. When even the kept
// spans do not fit, their beginning is shown.
QString elideKeeping(const QString& text, const QList<TextSpan>& keep, const QFontMetrics& metrics, int width);

// The spans shifted `by` characters (the name placed after a prefix in a longer text).
QList<TextSpan> shiftedSpans(const QList<TextSpan>& spans, int by);

}  // namespace quillo::app

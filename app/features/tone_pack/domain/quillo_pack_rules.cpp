/*
 * Implements the pack's text cleaning and entry-name checks with small predicates that test UTF-16
 * code units directly. Only ASCII digits, lower-case a to f, and C0 controls plus DEL match,
 * whatever the locale. Display names and free text are cleaned and cut on code-unit counts. Entry
 * names are validated by exact length, prefix and suffix, so no extra character can slip past.
 */
#include "features/tone_pack/domain/quillo_pack_rules.h"

namespace quillo::app {
namespace {

bool isControl(QChar c)
{
    // Covers C0 controls (0x00 to 0x1F) and DEL. Tab and line feed fall inside this range, so
    // cleanName blanks them, while cleanText exempts them by name.
    return c.unicode() <= 0x1F || c.unicode() == 0x7F;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isLowerHex(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f');
}

QString trimmedEnd(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    return text.left(end);
}

}  // namespace

QString QuilloPackRules::cutAt(const QString& text, int max)
{
    if (text.size() <= max) return text;
    qsizetype end = max;
    // If the last kept unit is a high surrogate, its low half would be lost, so one fewer unit is
    // kept. For example, 39 letters plus an emoji is 41 units, and cutAt(text, 40) returns the 39
    // letters.
    if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
    return text.left(end);
}

QString QuilloPackRules::cleanName(const QString& text, const QString& fallback)
{
    QString out = text;
    for (QChar& c : out) {
        if (isControl(c)) c = u' ';
    }
    // simplified collapses each run of white space into one blank. This is why controls become
    // blanks first instead of being dropped: "a\tb" becomes "a b", not "ab".
    out = out.simplified();
    if (out.isEmpty()) return fallback;
    if (out.size() <= 40) return out;
    // The cut can leave a trailing blank, for example when unit 41 follows a space, so the end is
    // trimmed once more.
    return trimmedEnd(cutAt(out, 40));
}

QString QuilloPackRules::cleanText(const QString& text, int max)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (isControl(c) && c != u'\t' && c != u'\n' && c != u'\r') continue;
        out.append(c);
    }
    return cutAt(out.trimmed(), max);
}

QString QuilloPackRules::resourceFileName(const QString& digest, QuilloPackResourceType type)
{
    return QStringLiteral("resources/") + digest + u'.' + quilloPackResourceExtension(type);
}

bool QuilloPackRules::isPresetFile(const QString& name)
{
    static const QString prefix = QStringLiteral("presets/p");
    static const QString suffix = QStringLiteral(".json");
    if (!name.startsWith(prefix) || !name.endsWith(suffix)) return false;
    // For "presets/p12.json", 16 units minus the 9-unit prefix and the 5-unit suffix leaves 2
    // digits, which is within 1 to 3.
    const qsizetype digits = name.size() - prefix.size() - suffix.size();
    if (digits < 1 || digits > 3) return false;
    for (qsizetype i = prefix.size(); i < prefix.size() + digits; ++i) {
        if (!isDigit(name.at(i))) return false;
    }
    return true;
}

bool QuilloPackRules::isDigest(const QString& text)
{
    if (text.size() != 64) return false;
    for (const QChar c : text) {
        if (!isLowerHex(c)) return false;
    }
    return true;
}

std::optional<QuilloPackResourceName> QuilloPackRules::resourceFile(const QString& name)
{
    static const QString prefix = QStringLiteral("resources/");
    // The exact length is 10 + 64 + 4 = 78 units. Fixing it first means mid and right below read
    // exactly the digest and a four-unit extension.
    if (name.size() != prefix.size() + 64 + 4 || !name.startsWith(prefix)) return std::nullopt;
    const QString digest = name.mid(prefix.size(), 64);
    if (!isDigest(digest)) return std::nullopt;
    const QString extension = name.right(4);
    if (extension == QStringLiteral(".nam")) return QuilloPackResourceName{digest, QuilloPackResourceType::nam};
    if (extension == QStringLiteral(".wav")) return QuilloPackResourceName{digest, QuilloPackResourceType::ir};
    return std::nullopt;
}

}  // namespace quillo::app

/*
 * Folds text for searching by replacing each accented letter listed in a lazily built code-point
 * table with its plain letter, copying surrogate pairs through untouched, and lower-casing the
 * result.
 */
#include "features/tone_library/domain/tone_fold.h"

#include <QHash>

namespace quillo::app {

QString toneFold(const QString& text)
{
    // Built once on the first call; C++ makes this static initialisation thread-safe.
    static const QHash<char32_t, char32_t> table = [] {
        const std::u32string from = U"áàâãäéèêëíìîïóòôõöúùûüçñÁÀÂÃÄÉÈÊËÍÌÎÏÓÒÔÕÖÚÙÛÜÇÑ";
        const std::u32string to = U"aaaaaeeeeiiiiooooouuuucnAAAAAEEEEIIIIOOOOOUUUUCN";
        QHash<char32_t, char32_t> t;
        // The two strings must stay the same length and aligned position by position, since to[i]
        // is read for every from[i].
        for (std::size_t i = 0; i < from.size(); ++i) t.insert(from[i], to[i]);
        return t;
    }();
    QString out;
    out.reserve(text.size());
    // By code point; a lone surrogate passes unchanged.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        const auto it = table.constFind(c.unicode());
        out += it == table.constEnd() ? c : QChar(static_cast<char16_t>(*it));
    }
    // Lower-casing comes after folding, so "Ç" becomes "C" and then "c"; QString::toLower ignores
    // the locale.
    return out.toLower();
}

}  // namespace quillo::app

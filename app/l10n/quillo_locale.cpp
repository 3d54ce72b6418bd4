/*
 * Maps each interface language to its stored code and back; an unknown or missing code falls back
 * to pt.
 */
#include "l10n/quillo_locale.h"

#include <array>

namespace quillo::app {
namespace {

// The lookup order for localeFromCode.
constexpr std::array kLocales = {QuilloLocale::pt, QuilloLocale::en, QuilloLocale::fr, QuilloLocale::es};

}  // namespace

QString localeCode(QuilloLocale locale)
{
    switch (locale) {
    case QuilloLocale::en: return QStringLiteral("en");
    case QuilloLocale::fr: return QStringLiteral("fr");
    case QuilloLocale::es: return QStringLiteral("es");
    case QuilloLocale::pt: break;
    }
    // pt, and any value outside the four cases, give "pt".
    return QStringLiteral("pt");
}

QuilloLocale localeFromCode(const std::optional<QString>& code)
{
    if (!code) return QuilloLocale::pt;
    for (QuilloLocale locale : kLocales)
        if (localeCode(locale) == *code) return locale;
    return QuilloLocale::pt;
}

QString localeDisplayName(QuilloLocale locale)
{
    // For example fr gives "QuilloLocale.fr".
    return QStringLiteral("QuilloLocale.") + localeCode(locale);
}

}  // namespace quillo::app

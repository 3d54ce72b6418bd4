#pragma once
// The four interface languages, in their fixed order, with their stored codes.
#include <QString>

#include <optional>

namespace quillo::app {

enum class QuilloLocale { pt, en, fr, es };

// "pt", "en", "fr" or "es": what is stored under quillo_locale_v1.
QString localeCode(QuilloLocale locale);

// The first language whose code equals `code` exactly; pt for anything else,
// a missing value and an upper-case code included.
QuilloLocale localeFromCode(const std::optional<QString>& code);

// "QuilloLocale." followed by the value's name.
QString localeDisplayName(QuilloLocale locale);

}  // namespace quillo::app

#pragma once
// The status colours of the library screens; each carries one meaning.
#include <QColor>

namespace quillo::app::tone_colors {

inline QColor green() { return QColor::fromRgba(0xFF3DDC84u); }     // compatible, done, level matched
inline QColor amber() { return QColor::fromRgba(0xFFFFC53Du); }     // limitations, warnings, favourites
inline QColor greyBlue() { return QColor::fromRgba(0xFF8C9BB3u); }  // not verified, to be confirmed
inline QColor red() { return QColor::fromRgba(0xFFFF4D4Du); }       // incompatible, blocking, failures
inline QColor neutral() { return QColor::fromRgba(0xFF9AA3B2u); }   // secondary text, information
inline QColor accent() { return QColor::fromRgba(0xFFFF6A2Bu); }    // active side, main actions
inline QColor teal() { return QColor::fromRgba(0xFF2ED6C9u); }      // the recovery notice
inline QColor text() { return QColor::fromRgba(0xFFE8ECF2u); }      // light body text

// `color` at `opacity` (0 to 1).
inline QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

}  // namespace quillo::app::tone_colors

/*
 * Turns reals into text with a comma as the decimal mark, handling NaN and infinities itself
 * before the shared fixed-point formatter sees a finite value.
 */
#include "features/tone_library/domain/tone_number_text.h"

#include "design_system/number_format.h"

#include <cmath>

namespace quillo::app {

QString toneDec(int decimals, double x)
{
    if (std::isnan(x)) return QStringLiteral("NaN");
    if (std::isinf(x)) return x > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
    return formatFixedWithMark(x, decimals, QLatin1Char(','));
}

QString toneKhz(double rate)
{
    const double khz = rate / 1000.0;
    // 48000 gives 48 and "48"; 44100 gives 44.1 and "44,1". An infinite rate skips the
    // whole-number branch and prints "∞".
    if (std::isfinite(khz) && khz == std::floor(khz)) return toneDec(0, khz);
    return toneDec(1, khz);
}

QString toneN(double x, int digits)
{
    return toneDec(digits, x);
}

}  // namespace quillo::app

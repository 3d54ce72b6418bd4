#include "features/tone_library/domain/tone_number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace quillo::app {

QString toneDec(int decimals, double x)
{
    if (std::isnan(x)) return QStringLiteral("NaN");
    if (std::isinf(x)) return x > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
    decimals = std::clamp(decimals, 0, 20);
    // The exact decimal expansion of a double has at most 1074 fractional
    // digits; rounding it by hand gives one rule for ties on every platform.
    static constexpr int kExactDigits = 1100;
    std::array<char, 1500> buffer{};
    const double magnitude = std::fabs(x);
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                      std::chars_format::fixed, kExactDigits);
    std::string digits(buffer.data(), result.ptr);
    const std::size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1, static_cast<std::size_t>(decimals));
    const bool roundUp = digits[point + 1 + static_cast<std::size_t>(decimals)] >= '5';
    std::string kept = whole + fraction;
    if (roundUp) {
        int i = static_cast<int>(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[static_cast<std::size_t>(i)] == '9') {
                kept[static_cast<std::size_t>(i)] = '0';
            } else {
                ++kept[static_cast<std::size_t>(i)];
                break;
            }
        }
        if (i < 0) kept.insert(kept.begin(), '1');
    }
    const std::size_t wholeLength = kept.size() - static_cast<std::size_t>(decimals);
    std::string out = kept.substr(0, wholeLength);
    if (decimals > 0) out += ',' + kept.substr(wholeLength);
    const bool allZero = kept.find_first_not_of('0') == std::string::npos;
    if (std::signbit(x) && !allZero) out.insert(out.begin(), '-');
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString toneKhz(double rate)
{
    const double khz = rate / 1000.0;
    if (std::isfinite(khz) && khz == std::floor(khz)) return toneDec(0, khz);
    return toneDec(1, khz);
}

QString toneN(double x, int digits)
{
    return toneDec(digits, x);
}

}  // namespace quillo::app

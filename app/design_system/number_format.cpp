#include "design_system/number_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <string>

namespace quillo::app {
namespace {

// The value's exact decimal expansion (a double has a finite one: at most 309
// digits before the point and 1074 after). to_chars ignores the C locale, so a
// comma-decimal locale cannot change the digits.
std::string exactDigits(double magnitude)
{
    std::array<char, 1400> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), magnitude, std::chars_format::fixed, 1074);
    return std::string(text.data(), result.ptr);
}

}  // namespace

double roundHalfAwayFromZero(double value) { return std::round(value); }

QString formatFixed(double value, int decimals)
{
    if (!std::isfinite(value)) return QStringLiteral("--");
    return formatFixedWithMark(value, decimals, QLatin1Char('.'));
}

QString formatFixedWithMark(double value, int decimals, QChar decimalMark)
{
    decimals = std::clamp(decimals, 0, 20);
    const bool negative = std::signbit(value);
    std::string digits = exactDigits(std::fabs(value));
    const std::size_t point = digits.find('.');
    const std::size_t keep = decimals == 0 ? point : point + 1 + static_cast<std::size_t>(decimals);

    // Halves away from zero on the exact value: the first dropped digit decides
    // alone, a 5 is a half or more whatever follows.
    const std::size_t firstDropped = decimals == 0 ? point + 1 : keep;
    const bool up = firstDropped < digits.size() && digits[firstDropped] >= '5';
    std::string kept = digits.substr(0, keep);
    if (up) {
        int i = static_cast<int>(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[static_cast<std::size_t>(i)] == '.') continue;
            if (kept[static_cast<std::size_t>(i)] == '9') {
                kept[static_cast<std::size_t>(i)] = '0';
            } else {
                ++kept[static_cast<std::size_t>(i)];
                break;
            }
        }
        if (i < 0) kept.insert(kept.begin(), '1');
    }
    const bool zero = kept.find_first_not_of("0.") == std::string::npos;
    if (negative && !zero) kept.insert(kept.begin(), '-');
    QString text = QString::fromLatin1(kept.data(), static_cast<qsizetype>(kept.size()));
    if (decimalMark != QLatin1Char('.')) text.replace(QLatin1Char('.'), decimalMark);
    return text;
}

double clampForDisplay(double value, double lo, double hi) { return std::clamp(value, lo, hi); }

QString formatPercent(double ratio) { return formatWhole(ratio * 100.0) + QLatin1Char('%'); }

}  // namespace quillo::app

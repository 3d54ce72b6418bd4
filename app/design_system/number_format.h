#pragma once
// Numbers as the screens show them. Three rules, one place:
//   - roundHalfAwayFromZero: the nearest whole number, halves away from zero
//     (2.5 -> 3, -2.5 -> -3), as a real;
//   - formatFixed / formatWhole: a fixed number of decimals, rounding the exact
//     stored value with halves away from zero. printf and QString::number round
//     an exact binary half to even ("%.0f" of 2.5 is "2"), which is why they are
//     not used for screen numbers;
//   - clampForDisplay: limits a value for showing only; the stored value keeps
//     what it had.
// Always a decimal point, whatever the user's locale.
#include <QString>

namespace quillo::app {

double roundHalfAwayFromZero(double value);

// `decimals` from 0 to 20. "-0" is shown as "0". A value that is not finite is "--".
QString formatFixed(double value, int decimals);
// The same rounding for a finite value with another decimal mark (the
// Portuguese texts of the tone library use a comma).
QString formatFixedWithMark(double value, int decimals, QChar decimalMark);
inline QString formatWhole(double value) { return formatFixed(value, 0); }

double clampForDisplay(double value, double lo, double hi);

// A ratio shown as a whole percentage: 1.0 -> "100%", 0.05 -> "5%".
QString formatPercent(double ratio);

}  // namespace quillo::app

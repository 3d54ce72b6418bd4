#pragma once
// Numbers in the tone library's Portuguese texts: a fixed number of decimals,
// a comma as the decimal mark, no thousands separator. Independent of the C
// and Qt locales. An exact tie rounds away from zero (0.25 -> "0,3"), and a
// value that rounds to zero never shows a minus sign.
#include <QString>

namespace quillo::app {

// x with exactly `decimals` decimals ("0,50" for 0.5 and 2); "NaN", "∞" or "-∞" for non-finite values.
QString toneDec(int decimals, double x);
// rate / 1000: a whole number without decimals ("48"), anything else with one ("44,1").
QString toneKhz(double rate);
// x with `digits` decimals, one by default.
QString toneN(double x, int digits = 1);

}  // namespace quillo::app

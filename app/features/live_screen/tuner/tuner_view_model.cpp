/*
 * Turns one optional engine reading into the texts, colour and cents the tuner page shows, and
 * maps cents to the needle's pixel position. Both are pure functions.
 */
#include "features/live_screen/tuner/tuner_view_model.h"

#include "design_system/number_format.h"

#include <algorithm>
#include <cmath>

namespace quillo::app {

TunerView tunerViewOf(const std::optional<QuilloTunerSnapshot>& reading)
{
    TunerView v;
    v.valid = reading && reading->valid;
    v.cents = reading ? reading->cents : 0.0;
    const double hz = reading ? reading->hz : 0.0;
    v.name = v.valid ? reading->noteName() : QString();
    v.noteText = v.valid ? v.name : QStringLiteral("—");
    v.frequencyText = v.valid ? formatFixed(hz, 1) + QStringLiteral(" Hz") : QStringLiteral("Toque uma corda");
    // Three colour steps by absolute cents: within 5, within 15, and anything beyond, or NaN.
    const double size = std::abs(v.cents);  // NaN fails every comparison below
    if (!v.valid) v.color = QColor::fromRgba(0xFF9AA3B2);
    else if (size <= 5.0) v.color = QColor::fromRgba(0xFF3DDC84);
    else if (size <= 15.0) v.color = QColor::fromRgba(0xFFFFC53D);
    else v.color = QColor::fromRgba(0xFFFF4D4D);

    // Exactly ±5 cents still reads AFINADO. Below -5 the sign is dropped, so -20 shows as "20
    // cents BAIXO — suba".
    if (!v.valid) v.statusText = QStringLiteral(" ");
    else if (size <= 5.0) v.statusText = QStringLiteral("AFINADO");
    else if (v.cents > 5.0) v.statusText = formatWhole(v.cents) + QStringLiteral(" cents ALTO — abaixe");
    else v.statusText = formatWhole(-v.cents) + QStringLiteral(" cents BAIXO — suba");
    // Cents are zeroed only after the colour and status have used them, so an invalid reading
    // centres the needle.
    if (!v.valid) v.cents = 0.0;
    return v;
}

double tunerNeedleLeft(double cents, double width)
{
    // NaN goes to 0, which centres the needle.
    const double c = std::isnan(cents) ? 0.0 : std::clamp(cents, -50.0, 50.0);
    const double f = (c + 50.0) / 100.0;
    // On a 200 px meter, +50 cents gives f=1, 200 clamped to 197, minus 4 = 193; -50 gives 3-4 =
    // -1. The 4 is half of the 8 px needle.
    return std::clamp(f * width, 3.0, std::max(3.0, width - 3.0)) - 4.0;
}

}  // namespace quillo::app

/*
 * Turns a filter type, frequency, q and gain into normalised cookbook coefficients for one
 * section. Gain becomes an amplitude A = 10^(gainDb/40), so +12 dB gives A ≈ 1.995. Only peaking
 * and shelf types use A.
 */
#include "biquad.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp {

void BiquadDesign::make(Biquad& s, int type, double frequencyHz, double q, double gainDb) noexcept
{
    // A section whose sample rate is zero or negative is designed as if at 48 kHz.
    const double rate = s.sampleRate > 0.0f ? s.sampleRate : 48000.0;
    // At 48 kHz the cap is 23520 Hz; the lower bound keeps w0 above zero.
    const double f = std::clamp(frequencyHz, 1e-3, 0.49 * rate);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * M_PI * f / rate;
    const double cw = std::cos(w0);
    const double sw = std::sin(w0);
    // A q of zero or below would divide by zero, so 0.707 is used instead.
    const double alpha = sw / (2.0 * (q > 0.0 ? q : 0.707));
    const double shelfAlpha = sw / std::sqrt(2.0);  // slope 1

    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (type) {
    case kLowPass:
        b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = (1 - cw) / 2;
        a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
    case kHighPass:
        b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = (1 + cw) / 2;
        a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
    case kPeaking:
        b0 = 1 + alpha * A; b1 = -2 * cw; b2 = 1 - alpha * A;
        a0 = 1 + alpha / A; a1 = -2 * cw; a2 = 1 - alpha / A;
        break;
    case kLowShelf: {
        const double t = 2 * std::sqrt(A) * shelfAlpha;
        b0 = A * ((A + 1) - (A - 1) * cw + t);
        b1 = 2 * A * ((A - 1) - (A + 1) * cw);
        b2 = A * ((A + 1) - (A - 1) * cw - t);
        a0 = (A + 1) + (A - 1) * cw + t;
        a1 = -2 * ((A - 1) + (A + 1) * cw);
        a2 = (A + 1) + (A - 1) * cw - t;
        break;
    }
    case kHighShelf: {
        const double t = 2 * std::sqrt(A) * shelfAlpha;
        b0 = A * ((A + 1) + (A - 1) * cw + t);
        b1 = -2 * A * ((A - 1) + (A + 1) * cw);
        b2 = A * ((A + 1) + (A - 1) * cw - t);
        a0 = (A + 1) - (A - 1) * cw + t;
        a1 = 2 * ((A - 1) - (A + 1) * cw);
        a2 = (A + 1) - (A - 1) * cw - t;
        break;
    }
    default:
        // Returning here skips the assignments, so the section keeps its previous coefficients.
        return;  // unknown type: coefficients unchanged
    }
    // Dividing by a0 makes it an implicit 1, which is what Biquad::process assumes.
    s.b0 = static_cast<float>(b0 / a0);
    s.b1 = static_cast<float>(b1 / a0);
    s.b2 = static_cast<float>(b2 / a0);
    s.a1 = static_cast<float>(a1 / a0);
    s.a2 = static_cast<float>(a2 / a0);
}

}  // namespace quillo::dsp

/*
 * Each chain states its envelope times, sag law, ceiling and the controls it reads. designLoop
 * sets anything that acts per sub-sample, and designBase sets the filters that run after
 * decimation. subSample filters and saturates one oversampled value, and baseFilters and
 * outputFactor shape the decimated result. The design routines fill channel 0 and copy its
 * coefficients to channel 1, so both channels share a voicing while keeping separate filter
 * memories.
 */
#pragma once
// The five models that share the two-times oversampled frame (TwoTimesVoicing):
// each chain gives its envelope, sag law, filters and saturation curve.
// "Loop" filters run on the 2× signal but are designed at the base rate, so they
// act an octave above their nominal frequency; "base" filters run after decimation.
#include <array>
#include <cmath>
#include <cstdint>

#include "../../biquad.h"
#include "drive_filters.h"
#include "drive_ramps.h"
#include "level_envelope.h"

namespace quillo::dsp::nodes {

// Saturation curves, exposed so their shapes can be checked directly.
inline float tsProCurve(float v) noexcept { return v / (1.0f + std::fabs(v)); }
// The inner gain g1 sets the drive and the outer g2 adds compression. The output stays within
// ±tanh(g2). For example, x = 1 with g1 = g2 = 1 gives tanh(tanh(1)) ≈ 0.642.
inline float satchCurve(float x, float g1, float g2) noexcept { return std::tanh(g2 * std::tanh(g1 * x)); }
// The odd term 0.12·v·|v| steepens the curve for large |v| in both polarities, and atan bounds the
// result. For example, v = 1 feeds atan(1.792).
inline float iceCurve(float v) noexcept { return 0.636619747f * std::atan(1.6f * (v + 0.12f * v * std::fabs(v))); }
// Asymmetric: positive half-waves saturate sooner than negative ones.
inline float acLeadCurve(float v) noexcept
{
    // At |v| = 1, a positive input gives 0.6 and a negative one gives -0.444.
    const float k = v >= 0.0f ? 1.5f : 0.8f;
    const float y = 1.0f - 1.0f / (1.0f + k * std::fabs(v));
    return v < 0.0f ? -y : y;
}

// Filters of one channel, designed for channel 0 and copied to channel 1.
template <int32_t N>
struct ChannelFilters {
    // The array is indexed as s[channel][filter].
    std::array<std::array<Biquad, N>, 2> s{};

    void prepare(float baseRate) noexcept
    {
        for (auto& channel : s)
            for (Biquad& b : channel) {
                // designDrive reads this rate, so prepare has to run before any design call.
                b.sampleRate = baseRate;
                b.clear();
            }
    }
    void shareCoefficients() noexcept
    {
        // Only coefficients are copied, so each channel keeps its own memories.
        for (int32_t i = 0; i < N; ++i) copyCoefficients(s[0][static_cast<size_t>(i)], s[1][static_cast<size_t>(i)]);
    }
    Biquad& at(int32_t channel, int32_t i) noexcept { return s[static_cast<size_t>(channel)][static_cast<size_t>(i)]; }
};

struct TsProChain {
    static constexpr float kAttackSeconds = 0.003f, kReleaseSeconds = 0.100f;
    static constexpr SagLaw kSag{0.15f, 9.0f};
    // These bits go to advanceControls, so this model never advances the more ramp.
    static constexpr uint32_t kReads = kReadsDrive | kReadsLevel | kReadsTone | kReadsPresence | kReadsMidFocus | kReadsTight;
    // This is the cap on the dB of gain the sag may take off.
    static float ceilingDb(const DriveFrame&) noexcept { return 3.0f; }

    ChannelFilters<2> loop;  // high-pass, 900 Hz peak
    ChannelFilters<2> base;  // 3 kHz and 5 kHz high shelves

    void prepare(float baseRate) noexcept { loop.prepare(baseRate); base.prepare(baseRate); }
    void designLoop(const DriveFrame& f) noexcept
    {
        // A tight of 0 gives a 40 Hz high-pass and a tight of 1 gives 250 Hz.
        designDrive(loop.at(0, 0), BiquadDesign::kHighPass, 40.0 + 210.0 * f.tight, 1.414);
        // Divisor 2.0 is Q 1.0. A midFocus of 1 gives a 6 dB peak.
        designDrive(loop.at(0, 1), BiquadDesign::kPeaking, 900.0, 2.0, 6.0 * f.midFocus);
        loop.shareCoefficients();
    }
    void designBase(const DriveFrame& f) noexcept
    {
        // A tone of 0.5 is flat, 0 gives -6 dB and 1 gives +6 dB.
        designDrive(base.at(0, 0), BiquadDesign::kHighShelf, 3000.0, 1.414, (f.tone - 0.5) * 12.0);
        designDrive(base.at(0, 1), BiquadDesign::kHighShelf, 5000.0, 1.414, 4.0 * f.presence);
        base.shareCoefficients();
    }
    float subSample(int32_t c, float x, const DriveFrame& f, float sag) noexcept
    {
        // The sag multiplies the gain before the curve, so a louder envelope means less drive.
        const float v = loop.at(c, 1).process(loop.at(c, 0).process(x)) * f.drive * sag;
        // v = 1 gives 0.5 and v = 3 gives 0.75. The result approaches 1 but never reaches it.
        return tsProCurve(v);
    }
    float baseFilters(int32_t c, float x) noexcept { return base.at(c, 1).process(base.at(c, 0).process(x)); }
    static float outputFactor(const DriveFrame& f) noexcept { return f.level; }
};

struct SatchChain {
    static constexpr float kAttackSeconds = 0.010f, kReleaseSeconds = 0.350f;
    static constexpr SagLaw kSag{0.18f, 11.0f};
    static constexpr uint32_t kReads = kReadsDrive | kReadsLevel | kReadsTone | kReadsPresence | kReadsMore;
    // A more of 0 gives a 4 dB ceiling and a more of 1 gives 7 dB.
    static float ceilingDb(const DriveFrame& f) noexcept { return 3.0f * f.more + 4.0f; }

    ChannelFilters<2> base;  // 1 kHz peak, 2.8 kHz high shelf
    // designLoop computes these gains, and subSample reads them for every sub-sample.
    float g1 = 1.0f, g2 = 1.0f;

    void prepare(float baseRate) noexcept { base.prepare(baseRate); }
    void designLoop(const DriveFrame& f) noexcept
    {
        // A more of 1 gives g1 = 1.3 × drive and g2 = 2.8.
        g1 = f.drive * (1.0f + 0.3f * f.more);
        g2 = 1.0f + 1.8f * f.more;
    }
    void designBase(const DriveFrame& f) noexcept
    {
        designDrive(base.at(0, 0), BiquadDesign::kPeaking, 1000.0, 1.8, (f.tone - 0.5) * 8.0);
        designDrive(base.at(0, 1), BiquadDesign::kHighShelf, 2800.0, 1.414, 2.0 * f.presence + 0.8 * f.more);
        base.shareCoefficients();
    }
    // The sag scales only the inner gain, not g2.
    float subSample(int32_t, float x, const DriveFrame&, float sag) noexcept { return satchCurve(x, g1 * sag, g2); }
    float baseFilters(int32_t c, float x) noexcept { return base.at(c, 1).process(base.at(c, 0).process(x)); }
    // A more of 1 adds 0.5 dB, a factor of about 1.059.
    static float outputFactor(const DriveFrame& f) noexcept { return f.level * std::pow(10.0f, 0.5f * f.more / 20.0f); }
};

struct IceChain {
    static constexpr float kAttackSeconds = 0.005f, kReleaseSeconds = 0.180f;
    static constexpr SagLaw kSag{0.18f, 10.0f};
    static constexpr uint32_t kReads = kReadsDrive | kReadsLevel | kReadsTone | kReadsPresence | kReadsMidFocus | kReadsTight;
    static float ceilingDb(const DriveFrame&) noexcept { return 4.0f; }

    ChannelFilters<2> loop;  // 110 Hz low shelf, 750 Hz peak
    ChannelFilters<2> base;  // 1.4 kHz peak, 4.8 kHz high shelf

    void prepare(float baseRate) noexcept { loop.prepare(baseRate); base.prepare(baseRate); }
    void designLoop(const DriveFrame& f) noexcept
    {
        // A tight of 0 cuts 4 dB at 110 Hz and a tight of 1 makes the shelf flat.
        designDrive(loop.at(0, 0), BiquadDesign::kLowShelf, 110.0, 1.414, 4.0 * f.tight - 4.0);
        designDrive(loop.at(0, 1), BiquadDesign::kPeaking, 750.0, 1.8, 5.0 * f.midFocus);
        loop.shareCoefficients();
    }
    void designBase(const DriveFrame& f) noexcept
    {
        designDrive(base.at(0, 0), BiquadDesign::kPeaking, 1400.0, 1.6, (f.tone - 0.5) * 8.0);
        designDrive(base.at(0, 1), BiquadDesign::kHighShelf, 4800.0, 1.414, 2.5 * f.presence);
        base.shareCoefficients();
    }
    float subSample(int32_t c, float x, const DriveFrame& f, float sag) noexcept
    {
        // This chain matches TsProChain apart from its filters and iceCurve.
        return iceCurve(loop.at(c, 1).process(loop.at(c, 0).process(x)) * f.drive * sag);
    }
    float baseFilters(int32_t c, float x) noexcept { return base.at(c, 1).process(base.at(c, 0).process(x)); }
    static float outputFactor(const DriveFrame& f) noexcept { return f.level; }
};

struct AcLeadChain {
    static constexpr float kAttackSeconds = 0.005f, kReleaseSeconds = 0.150f;
    static constexpr SagLaw kSag{0.12f, 7.0f};
    static constexpr uint32_t kReads = kReadsDrive | kReadsLevel | kReadsTone | kReadsPresence | kReadsMidFocus;
    static float ceilingDb(const DriveFrame&) noexcept { return 2.5f; }

    // The loop has a single peak and no high-pass, because this model does not read tight.
    ChannelFilters<1> loop;  // 1.5 kHz peak
    ChannelFilters<2> base;  // 2.5 kHz and 3.5 kHz high shelves

    void prepare(float baseRate) noexcept { loop.prepare(baseRate); base.prepare(baseRate); }
    void designLoop(const DriveFrame& f) noexcept
    {
        // Divisor 2.2 is Q 1.1. A midFocus of 1 gives a 5.5 dB peak.
        designDrive(loop.at(0, 0), BiquadDesign::kPeaking, 1500.0, 2.2, 5.5 * f.midFocus);
        loop.shareCoefficients();
    }
    void designBase(const DriveFrame& f) noexcept
    {
        designDrive(base.at(0, 0), BiquadDesign::kHighShelf, 2500.0, 1.414, (f.tone - 0.5) * 8.0);
        designDrive(base.at(0, 1), BiquadDesign::kHighShelf, 3500.0, 1.414, 2.5 * f.presence);
        base.shareCoefficients();
    }
    float subSample(int32_t c, float x, const DriveFrame& f, float sag) noexcept
    {
        return acLeadCurve(loop.at(c, 0).process(x) * f.drive * sag);
    }
    float baseFilters(int32_t c, float x) noexcept { return base.at(c, 1).process(base.at(c, 0).process(x)); }
    static float outputFactor(const DriveFrame& f) noexcept { return f.level; }
};

struct ModernLeadChain {
    static constexpr float kAttackSeconds = 0.004f, kReleaseSeconds = 0.120f;
    static constexpr SagLaw kSag{0.2f, 12.0f};
    static constexpr uint32_t kReads = kReadsDrive | kReadsLevel | kReadsTone | kReadsPresence | kReadsTight | kReadsMore;
    // A more of 1 gives a 7 dB ceiling.
    static float ceilingDb(const DriveFrame& f) noexcept { return 2.0f * f.more + 5.0f; }

    ChannelFilters<3> loop;  // variable high-pass; fixed 500 Hz peak and 7.5 kHz low-pass
    ChannelFilters<2> base;  // 1 kHz peak, 3.2 kHz high shelf
    float g2 = 1.0f;

    void prepare(float baseRate) noexcept
    {
        loop.prepare(baseRate);
        base.prepare(baseRate);
        // The fixed peak and low-pass are designed once, after loop.prepare has set the rate.
        // designLoop later copies only filter 0, so these two keep their design.
        designDrive(loop.at(0, 1), BiquadDesign::kPeaking, 500.0, 1.6, -2.0);
        designDrive(loop.at(0, 2), BiquadDesign::kLowPass, 7500.0, 1.414);
        loop.shareCoefficients();
    }
    void designLoop(const DriveFrame& f) noexcept
    {
        // A tight of 0 gives a 60 Hz high-pass and a tight of 1 gives 350 Hz.
        designDrive(loop.at(0, 0), BiquadDesign::kHighPass, 60.0 + 290.0 * f.tight, 1.414);
        copyCoefficients(loop.at(0, 0), loop.at(1, 0));
        g2 = 1.0f + 3.0f * f.more;
    }
    void designBase(const DriveFrame& f) noexcept
    {
        designDrive(base.at(0, 0), BiquadDesign::kPeaking, 1000.0, 1.8, (f.tone - 0.5) * 6.0);
        designDrive(base.at(0, 1), BiquadDesign::kHighShelf, 3200.0, 1.414, 2.0 * f.presence + 1.5 * f.more);
        base.shareCoefficients();
    }
    float subSample(int32_t c, float x, const DriveFrame& f, float sag) noexcept
    {
        // The first tanh stage is driven by 0.8·drive·sag. The second follows the 500 Hz dip with
        // gain 1.6·g2, and the 7.5 kHz low-pass then smooths its output.
        float y = std::tanh(loop.at(c, 0).process(x) * 0.8f * f.drive * sag);
        y = std::tanh(loop.at(c, 1).process(y) * 1.6f * g2);
        return loop.at(c, 2).process(y);
    }
    float baseFilters(int32_t c, float x) noexcept { return base.at(c, 1).process(base.at(c, 0).process(x)); }
    // A more of 1 adds 2 dB, a factor of about 1.259.
    static float outputFactor(const DriveFrame& f) noexcept { return f.level * std::pow(10.0f, 2.0f * f.more / 20.0f); }
};

}  // namespace quillo::dsp::nodes

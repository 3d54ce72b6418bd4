/*
 * Applies a four-times oversampled, two-stage drive voicing to channels 0 and 1. process makes
 * three passes in order. The first is a slow level follower that lifts quiet input and cuts loud
 * input ahead of the input filters and upsampling. The second advances the controls per frame,
 * updates two sag envelopes and runs two saturating stages per sub-sample, writing the
 * anti-aliased result back in place. The third decimates and applies the output filters, boost,
 * soft limit and level. The free functions at the top compute the stage gains, the input lift and
 * the limiter curve.
 */
#include "santo_voicing.h"

#include <algorithm>
#include <cmath>

#include "drive_filters.h"

namespace quillo::dsp::nodes {

namespace {
float clamp01(float x) noexcept { return std::clamp(x, 0.0f, 1.0f); }
float dbToGain(float db) noexcept { return std::pow(10.0f, db / 20.0f); }
}  // namespace

SantoStageGains santoStageGains(float drive, float tone) noexcept
{
    // A drive of 1 gives dr = 0 and a drive of 15 gives dr = 1. A drive of 8 gives 0.5^1.6 ≈ 0.33.
    const float dr = std::pow(clamp01((drive - 1.0f) / 14.0f), 1.6f);
    const float t = clamp01(tone);
    // This is a smoothstep of tone, so t = 0.5 gives s = 0.5.
    const float s = (3.0f - 2.0f * t) * t * t;
    // At dr = 1, tone 0 gives stage gains of 6.75 and 8.65, and tone 1 gives 5.25 and 11.8.
    return {1.0f + (1.15f - 0.3f * s) * 5.0f * dr, 1.0f + (0.85f + 0.35f * s) * 9.0f * dr};
}

// A slow level of -20 dB gives 0 dB, -40 dB gives +6 dB and 0 dB gives -6 dB.
float santoInputLiftDb(float slowLevelDb) noexcept { return std::clamp(-0.3f * (slowLevelDb + 20.0f), -6.0f, 6.0f); }

float santoSoftLimit(float x) noexcept
{
    const float m = std::fabs(x);
    // Above 0.94 the curve starts with slope 1, so the knee has no kink.
    if (m <= 0.94f) return x;
    // tanh rounds to 1 in single precision from about 9 on: hold the magnitude below 1 there too.
    const float limited = std::min(0.94f + 0.06f * std::tanh((m - 0.94f) / 0.06f), 0.99999994f);
    return std::copysign(limited, x);
}

void SantoVoicing::prepare(const ProcessSpec& spec)
{
    const auto sr = static_cast<float>(spec.sampleRate);
    // The filters from kStageShelf to kStagePeak run on the four-times signal, so they get this
    // rate.
    const float fast = 4.0f * sr;
    m_oversampler.prepare(4, spec.sampleRate, spec.maxBlockSize);
    m_slowAttack = LevelEnvelope::coefficient(0.300f, sr);
    m_slowRelease = LevelEnvelope::coefficient(0.900f, sr);
    m_envelopeA.prepare(0.006f, 0.200f, sr);
    m_envelopeB.prepare(0.012f, 0.420f, sr);
    m_slowLevelDb = {-100.0f, -100.0f};
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t f = 0; f < kFilterCount; ++f) {
            Biquad& s = filter(c, f);
            // Assigning a default Biquad clears both the memories and the old coefficients.
            s = Biquad{};
            s.sampleRate = (f >= kStageShelf && f <= kStagePeak) ? fast : sr;
        }
        designDrive(filter(c, kInputHighPass), BiquadDesign::kHighPass, 55.0, 1.414);
        designDrive(filter(c, kInputShelf), BiquadDesign::kHighShelf, 2200.0, 1.414, 1.5);
        designDrive(filter(c, kStageHighPass), BiquadDesign::kHighPass, 90.0, 1.414);
        designDrive(filter(c, kStageLowPass), BiquadDesign::kLowPass, 7000.0, 1.414);
        designDrive(filter(c, kStagePeak), BiquadDesign::kPeaking, 500.0, 1.6, 1.4);
        designDrive(filter(c, kOutputPeak), BiquadDesign::kPeaking, 1200.0, 1.4, 1.8);
        designDrive(filter(c, kOutputLowPass), BiquadDesign::kLowPass, 9500.0, 1.414);
        designDrive(filter(c, kOutputHighPass), BiquadDesign::kHighPass, 6.0, 1.414);
    }
}

void SantoVoicing::process(AudioBufferView& view, DriveRamps& ramps) noexcept
{
    // n never exceeds what the work buffers were sized for.
    const int32_t n = std::clamp(view.numFrames, 0, m_oversampler.maxBlockSize());
    const int32_t channels = std::clamp(view.numChannels, 0, 2);

    // Both channels follow channel 0's level; the block is not written until the output stage.
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = view.channel(c);
        const float* ref = view.channel(0);
        float& slow = m_slowLevelDb[static_cast<size_t>(c)];
        for (int32_t k = 0; k < n; ++k) {
            const float l = 20.0f * std::log10(std::max(1e-6f, std::fabs(ref[k])));
            // This is a one-pole follower with a 0.3 s attack and a 0.9 s release at the base
            // rate.
            slow = l + (l > slow ? m_slowAttack : m_slowRelease) * (slow - l);
            float x = in[k] * dbToGain(santoInputLiftDb(slow));
            x = filter(c, kInputShelf).process(filter(c, kInputHighPass).process(x));
            m_oversampler.upsampleOne(c, k, x);
        }
    }

    for (int32_t k = 0; k < n; ++k) {
        // ~0u advances all seven shared controls every frame.
        const DriveFrame f = advanceControls(ramps, ~0u);
        const SantoStageGains g = santoStageGains(f.drive, f.tone);
        const float t = clamp01(f.tight);
        const float secondCeilingDb = 3.0f * t + 4.0f;
        const float negativeFactor = 1.15f + 0.35f * t;
        const float curve = 0.1f + 0.18f * t;
        const float outputScale = 0.73f * dbToGain(0.8f * t);
        const float x0 = channels > 0 ? view.channel(0)[k] : 0.0f;
        // The cut is 0 dB at or below -56.25 dB, 2.6 dB at -40 dB, and capped at 3 dB from -37.5
        // dB up.
        const float sagA = dbToGain(-std::clamp(0.16f * m_envelopeA.update(x0) + 9.0f, 0.0f, 3.0f));
        // The cut is 0 dB at or below -60 dB, with a ceiling of 4 to 7 dB set by tight.
        const float sagB = dbToGain(-std::clamp(0.2f * m_envelopeB.update(x0) + 12.0f, 0.0f, secondCeilingDb));
        for (int32_t c = 0; c < channels; ++c) {
            // The stage shelf is designed on channel 0 once per frame and copied to channel 1.
            if (c == 0)
                designDrive(filter(0, kStageShelf), BiquadDesign::kLowShelf, 110.0, 1.414, (clamp01(f.midFocus) - 0.5f) * 4.0f);
            else
                copyCoefficients(filter(0, kStageShelf), filter(c, kStageShelf));
            float* w = m_oversampler.work(c) + 4 * k;
            for (int32_t j = 0; j < 4; ++j) {
                float v = filter(c, kStageShelf).process(w[j]) * g.first * sagA;
                // Negative values get 6% more gain, so the stage is asymmetric.
                if (v < 0.0f) v *= 1.06f;
                float y = std::tanh(v + 0.16f * v * v * v) * 0.95f;
                y = filter(c, kStagePeak).process(filter(c, kStageLowPass).process(filter(c, kStageHighPass).process(y)));
                float z = y * g.second * sagB;
                if (z < 0.0f) z *= negativeFactor;
                const float out = std::tanh(z + curve * z * std::fabs(z)) * outputScale;
                // The value is written back in place, and decimated later reads each frame's last
                // sub-sample.
                w[j] = m_oversampler.antiAlias(c, out);
            }
        }
    }

    // These are the ramp values reached at the end of the block.
    const float level = ramps.level.current;
    const float boost = dbToGain(12.0f * clamp01(ramps.more.current));
    for (int32_t c = 0; c < channels; ++c) {
        designDrive(filter(c, kOutputLowShelf), BiquadDesign::kLowShelf, 100.0, 1.414,
                    (clamp01(ramps.midFocus.current) - 0.5f) * 8.0f);
        designDrive(filter(c, kOutputHighShelf), BiquadDesign::kHighShelf, 3800.0, 1.414,
                    (clamp01(ramps.presence.current) - 0.5f) * 12.0f);
        float* out = view.channel(c);
        for (int32_t k = 0; k < n; ++k) {
            float x = m_oversampler.decimated(c, k);
            // The output filters from kOutputPeak through kOutputHighPass run in index order.
            for (int32_t f = kOutputPeak; f <= kOutputHighPass; ++f) x = filter(c, f).process(x);
            x *= boost;
            // A non-finite value becomes 0 before the limiter, so the output stays below level in
            // magnitude.
            if (!std::isfinite(x)) x = 0.0f;
            out[k] = santoSoftLimit(x) * level;
        }
    }
}

}  // namespace quillo::dsp::nodes

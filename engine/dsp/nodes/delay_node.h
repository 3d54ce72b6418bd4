#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "../audio_node.h"
#include "../biquad.h"
#include "../linear_ramp.h"

namespace quillo::dsp::nodes {

// Arithmetic shared by the delay, the chorus and the reverb.
namespace tails {

// What these effects store in their lines and filter memories: a value that is not
// finite or has decayed below 1e-15 becomes exact 0, so a tail ends in silence
// instead of crawling through denormals (the offline renderer and tests run without
// flush-to-zero), and one bad sample can't poison a line for good.
inline float flush(float v) noexcept
{
    const float a = std::fabs(v);
    return (a >= 1e-15f && a <= std::numeric_limits<float>::max()) ? v : 0.0f;
}

inline float finiteOrZero(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }

// One sample through a section. Its memories are kept finite, so a bad input
// sample can't poison the section for good, and free of denormals. They are not
// floored at 1e-15 like the values the effects store: zeroing one memory of a
// low-frequency section injects an error that its near-unit poles amplify over a
// hundredfold, enough to keep a feedback loop ringing above the floor for ever.
inline float filter(Biquad& section, float x) noexcept
{
    const auto memory = [](float v) noexcept {
        const float a = std::fabs(v);
        return (a >= 1e-30f && a <= std::numeric_limits<float>::max()) ? v : 0.0f;
    };
    const float y = section.process(x);
    section.x1 = memory(section.x1);
    section.y1 = memory(section.y1);
    return y;
}

// 4-point cubic read `delay` samples behind `writePosition` in a circular line of
// `length` (>= 4) samples; the newest sample sits just before writePosition.
inline float readCubic(const float* line, int32_t length, int32_t writePosition, double delay) noexcept
{
    double p = static_cast<double>(writePosition) - delay;
    if (p < 0.0) p += length;
    int32_t k = static_cast<int32_t>(p);
    const float t = static_cast<float>(p - k);
    if (k >= length) k -= length;
    const auto at = [line, length](int32_t i) noexcept {
        if (i < 0) i += length;
        else if (i >= length) i -= length;
        return line[i];
    };
    const float ym1 = at(k - 1), y0 = line[k], y1 = at(k + 1), y2 = at(k + 2);
    return y0 + t * (0.5f * (y1 - ym1)
                     + t * ((ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2)
                            + t * (0.5f * (y2 - ym1) + 1.5f * (y0 - y1))));
}

// 10^(dB/20), or NaN when that is not a usable float gain.
inline float gainForDb(float db) noexcept
{
    const float gain = static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0));
    return std::isfinite(gain) ? gain : std::numeric_limits<float>::quiet_NaN();
}

// Sample rates a node can size its lines for; anything else leaves it unprepared
// (passing audio through) instead of overflowing a length.
inline bool usableRate(double rate) noexcept { return std::isfinite(rate) && rate > 0.0 && rate <= 1.0e7; }

}  // namespace tails

// Digital echo of up to 2 s on channels 0 and 1, each with its own line. Only the
// fed-back signal passes the high cut and the low cut, so every repeat is darker and
// thinner than the one before while the first echo is heard unfiltered. A time change
// crossfades between the old and the new read position over 40 ms instead of gliding,
// so the repeats never change pitch.
//
// prepare runs on the control thread while no block runs and allocates the lines;
// process and the setters run on the audio thread (parameter drain), or all on one
// analysis thread when the offline effect renderer drives the node.
class DelayNode final : public IAudioNode {
public:
    enum Param : int32_t {  // sent by the application: never renumber
        kTimeMs = 0,
        kFeedbackPercent = 1,
        kMixPercent = 2,
        kLevelDb = 3,
        kFeedbackHighCutHz = 4,
        kFeedbackLowCutHz = 5,
    };

    DelayNode() noexcept;

    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "Delay"; }
    bool hasSpilloverTail() const noexcept override { return true; }
    void setParameter(int32_t param, float value) noexcept override;

    // Each setter ignores a non-finite value, clamps, and leaves a ramp under way
    // alone when the target is unchanged.
    void setTimeMs(float ms) noexcept;               // 1..2000; crossfades to the new tap
    void setFeedbackPercent(float percent) noexcept; // 0..98
    void setMixPercent(float percent) noexcept;      // 0..100
    void setLevelDb(float db) noexcept;              // unclamped
    void setFeedbackHighCutHz(float hz) noexcept;    // 500..20000
    void setFeedbackLowCutHz(float hz) noexcept;     // 10..2000

private:
    struct Line {
        std::vector<float> buffer;
        int32_t writePosition = 0;
        Biquad highCut;
        Biquad lowCut;
    };

    float tapSamples(float ms) const noexcept;
    void designFilters() noexcept;

    float m_sampleRate = 48000.0f;
    int32_t m_length = 0;  // samples per line; 0 until prepared
    Line m_lines[2];
    float m_timeMs = 350.0f;
    float m_feedbackPercent = 35.0f;
    float m_mixPercent = 30.0f;
    float m_levelDb = 0.0f;
    float m_designedHighCutHz = 12000.0f;
    float m_designedLowCutHz = 60.0f;
    float m_newTap = 0.0f;  // samples
    float m_oldTap = 0.0f;
    int32_t m_tapFadePosition = 1;
    int32_t m_tapFadeLength = 1;
    LinearRamp m_feedback;  // fraction 0..0.98
    LinearRamp m_mix;       // fraction
    LinearRamp m_level;     // linear gain
    LinearRamp m_highCut;   // Hz
    LinearRamp m_lowCut;    // Hz
};

}  // namespace quillo::dsp::nodes

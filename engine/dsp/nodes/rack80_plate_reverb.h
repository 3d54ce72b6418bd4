#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillo::dsp::nodes {

namespace rack80 {
// Lines, diffusers and filter states of the rack store 0 in place of a value that
// is not finite or has decayed below 1e-20, so a tail ends in exact silence (and
// the bypassed rack gets parked) instead of crawling through denormals.
inline float flush(float v) noexcept
{
    const float a = std::fabs(v);
    return (a >= 1e-20f && a <= std::numeric_limits<float>::max()) ? v : 0.0f;
}

// std::clamp, except that NaN gives the lower bound: NaN would pass every clamp.
inline double clampValue(double v, double lo, double hi) noexcept { return v >= lo ? (v <= hi ? v : hi) : lo; }
}  // namespace rack80

// Settings of the rack's plate. The stored values are kept as given; update()
// applies the ranges when it turns them into lengths and coefficients.
struct Rack80ReverbParams {
    float decaySeconds = 2.0f;     // high band falls 60 dB; at least 0.05
    float bassRatio = 1.2f;        // low-band decay as a multiple of decaySeconds, 0.2..4
    float crossoverHz = 700.0f;    // 50..5000
    float dampingHz = 6000.0f;     // low-pass inside each tank half, 500..20000
    float preDelayMs = 20.0f;      // 0..the line's length less 2 samples
    float size = 1.0f;             // scales tank lengths and output taps, 0.5..2
    float diffusion = 0.75f;       // input diffusers, 0..1
    float bandwidthHz = 9000.0f;   // input low-pass, 1000..20000
    float modRateHz = 0.8f;        // sine modulation of half A, 0..5 (B runs 1.37 times faster)
    float modExcursionMs = 0.45f;  // 0..2
    float width = 1.0f;            // 0 mono (mid only) .. 1 full tap sums
    bool freeze = false;           // no input, no damping, decay gain 0.99998
};

// Figure-of-eight plate tank (pre-delay, input low-pass, four input diffusers,
// two cross-coupled halves) with lengths given at 29761 Hz and scaled by the rate
// and the size, a two-band decay, sine-plus-random modulation of each half's
// first allpass, a width control and a freeze mode. Mono in (the two inputs are
// summed), stereo out.
//
// prepare allocates for the largest size and runs on the control thread while no
// block runs; update, process and reset run on the owning node's audio thread and
// never allocate.
class Rack80PlateReverb {
public:
    struct Output { float left = 0.0f, right = 0.0f; };

    Rack80PlateReverb() noexcept { m_halves[1].phase = 0.37f; }

    void prepare(float sampleRate);
    // Before the first prepare only stores the parameters.
    void update(const Rack80ReverbParams& params) noexcept;
    Output process(float a, float b) noexcept;
    // Clears the signal memory; the modulation and its generator keep running.
    void reset() noexcept;

    const Rack80ReverbParams& params() const noexcept { return m_params; }
    int32_t preDelaySamples() const noexcept { return m_preDelay; }
    int32_t preDelayLineSize() const noexcept { return static_cast<int32_t>(m_preDelayLine.size()); }
    // Delay 1 of half 0 (A) or 1 (B), in samples.
    int32_t tankDelay1Length(int32_t half) const noexcept { return m_halves[half & 1].delay1.length; }

private:
    struct Line {  // a circular buffer written at `index`, read `length` behind it
        std::vector<float> buffer;
        int32_t size = 1;  // buffer.size(), set by prepare
        int32_t index = 0;
        int32_t length = 1;
        float read() const noexcept { return buffer[static_cast<size_t>(wrapped(index - length))]; }
        void write(float v) noexcept
        {
            buffer[static_cast<size_t>(index)] = rack80::flush(v);
            if (++index >= size) index = 0;
        }
        int32_t wrapped(int32_t i) const noexcept { return i < 0 ? i + size : (i >= size ? i - size : i); }
    };
    struct Diffuser {
        std::vector<float> buffer;
        int32_t active = 1;
        int32_t index = 0;
        int32_t nominal = 1;
    };
    struct Half {
        Line modulated;  // its length is unused: the read position is fractional
        float baseDelay = 0.0f;
        Line delay1, allpass2, delay2;
        float dampingCoefficient = 1.0f;
        float damping = 0.0f;
        float crossoverLow = 0.0f;
        // modulation
        float phase = 0.0f;
        float phaseIncrement = 0.0f;
        // sin and cos of 2π·phase, turned by one increment a sample and worked out
        // afresh every kResync samples, so the angle never drifts.
        float sine = 0.0f, cosine = 1.0f;
        float stepSine = 0.0f, stepCosine = 1.0f;
        int32_t resync = 0;
        float random = 0.0f;
        float randomTarget = 0.0f;
        int32_t countdown = 1;
    };

    // An output tap as update places it: line 3·half + (0 delay 1, 1 allpass 2, 2 delay 2).
    struct OutputTap {
        int32_t line = 0;
        int32_t behind = 0;
        float sign = 0.0f;
    };
    // Inlined into process, their only caller.
    [[gnu::always_inline]] inline Output sumTaps() const noexcept;
    [[gnu::always_inline]] inline float runHalf(Half& half, float u, float modulation) noexcept;
    [[gnu::always_inline]] inline float modulation(Half& half, int32_t h) noexcept;

    float m_sampleRate = 0.0f;
    Rack80ReverbParams m_params;
    std::vector<float> m_preDelayLine;
    int32_t m_preDelayIndex = 0;
    int32_t m_preDelay = 0;
    float m_bandwidthCoefficient = 1.0f;
    float m_bandwidthState = 0.0f;
    std::array<Diffuser, 4> m_diffusers;
    float m_diffusion1 = 0.75f;
    float m_diffusion2 = 0.625f;
    std::array<Half, 2> m_halves;
    float m_highGain = 0.5f;
    float m_lowGain = 0.5f;
    float m_crossoverCoefficient = 0.1f;
    float m_excursion = 0.0f;  // samples
    uint32_t m_generator = 0x2468ACE1u;
    float m_lastA = 0.0f;  // fed to B on the next sample
    float m_lastB = 0.0f;  // fed to A
    float m_scale = 1.0f;  // rate / 29761 × size, for the output taps
    std::array<OutputTap, 7> m_leftTaps{}, m_rightTaps{};
    float m_width = 1.0f;  // the width setting within its range
};

}  // namespace quillo::dsp::nodes

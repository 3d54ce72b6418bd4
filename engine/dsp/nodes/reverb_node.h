#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "../audio_node.h"
#include "../biquad.h"
#include "../linear_ramp.h"

namespace quillo::dsp::nodes {

// Schroeder room on channels 0 and 1: low cut, a pre-delay line with six early
// reflections, six damped feedback combs in parallel, two all-passes, high cut and a
// dry/wet mix. The comb gains give a -60 dB decay over the decay time. Reports a
// spill-over tail so the room rings out through a bypass fade.
//
// prepare runs on the control thread while no block runs and allocates every line;
// process and the setters run on the audio thread (parameter drain), or all on one
// analysis thread when the offline effect renderer drives the node.
class ReverbNode final : public IAudioNode {
public:
    enum Param : int32_t {  // sent by the application: never renumber
        kDecayMs = 0,
        kPreDelayMs = 1,
        kMixPercent = 2,
        kLevelDb = 3,
        kDampingPercent = 4,
        kHighCutHz = 5,
        kLowCutHz = 6,
    };
    static constexpr int kCombs = 6;

    ReverbNode() noexcept;

    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "Reverb"; }
    bool hasSpilloverTail() const noexcept override { return true; }
    void setParameter(int32_t param, float value) noexcept override;

    // Each setter ignores a non-finite value, clamps, and leaves a ramp under way
    // alone when the target is unchanged. Pre-delay and damping move one ramp step
    // per block; the others one step per sample.
    void setDecayMs(float ms) noexcept;             // 200..8000
    void setPreDelayMs(float ms) noexcept;          // 0..100
    void setMixPercent(float percent) noexcept;     // 0..100
    void setLevelDb(float db) noexcept;             // unclamped
    void setDampingPercent(float percent) noexcept; // 0..100
    void setHighCutHz(float hz) noexcept;           // 1000..20000
    void setLowCutHz(float hz) noexcept;            // 20..1000

    // Feedback gain of comb `comb` (0..5) for a decay time, capped at 0.97.
    static float combGainFor(int comb, float decayMs) noexcept;

private:
    struct Comb {
        std::vector<float> buffer;
        int32_t position = 0;
        float dampState = 0.0f;
    };
    struct AllPass {
        std::vector<float> buffer;
        int32_t position = 0;
    };
    struct ChannelSet {
        std::vector<float> preDelay;
        int32_t preDelayPosition = 0;
        std::array<Comb, kCombs> combs;
        std::array<AllPass, 2> allPasses;
        Biquad lowCut;
        Biquad highCut;
    };

    void computeCombGains() noexcept;
    void designFilters() noexcept;
    void processChannel(ChannelSet& set, const float* combGain, float* samples, int32_t frames,
                        int32_t preDelaySamples) noexcept;

    float m_sampleRate = 48000.0f;
    int32_t m_preDelayLength = 0;  // 0 until prepared
    int32_t m_maxPreDelaySamples = 0;
    int32_t m_maxBlockSize = 0;
    std::array<int32_t, 6> m_earlyTapSamples{};
    ChannelSet m_sets[2];
    float m_combGain[2][kCombs]{};
    float m_damping = 0.0f;
    float m_designedDecayMs = 1800.0f;
    float m_preDelayMs = 15.0f;
    float m_mixPercent = 30.0f;
    float m_levelDb = 0.0f;
    float m_dampingPercent = 40.0f;
    float m_designedHighCutHz = 8000.0f;
    float m_designedLowCutHz = 150.0f;
    LinearRamp m_preDelay;  // ms, one step per block
    LinearRamp m_dampingRamp;  // fraction, one step per block
    LinearRamp m_mix;       // fraction
    LinearRamp m_level;     // linear gain
    LinearRamp m_decay;     // ms
    LinearRamp m_highCut;   // Hz
    LinearRamp m_lowCut;    // Hz
    std::vector<float> m_mixValues;    // per-sample ramp values of the present block
    std::vector<float> m_levelValues;
};

}  // namespace quillo::dsp::nodes

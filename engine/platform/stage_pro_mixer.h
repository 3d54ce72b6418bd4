#pragma once
#include <atomic>
#include <cstdint>

#include "stage_pro_config.h"

namespace quillo::dsp::platform {

// Turns the processed rig, a synthesised click and a return input into the
// signals of up to 32 interface output channels, following the stage routing.
// The configuration arrives through a lock-free triple buffer: publish() on the
// control thread, everything else of the mixer on the audio thread; the meter
// readers take their values by atomic exchange from the control thread.
class StageProMixer {
public:
    static constexpr int32_t kMaxChannels = 32;
    static constexpr int32_t kClickTableLength = 9600;

    StageProMixer() noexcept;

    // Control thread: hands a configuration over; several publications before
    // the audio thread looks collapse into the newest.
    void publish(const StageProConfig& config) noexcept;

    // Audio thread (or the opening thread before the streams run).
    void prepare(double renderRate, int32_t renderChannels) noexcept;
    // True when the stream loop must run process(): the stage is on, a fade
    // runs, or a fresh configuration waits.
    bool engaged() const noexcept;
    // Fills `outputCount` interface channels (capped at 32) for `frames` frames.
    // `capture` is interleaved with `captureChannels` channels, or null.
    void process(const float* const* engine, int32_t engineChannels, const float* capture, int32_t captureChannels,
                 int32_t frames, float* const* outputs, int32_t outputCount) noexcept;

    // Control thread readers.
    int32_t readMeters(float* peaks, float* clips, int32_t maxCount) noexcept;
    float takeReturnPeak() noexcept { return m_returnPeak.exchange(0.0f, std::memory_order_relaxed); }
    int64_t clickBeatCount() const noexcept { return m_beatCount.load(std::memory_order_relaxed); }
    int32_t clickBeatInBar() const noexcept { return m_beatInBar.load(std::memory_order_relaxed); }
    int32_t outputChannelCount() const noexcept { return m_meterChannelCount.load(std::memory_order_relaxed); }
    bool stageOnShown() const noexcept { return m_stageOnShown.load(std::memory_order_relaxed); }

    const StageProConfig& activeConfig() const noexcept { return m_active; }  // audio thread, or tests

private:
    struct Section {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, z1 = 0.0f, z2 = 0.0f;
        float run(float x) noexcept
        {
            const float y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    struct Eq {
        float lowCutHz = 10.0f, highCutHz = 20000.0f, lowGainDb = 0.0f, midGainDb = 0.0f, midHz = 1000.0f,
              highGainDb = 0.0f;
    };
    struct OutputState {
        float gain[4] = {0, 0, 0, 0};    // output, rig, click, return
        float target[4] = {0, 0, 0, 0};
        float limiterEnvelope = 0.0f;
        Eq eq;
        Eq eqTarget;
        Section sections[2][5];
    };

    bool acquireConfig() noexcept;
    void applyConfigSmoothly(const StageProConfig& config) noexcept;
    void computeTargets(const StageProConfig& config) noexcept;
    void resetOutputs(const StageProConfig& config) noexcept;
    void restartClick() noexcept;
    void smoothGains(int32_t frames) noexcept;
    void designOutputEq(OutputState& output) noexcept;
    void initClickSamples() noexcept;
    static bool structuralChange(const StageProConfig& a, const StageProConfig& b) noexcept;

    // Triple buffer: bits 0-1 of the control word name the slot handed over
    // last, bit 2 says it is fresh.
    StageProConfig m_slots[3];
    std::atomic<uint32_t> m_control{1};
    uint32_t m_writerSlot = 0;  // control thread
    uint32_t m_readerSlot = 2;  // audio thread

    StageProConfig m_active;
    StageProConfig m_pending;
    bool m_swapPending = false;
    int32_t m_fadeState = 0;  // 0 none, 1 fading out, 2 fading in
    float m_fadeGain = 1.0f;
    float m_fadeStep = 1.0f / (0.015f * 48000.0f);
    double m_sampleRate = 48000.0;
    float m_gainSmoothing = 0.0f;
    float m_limiterRelease = 0.0f;
    OutputState m_outputs[StageProConfig::kMaxOutputs];

    double m_nextTickAt = 0.0;
    double m_sampleCounter = 0.0;
    int32_t m_tickIndex = 0;
    int32_t m_playPosition = -1;
    int32_t m_tickKind = 0;
    int32_t m_clickLength = 0;
    float m_clickTable[2][3][kClickTableLength] = {};

    std::atomic<int32_t> m_meterChannelCount{0};
    std::atomic<bool> m_stageOnShown{false};
    std::atomic<float> m_channelPeaks[kMaxChannels] = {};
    std::atomic<int32_t> m_channelClips[kMaxChannels] = {};
    std::atomic<float> m_returnPeak{0.0f};
    std::atomic<int64_t> m_beatCount{0};
    std::atomic<int32_t> m_beatInBar{0};
};

}  // namespace quillo::dsp::platform

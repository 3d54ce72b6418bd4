#pragma once
// Which capture channel feeds the engine: the one the user asked for, or the
// loudest input, switching only to a clearly louder one and never to the
// stage return inputs. Also keeps the per-input peaks the input meters read.
//
// Threads: reset on the thread that opens the streams, select on the audio
// thread; the requested and excluded channels are set by control threads and
// the readers (activeChannel, captureChannels, takeLevels) run anywhere.
#include <array>
#include <atomic>
#include <cstdint>

namespace quillo::dsp::platform {

class InputSelection {
public:
    static constexpr int32_t kMaxChannels = 64;

    // After the streams are initialised: the envelopes restart, the automatic
    // choice restarts at input 1; the request and the exclusions persist.
    void reset(int32_t captureChannels, double sampleRate) noexcept;

    // Fills the engine channels from an interleaved block with `stride`
    // samples per frame. True when the automatic choice moved in this block.
    bool select(const float* interleaved, int32_t stride, int32_t frames, float* const* engineChannels,
                int32_t engineChannelCount) noexcept;

    // -1 = automatic. Returns true when the value changed.
    bool setRequestedChannel(int32_t channel) noexcept;
    int32_t requestedChannel() const noexcept { return m_requested.load(std::memory_order_relaxed); }
    // The stage return's inputs while the stage configuration is on, else -1.
    void setExcludedChannels(int32_t a, int32_t b) noexcept;

    int32_t captureChannels() const noexcept { return m_captureChannels.load(std::memory_order_relaxed); }
    // The input that fed the engine in the last block; -1 for a mono device or before the first block.
    int32_t activeChannel() const noexcept { return m_active.load(std::memory_order_relaxed); }

    // Peaks since the last read, for min(count, captureChannels) inputs; each
    // is exchanged with 0 so no peak is lost between reads. Returns the count.
    int32_t takeLevels(float* levels, int32_t count) noexcept;

private:
    bool excluded(int32_t channel, int32_t a, int32_t b) const noexcept { return channel == a || channel == b; }

    std::atomic<int32_t> m_requested{-1};
    std::atomic<int32_t> m_captureChannels{0};
    std::atomic<int32_t> m_active{-1};
    std::atomic<int32_t> m_excludedA{-1};
    std::atomic<int32_t> m_excludedB{-1};
    std::array<std::atomic<float>, kMaxChannels> m_peakHold{};
    std::array<float, kMaxChannels> m_envelope{};  // audio thread only (reset before it runs)
    int32_t m_autoChannel = 0;
    double m_sampleRate = 48000.0;
};

}  // namespace quillo::dsp::platform

#pragma once
// A few seconds of the live signals recorded side by side for tone matching
// and the body clone: the guitar input, a reference input and the processed
// output (mono).
//
// Threads: start, state, read and cancel on the control thread; captureBlock
// on the audio thread. The audio thread raises `busy` before it looks at the
// state and lowers it after its last write; the control side lowers the state
// before it waits for `busy` to fall, and only then touches the buffers. The
// wait has no bound: giving up and resizing while the audio thread writes
// would free memory under it.
#include <atomic>
#include <cstdint>
#include <vector>

namespace quillo::dsp::platform {

class ToneCaptureBuffers {
public:
    enum State : int32_t { kIdle = 0, kRecording = 1, kDone = 2 };
    static constexpr int32_t kBufferCount = 3;

    // The capture rate of the open streams; 0 until the first opening.
    void setSampleRate(double rate) noexcept { m_sampleRate.store(rate, std::memory_order_relaxed); }
    double sampleRate() const noexcept { return m_sampleRate.load(std::memory_order_relaxed); }

    // Fresh zeroed buffers for `seconds` clamped to 1..120; false (and nothing
    // changed) before any stream was opened. Logs the CLONAR_TOM line.
    bool start(double seconds, int32_t referenceChannel);
    int32_t state(int32_t* framesDone, int32_t* framesTotal, double* sampleRate) const noexcept;
    // Copies min(capacity, frames recorded) of buffer 0..2; 0 while recording.
    int32_t read(int32_t buffer, float* destination, int32_t capacity) const noexcept;
    // Back to idle; what was recorded stays readable.
    void cancel() noexcept;

    // Audio thread, after the engine block.
    void captureBlock(const float* capture, int32_t captureChannels, int32_t activeChannel,
                      const float* const* engineChannels, int32_t engineChannelCount, int32_t frames) noexcept;

private:
    void waitUntilIdle() const noexcept;

    std::atomic<double> m_sampleRate{0.0};
    std::atomic<int32_t> m_state{kIdle};
    std::atomic<int32_t> m_framesDone{0};
    mutable std::atomic<bool> m_busy{false};
    int32_t m_framesTotal = 0;       // written only while no capture step can look at the buffers
    int32_t m_referenceChannel = 0;  // stored without a range check
    std::vector<float> m_buffers[kBufferCount];
};

}  // namespace quillo::dsp::platform

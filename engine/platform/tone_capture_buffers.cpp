/*
 * Records three parallel tracks for a control-thread caller: the selected capture input, a
 * reference capture channel and the mono average of the engine output. The control thread calls
 * start() to size the buffers and arm recording, polls state(), and calls read() once recording
 * has stopped. captureBlock() runs once per audio block and holds m_busy set while it works.
 * start() and cancel() first drop the state to idle and wait for m_busy to clear, so the audio
 * thread is not writing while the buffers are resized or abandoned.
 */
#include "tone_capture_buffers.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/driver_log.h"

namespace quillo::dsp::platform {

namespace {
constexpr int kYieldsBeforeSleeping = 20000;
}

void ToneCaptureBuffers::waitUntilIdle() const noexcept
{
    // The capture step is short and bounded; after a burst of yields, sleep
    // between checks in case the audio thread was pre-empted inside it.
    for (int i = 0; m_busy.load(); ++i) {
        if (i < kYieldsBeforeSleeping) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool ToneCaptureBuffers::start(double seconds, int32_t referenceChannel)
{
    const double rate = sampleRate();
    bool ok = false;
    if (rate > 0.0) {
        m_state.exchange(kIdle);
        waitUntilIdle();
        const double clamped = std::clamp(seconds, 1.0, 120.0);  // a NaN request records the shortest take
        // For example, 10 s at 48 kHz gives 480000 frames per track.
        const auto total = static_cast<int32_t>(rate * (clamped == clamped ? clamped : 1.0));
        // All three tracks are zero-filled to full length before recording is armed.
        for (auto& b : m_buffers) b.assign(static_cast<size_t>(std::max(total, 0)), 0.0f);
        m_framesTotal = total;
        m_referenceChannel = referenceChannel;
        m_framesDone.store(0);
        // Recording is armed only after sizes and counters are set, so captureBlock sees a
        // complete take.
        m_state.exchange(kRecording);
        ok = true;
    }
    driverLog("CLONAR_TOM gravar %.0f s referencia=%d sr=%.0f -> %s", seconds, referenceChannel + 1, rate,
              ok ? "ok" : "sem audio");
    return ok;
}

int32_t ToneCaptureBuffers::state(int32_t* framesDone, int32_t* framesTotal, double* rate) const noexcept
{
    const int32_t s = m_state.load();
    if (framesDone != nullptr) *framesDone = m_framesDone.load();
    if (framesTotal != nullptr) *framesTotal = m_framesTotal;
    if (rate != nullptr) *rate = sampleRate();
    return s;
}

int32_t ToneCaptureBuffers::read(int32_t buffer, float* destination, int32_t capacity) const noexcept
{
    if (buffer < 0 || buffer >= kBufferCount || destination == nullptr || capacity < 1) return 0;
    // Nothing is handed out while recording runs; after completion or cancel, only the first
    // framesDone samples are copied.
    if (m_state.load() == kRecording) return 0;
    const int32_t n = std::min(capacity, m_framesDone.load());
    std::copy_n(m_buffers[buffer].data(), n, destination);
    return n;
}

void ToneCaptureBuffers::cancel() noexcept
{
    m_state.exchange(kIdle);
    waitUntilIdle();
}

void ToneCaptureBuffers::captureBlock(const float* capture, int32_t captureChannels, int32_t activeChannel,
                                      const float* const* engine, int32_t engineChannels, int32_t frames) noexcept
{
    m_busy.exchange(true);
    if (m_state.load() == kRecording && capture != nullptr && engine != nullptr && engineChannels >= 1) {
        const int32_t done = m_framesDone.load(std::memory_order_relaxed);
        // Writes only the frames still missing; for example, with 100 frames left and a 480-frame
        // block, it records 100 and ends the take.
        const int32_t m = std::min(m_framesTotal - done, frames);
        const int32_t k = captureChannels;
        // An input or reference channel outside the frame records silence instead of reading past
        // it.
        const int32_t input = activeChannel >= 0 && activeChannel < k ? activeChannel : -1;
        const int32_t reference = m_referenceChannel >= 0 && m_referenceChannel < k ? m_referenceChannel : -1;
        const float* left = engine[0];
        const float* right = engineChannels > 1 ? engine[1] : engine[0];
        for (int32_t i = 0; i < m; ++i) {
            const float* frame = capture + static_cast<size_t>(i) * k;
            m_buffers[0][done + i] = input >= 0 ? frame[input] : 0.0f;
            m_buffers[1][done + i] = reference >= 0 ? frame[reference] : 0.0f;
            m_buffers[2][done + i] = (left[i] + right[i]) * 0.5f;
        }
        if (m > 0) {
            m_framesDone.store(done + m);
            // Reaching the total ends recording, which makes the take readable.
            if (done + m >= m_framesTotal) m_state.exchange(kDone);
        }
    }
    m_busy.exchange(false);
}

}  // namespace quillo::dsp::platform

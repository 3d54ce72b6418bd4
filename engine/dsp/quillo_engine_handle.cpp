/*
 * Runs one audio block through the engine's fixed pipeline. It first drains queued parameter
 * messages and advances the morph and order handover. It then conditions the input (trim,
 * left/right averaging, metering, DC blocking, dry capture) and keeps a clean copy for the bypass
 * crossfade. The node chain runs in sub-blocks, and the output stage applies gain, crossfades,
 * limiters, meters and wet capture. Filter, ramp and limiter states, the block counter and the
 * meters persist across blocks, and the other threads only read the atomics.
 */
#include "quillo_engine_handle.h"

#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/line_queue.h"

namespace quillo::dsp {

namespace {
constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;

// Restores the caller's floating-point control word on every path out of the block.
class ScopedDenormalsOff {
public:
    // Restored in the destructor, so every return path from processBlock gives the caller back its
    // own control word.
    ScopedDenormalsOff() noexcept : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | kFlushToZero | kDenormalsAreZero); }
    ~ScopedDenormalsOff() { _mm_setcsr(m_saved); }
    ScopedDenormalsOff(const ScopedDenormalsOff&) = delete;
    ScopedDenormalsOff& operator=(const ScopedDenormalsOff&) = delete;

private:
    unsigned m_saved;
};

int64_t nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// sqrt(sum of squares / (frames × max(1, channels))) and the largest magnitude.
void levels(const AudioBufferView& view, int32_t channels, float& rms, float& peak) noexcept
{
    // The sum is kept in double so that long blocks do not lose small samples. For example, 128
    // frames × 2 channels, all 0.5, gives sum 64, count 256 and rms 0.5. An empty block gives rms
    // 0.
    double sum = 0.0;
    float largest = 0.0f;
    for (int32_t ch = 0; ch < channels; ++ch) {
        const float* x = view.channels[ch];
        for (int32_t i = 0; i < view.numFrames; ++i) {
            sum += static_cast<double>(x[i]) * x[i];
            largest = std::max(largest, std::fabs(x[i]));
        }
    }
    const double count = static_cast<double>(view.numFrames) * std::max(1, channels);
    rms = count < 1.0 ? 0.0f : static_cast<float>(std::sqrt(sum / count));
    peak = largest;
}
}  // namespace

QuilloEngineHandle::QuilloEngineHandle(NodeFactory factory) : m_nodeFactory(factory)
{
    platform::ensureLineQueueDrained();
}

QuilloEngineHandle::~QuilloEngineHandle()
{
    // The audio thread must be gone before the nodes it runs.
    driver.reset();
}

void QuilloEngineHandle::setNodeState(int32_t slot, int32_t state) noexcept
{
    // An unknown slot, or a chain not built yet, has no node, and the call does nothing.
    if (BypassableNode* node = m_chain.node(slot)) node->setState(state);
}

void QuilloEngineHandle::processBlock(AudioBufferView& view) noexcept
{
    ScopedDenormalsOff denormalsOff;
    const int64_t t0 = nowNs();
    const int32_t n = view.numFrames;
    const int32_t c = view.numChannels;
    // Only the first two channels are conditioned and processed by the chain; further channels are
    // left as they are up to the output stage.
    const int32_t c2 = std::min(c, int32_t{2});

    ParamChange change;
    // Capped at 64 messages so a burst cannot stretch one block. The rest stay in the ring for the
    // next block, and this block's chain already sees the ones applied.
    for (int32_t i = 0; i < kMaxMessagesPerBlock && m_paramRing.pop(change); ++i) applyParameter(change);

    stepMorph(n);
    m_orderHandover.beginBlock(m_chain);

    applyInputTrim(view);
    averageInputs(view);
    // Metered before the DC blocker: its step response overshoots the input by up
    // to 1.4 dB wherever the input jumps (an xrun's lost frames), so a meter after
    // it reads more than comes in.
    measureInput(view, c2);
    blockDc(view, c2);
    m_capture.captureDry(view, c2);

    // Both decisions are stored so that the crossfade after the chain agrees with the copy made
    // here. A block over kCleanFrames skips both.
    m_cleanEngaged = m_cleanBypassRamp.remaining > 0 || m_cleanBypassRamp.current > 0.0f;
    m_cleanFits = n <= kCleanFrames && m_cleanBuffer.size() >= 2u * kCleanFrames;
    if (m_cleanEngaged && m_cleanFits) {
        for (int32_t ch = 0; ch < c2; ++ch)
            std::copy_n(view.channels[ch], n, m_cleanBuffer.data() + static_cast<size_t>(ch) * kCleanFrames);
    }

    // Channel 0 already holds the average of both inputs, after DC blocking.
    if (m_tunerMode.load(std::memory_order_relaxed) && c2 >= 1) m_tuner.push(view.channels[0], n);

    runChain(view, c2);
    applyOutputGain(view, c2);
    if (m_cleanEngaged && m_cleanFits) applyCleanCrossfade(view, c2);
    m_orderHandover.applyFade(view, static_cast<float>(m_spec.sampleRate));
    softLimitOutput(view);
    limitOutput(view);
    reportOutputLevels(view, c2);
    m_capture.captureWet(view, c2);
    // Cleared only after metering and capture, so the meters and captures still see the processed
    // signal while the tuner silences the output.
    if (m_tunerMode.load(std::memory_order_relaxed)) view.clear();

    m_timing.record(static_cast<double>(nowNs() - t0) / 1e6, n);
}

void QuilloEngineHandle::applyInputTrim(AudioBufferView& view) noexcept
{
    // The ramp holds decibels and is converted for each frame. For example, +6 dB gives a gain of
    // about 1.995.
    if (m_inputTrimRamp.atRest() && m_inputTrimRamp.current == 0.0f) return;  // 0 dB: bit-identical
    for (int32_t i = 0; i < view.numFrames; ++i) {
        const float gain = std::pow(10.0f, m_inputTrimRamp.advance() / 20.0f);
        for (int32_t ch = 0; ch < view.numChannels; ++ch) view.channels[ch][i] *= gain;
    }
}

void QuilloEngineHandle::averageInputs(AudioBufferView& view) noexcept
{
    if (view.numChannels < 2) return;
    float* left = view.channels[0];
    float* right = view.channels[1];
    // Both channels receive the same mono average. A one-channel input is left untouched.
    for (int32_t i = 0; i < view.numFrames; ++i) left[i] = right[i] = 0.5f * (left[i] + right[i]);
}

void QuilloEngineHandle::blockDc(AudioBufferView& view, int32_t c2) noexcept
{
    for (int32_t ch = 0; ch < c2; ++ch) {
        float* x = view.channels[ch];
        float lastIn = m_dcLastInput[ch];
        float lastOut = m_dcLastOutput[ch];
        for (int32_t i = 0; i < view.numFrames; ++i) {
            const float in = x[i];
            // One-pole high-pass: a constant input decays to 0, with a cutoff of about 38 Hz at 48
            // kHz. The state carries over between blocks, for each channel.
            lastOut = (in - lastIn) + 0.995f * lastOut;
            lastIn = in;
            x[i] = lastOut;
        }
        m_dcLastInput[ch] = lastIn;
        m_dcLastOutput[ch] = lastOut;
    }
}

void QuilloEngineHandle::measureInput(const AudioBufferView& view, int32_t c2) noexcept
{
    float rms = 0.0f;
    float peak = 0.0f;
    levels(view, c2, rms, peak);
    m_inputRms.store(rms, std::memory_order_relaxed);
    m_inputPeak.store(peak, std::memory_order_relaxed);
    // The hold only rises here; takeInputPeak resets it to 0.
    if (peak > m_inputPeakHold.load(std::memory_order_relaxed))
        m_inputPeakHold.store(peak, std::memory_order_relaxed);
}

void QuilloEngineHandle::runChain(AudioBufferView& view, int32_t c2) noexcept
{
    const int32_t n = view.numFrames;
    // Splits the block so the chain never sees more frames than it was prepared for. For example,
    // 300 frames with a maximum of 128 run as 128, 128 and 44. A maximum of 0 or less runs the
    // whole block at once.
    const int32_t sub = m_spec.maxBlockSize > 0 ? m_spec.maxBlockSize : n;
    for (int32_t offset = 0; offset < n; offset += sub) {
        float* channels[16];
        AudioBufferView part = subView(view, offset, std::min(sub, n - offset), c2, channels);
        m_chain.process(part);
    }
}

void QuilloEngineHandle::reportOutputLevels(const AudioBufferView& view, int32_t c2) noexcept
{
    ++m_blockCounter;
    // Output levels are measured on every 40th block only, about every 107 ms at 128 frames and 48
    // kHz. The stored meters keep their value in between.
    if (m_blockCounter % 40 != 0) return;
    float rms = 0.0f;
    float peak = 0.0f;
    levels(view, c2, rms, peak);
    // The largest sample of the output, over every channel.
    for (int32_t ch = c2; ch < view.numChannels; ++ch)
        for (int32_t i = 0; i < view.numFrames; ++i) peak = std::max(peak, std::fabs(view.channels[ch][i]));
    platform::audioLineQueue().pushf(platform::LineSink::kStandardError,
                                     "[QUILLO_PATH] PRE_RENDER rms=%.6f peak=%.6f\n", static_cast<double>(rms),
                                     static_cast<double>(peak));
    m_outputRms.store(rms, std::memory_order_relaxed);
    m_outputPeak.store(peak, std::memory_order_relaxed);
}

}  // namespace quillo::dsp

/*
 * Chooses which capture channel feeds the engine and fills every engine channel with copies of it,
 * while keeping a decaying envelope and a held peak per input. Each select() call measures block
 * peaks first, then picks the source: the requested channel when it exists, the only channel on a
 * mono device, or else the automatic choice, which moves only to a clearly louder, non-excluded
 * input. reset() must run before the audio thread calls select(), because the envelopes and the
 * automatic channel are not atomic. Peak holds are raised here and cleared by takeLevels() on any
 * thread.
 */
#include "input_selection.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp::platform {

namespace {
constexpr float kSwitchFloor = 0.01f;     // -40 dBFS
constexpr float kSwitchRatio = 2.0f;      // 6 dB above the current input
// Time constant of the envelope decay; at 48 kHz a 480-frame block scales the envelope by exp(-480
// / 72000), about 0.9934.
constexpr double kEnvelopeSeconds = 1.5;

// Lock-free maximum: a failed compare_exchange_weak reloads `seen`, and the loop ends once the
// stored value is at least `value`, so a concurrent exchange to 0 by takeLevels() is never undone
// by a smaller peak.
void raise(std::atomic<float>& hold, float value) noexcept
{
    float seen = hold.load(std::memory_order_relaxed);
    while (value > seen && !hold.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}
}  // namespace

void InputSelection::reset(int32_t captureChannels, double sampleRate) noexcept
{
    // Clamped so indexing m_peakHold and m_envelope stays within kMaxChannels; a negative count
    // becomes 0.
    m_captureChannels.store(std::clamp(captureChannels, 0, kMaxChannels), std::memory_order_relaxed);
    for (auto& p : m_peakHold) p.store(0.0f, std::memory_order_relaxed);
    m_envelope.fill(0.0f);
    m_autoChannel = 0;
    // A zero or negative rate would make the decay exponent divide by zero, so 48 kHz is used
    // instead.
    m_sampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    m_active.store(-1, std::memory_order_relaxed);
}

bool InputSelection::setRequestedChannel(int32_t channel) noexcept
{
    const int32_t value = channel < 0 ? -1 : channel;
    return m_requested.exchange(value, std::memory_order_relaxed) != value;
}

void InputSelection::setExcludedChannels(int32_t a, int32_t b) noexcept
{
    m_excludedA.store(a, std::memory_order_relaxed);
    m_excludedB.store(b, std::memory_order_relaxed);
}

bool InputSelection::select(const float* interleaved, int32_t stride, int32_t frames, float* const* engine,
                            int32_t engineChannels) noexcept
{
    // A stride smaller than the channel count limits the channels read, so no frame is read past
    // its own samples.
    const int32_t k = std::min(captureChannels(), stride);
    if (engineChannels < 1) return false;
    // No usable input still yields defined output: every engine channel is zeroed, and a negative
    // frame count is treated as zero.
    if (k < 1 || frames < 1 || interleaved == nullptr) {
        for (int32_t e = 0; e < engineChannels; ++e) std::fill_n(engine[e], std::max(frames, 0), 0.0f);
        return false;
    }

    std::array<float, kMaxChannels> blockPeak{};
    for (int32_t f = 0; f < frames; ++f) {
        const float* frame = interleaved + static_cast<size_t>(f) * stride;
        for (int32_t c = 0; c < k; ++c) blockPeak[c] = std::max(blockPeak[c], std::fabs(frame[c]));
    }
    const auto decay = static_cast<float>(std::exp(-frames / (m_sampleRate * kEnvelopeSeconds)));
    for (int32_t c = 0; c < k; ++c) {
        // Peak-following envelope: a louder block replaces the level at once, quieter blocks let
        // it decay.
        m_envelope[c] = std::max(m_envelope[c] * decay, blockPeak[c]);
        raise(m_peakHold[c], blockPeak[c]);
    }

    bool moved = false;
    int32_t source = 0;
    const int32_t requested = requestedChannel();
    // An out-of-range request falls through to the mono or automatic path; a valid request never
    // reports a move.
    if (requested >= 0 && requested < k) {
        source = requested;
    } else if (k == 1) {
        for (int32_t f = 0; f < frames; ++f) engine[0][f] = interleaved[static_cast<size_t>(f) * stride];
        for (int32_t e = 1; e < engineChannels; ++e) std::copy_n(engine[0], frames, engine[e]);
        m_active.store(-1, std::memory_order_relaxed);
        return false;
    } else {
        const int32_t a = m_excludedA.load(std::memory_order_relaxed);
        const int32_t b = m_excludedB.load(std::memory_order_relaxed);
        // When the current choice becomes excluded, it jumps to the lowest allowed input; with
        // exclusions 0 and 1 that is input 2.
        if (excluded(m_autoChannel, a, b)) {
            int32_t lowest = 0;
            while (excluded(lowest, a, b)) ++lowest;
            m_autoChannel = lowest;
            moved = true;
        }
        int32_t best = m_autoChannel;
        // The automatic channel can exceed k after a device change, so its level counts as 0 and
        // any louder input can win.
        const float current = m_autoChannel < k ? m_envelope[m_autoChannel] : 0.0f;
        float bestLevel = current;
        for (int32_t c = 0; c < k; ++c) {
            if (excluded(c, a, b)) continue;
            if (m_envelope[c] > bestLevel) {
                best = c;
                bestLevel = m_envelope[c];
            }
        }
        // Hysteresis: with current 0.02, a candidate at 0.05 switches (above 0.01 and 0.04), one
        // at 0.035 does not.
        if (best != m_autoChannel && bestLevel > kSwitchFloor && bestLevel > kSwitchRatio * current) {
            m_autoChannel = best;
            moved = true;
        }
        if (m_autoChannel >= k) m_autoChannel = 0;
        source = m_autoChannel;
    }

    for (int32_t f = 0; f < frames; ++f) engine[0][f] = interleaved[static_cast<size_t>(f) * stride + source];
    for (int32_t e = 1; e < engineChannels; ++e) std::copy_n(engine[0], frames, engine[e]);
    m_active.store(source, std::memory_order_relaxed);
    return moved;
}

int32_t InputSelection::takeLevels(float* levels, int32_t count) noexcept
{
    if (levels == nullptr || count <= 0) return 0;
    const int32_t n = std::min(count, captureChannels());
    // Exchanging with 0 starts a new peak interval for each read input; inputs at or beyond
    // `count` keep accumulating.
    for (int32_t c = 0; c < n; ++c) levels[c] = m_peakHold[c].exchange(0.0f, std::memory_order_relaxed);
    return n;
}

}  // namespace quillo::dsp::platform

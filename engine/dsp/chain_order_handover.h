#pragma once
#include <atomic>
#include <cstdint>

#include "audio_buffer_view.h"
#include "audio_chain.h"

namespace quillo::dsp {

// Hands a new processing order from the control thread to the audio thread: a
// sequence counter (odd while the writer works), then an 8 ms fade-out, the swap
// at the start of the next block, and an 8 ms fade-in. No order is ever lost:
// one written at any moment is taken by the swap under way or by the next one.
class ChainOrderHandover {
public:
    enum SwapState : int32_t { kIdle = 0, kFadingOut = 1, kWaitingToSwap = 2, kFadingIn = 3 };

    // Control thread. False, and nothing handed over, for a null list or a
    // count outside 1..16.
    bool submit(const int32_t* entries, int32_t count) noexcept;

    // Audio thread, at the start of a block.
    void beginBlock(AudioChain& chain) noexcept;
    // Audio thread, after the clean-bypass crossfade: the fade gain per frame on
    // channels 0 and 1.
    void applyFade(const AudioBufferView& view, float sampleRate) noexcept;

    int32_t swapState() const noexcept { return m_swapState; }
    float swapGain() const noexcept { return m_swapGain; }
    bool pending() const noexcept { return m_pending.load(std::memory_order_relaxed); }

    // Fills in the slots the application does not know about, as the chain
    // expects them, and returns the completed length.
    static int32_t complete(const int64_t* entries, int32_t count, int32_t nodeCount,
                            uint64_t (&out)[kMaxOrder]) noexcept;

private:
    bool trySwap(AudioChain& chain) noexcept;

    std::atomic<int32_t> m_pendingOrder[kMaxOrder] = {};
    std::atomic<int32_t> m_pendingCount{0};
    std::atomic<int32_t> m_sequence{0};
    std::atomic<bool> m_pending{false};
    int32_t m_swapState = kIdle;  // audio thread only
    float m_swapGain = 1.0f;      // audio thread only
};

}  // namespace quillo::dsp

/*
 * Moves a new processing order from the control thread into the audio chain without a click.
 * submit writes the entries under a sequence counter that is odd while it writes, then raises a
 * pending flag. beginBlock, once per block, starts a fade-out when the flag is up; applyFade ramps
 * the gain to zero, and at the next block start trySwap copies the entries, rejects a copy that
 * overlapped a write, completes the order and applies it. applyFade then ramps the gain back to
 * one, and beginBlock must run before applyFade in every block.
 */
#include "chain_order_handover.h"

#include <algorithm>

namespace quillo::dsp {

bool ChainOrderHandover::submit(const int32_t* entries, int32_t count) noexcept
{
    if (entries == nullptr || count < 1 || count > kMaxOrder) return false;
    // Making the counter odd first lets a reader that sees it odd, or sees it change, know the
    // entries may be half written.
    m_sequence.fetch_add(1, std::memory_order_relaxed);  // odd: writing
    std::atomic_thread_fence(std::memory_order_release);
    // Entries past count keep whatever an earlier submit left; only the first count are read back.
    for (int32_t i = 0; i < count; ++i) m_pendingOrder[i].store(entries[i], std::memory_order_relaxed);
    m_pendingCount.store(count, std::memory_order_relaxed);
    m_sequence.fetch_add(1, std::memory_order_release);  // even again
    // The flag rises only after the counter is even again, so a reader woken by it finds a
    // finished write unless another submit has begun.
    m_pending.store(true, std::memory_order_release);
    return true;
}

namespace {
// Inserts `slot` at `pos` in out[0..k), shifting the rest right.
void insertAt(uint64_t (&out)[kMaxOrder], int32_t& k, int32_t pos, uint64_t slot) noexcept
{
    for (int32_t i = k; i > pos; --i) out[i] = out[i - 1];
    out[pos] = slot;
    ++k;
}

int32_t find(const uint64_t (&out)[kMaxOrder], int32_t k, uint64_t slot) noexcept
{
    for (int32_t i = 0; i < k; ++i)
        if (out[i] == slot) return i;
    return -1;
}
}  // namespace

int32_t ChainOrderHandover::complete(const int64_t* entries, int32_t count, int32_t nodeCount,
                                     uint64_t (&out)[kMaxOrder]) noexcept
{
    // A negative count gives no entries and one above kMaxOrder is cut to kMaxOrder.
    int32_t k = std::clamp(count, 0, kMaxOrder);
    bool present[kMaxOrder] = {};
    for (int32_t i = 0; i < k; ++i) {
        out[i] = static_cast<uint64_t>(entries[i]);  // negative entries become huge and fail validation
        // Repeated entries are kept in out; present only records that a slot was seen, so such a
        // list still reaches isPermutation and fails there.
        if (out[i] < kMaxOrder) present[out[i]] = true;
    }
    const auto nc = static_cast<uint64_t>(std::max(nodeCount, 0));

    // Missing wah and phaser go just before the drive, or at the end when there is no drive: input
    // gain, gate, drive, amplifier becomes input gain, gate, wah, phaser, drive, amplifier.
    for (uint64_t slot : {uint64_t{kSlotWah}, uint64_t{kSlotPhaser}}) {
        if (!present[slot] && slot < nc && k < kMaxOrder) {
            const int32_t at = find(out, k, kSlotDrive);
            insertAt(out, k, at < 0 ? k : at, slot);
            present[slot] = true;
        }
    }
    // A missing preamp goes right after the gate, or first when there is no gate.
    if (!present[kSlotAcousticPreamp] && nc > kSlotAcousticPreamp && k < kMaxOrder) {
        const int32_t at = find(out, k, kSlotNoiseGate);
        insertAt(out, k, at < 0 ? 0 : at + 1, kSlotAcousticPreamp);
        present[kSlotAcousticPreamp] = true;
    }
    // A missing body response goes just before the preamp, so with both missing the result reads
    // gate, body response, preamp.
    if (!present[kSlotAcousticIr] && nc > kSlotAcousticIr && k < kMaxOrder) {
        const int32_t at = find(out, k, kSlotAcousticPreamp);
        insertAt(out, k, at < 0 ? 0 : at, kSlotAcousticIr);
        present[kSlotAcousticIr] = true;
    }
    // Every remaining slot below nodeCount that the list lacks is appended in slot order, so a
    // short list still names each node.
    for (uint64_t slot = 0; slot < nc && slot < kMaxOrder && k < kMaxOrder; ++slot) {
        if (!present[slot]) {
            out[k++] = slot;
            present[slot] = true;
        }
    }
    // Out-of-range or repeated entries from the input stay in out; checking them is left to the
    // caller.
    return k;
}

bool ChainOrderHandover::trySwap(AudioChain& chain) noexcept
{
    // Take the flag first: a writer finishing after this sets it again, so its
    // order is taken now or by the next swap.
    m_pending.exchange(false, std::memory_order_acquire);
    // Odd means submit is still writing; the flag is put back so the next block tries again.
    const int32_t s = m_sequence.load(std::memory_order_acquire);
    if (s & 1) {
        m_pending.store(true, std::memory_order_relaxed);
        return false;
    }
    int64_t entries[kMaxOrder];
    const int32_t k = std::clamp(m_pendingCount.load(std::memory_order_relaxed), 0, kMaxOrder);
    for (int32_t i = 0; i < k; ++i) entries[i] = m_pendingOrder[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // A different counter means a write started or finished while the entries were copied, so the
    // copy may mix two orders and is thrown away.
    if (m_sequence.load(std::memory_order_acquire) != s) {
        m_pending.store(true, std::memory_order_relaxed);
        return false;
    }
    uint64_t completed[kMaxOrder];
    const int32_t count = complete(entries, k, chain.nodeCount(), completed);
    ChainOrder order;
    order.count = static_cast<uint64_t>(count);
    std::copy_n(completed, count, order.slots.begin());
    // An order that fails isPermutation is dropped and the chain keeps its present order, yet the
    // fade-in still runs.
    if (AudioChain::isPermutation(order, chain.nodeCount())) chain.applyOrder(order);
    return true;  // valid or not, the swap is done and the fade-in follows
}

void ChainOrderHandover::beginBlock(AudioChain& chain) noexcept
{
    // A fade-out starts only from idle, so an order submitted during a fade-in waits for it to
    // finish and then starts a new cycle.
    if (m_swapState == kIdle && m_pending.load(std::memory_order_acquire)) m_swapState = kFadingOut;
    // When trySwap fails the state stays at waiting with the gain at zero, so the output is silent
    // until a later block swaps.
    if (m_swapState == kWaitingToSwap && trySwap(chain)) m_swapState = kFadingIn;
}

void ChainOrderHandover::applyFade(const AudioBufferView& view, float sampleRate) noexcept
{
    if (m_swapState == kIdle) return;
    // The step covers 8 ms: at 48 kHz that is 384 samples, a step of about 0.0026; below 125 Hz
    // the fade takes a single sample.
    const float step = 1.0f / std::max(1.0f, 0.008f * sampleRate);
    // Only the first two channels are faded; any further channel passes unchanged.
    const int32_t channels = std::min(view.numChannels, int32_t{2});
    // The state can change within a block: once the fade-out reaches zero, the remaining frames
    // stay at zero because waiting changes no gain.
    for (int32_t i = 0; i < view.numFrames; ++i) {
        if (m_swapState == kFadingOut) {
            m_swapGain -= step;
            if (m_swapGain <= 0.0f) {
                m_swapGain = 0.0f;
                m_swapState = kWaitingToSwap;
            }
        } else if (m_swapState == kFadingIn) {
            m_swapGain += step;
            if (m_swapGain >= 1.0f) {
                m_swapGain = 1.0f;
                m_swapState = kIdle;
            }
        }
        // The gain is updated before it is applied, so the first fade-out frame is already one
        // step below one.
        for (int32_t ch = 0; ch < channels; ++ch) view.channels[ch][i] *= m_swapGain;
    }
}

}  // namespace quillo::dsp

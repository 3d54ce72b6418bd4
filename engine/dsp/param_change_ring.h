#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace quillo::dsp {

// One parameter message: {node id, parameter number, value}.
struct ParamChange {
    int32_t node = -1;
    int32_t param = -1;
    float value = 0.0f;
};

// Single-producer, single-consumer ring: the control thread pushes, the audio
// thread drains. One slot always stays free, so 1025 slots hold 1024 messages.
class ParamChangeRing {
public:
    static constexpr uint64_t kCapacity = 1025;

    ParamChangeRing() : m_slots(std::make_unique<ParamChange[]>(kCapacity)) {}

    // Control thread. False when the ring is full (the message is dropped).
    bool push(const ParamChange& change) noexcept
    {
        const uint64_t write = m_writeIndex.load(std::memory_order_relaxed);
        const uint64_t next = (write + 1) % kCapacity;
        if (next == m_readIndex.load(std::memory_order_acquire)) return false;
        m_slots[write] = change;
        m_writeIndex.store(next, std::memory_order_release);
        return true;
    }

    // Audio thread. False when empty.
    bool pop(ParamChange& out) noexcept
    {
        const uint64_t read = m_readIndex.load(std::memory_order_relaxed);
        if (read == m_writeIndex.load(std::memory_order_acquire)) return false;
        out = m_slots[read];
        m_readIndex.store((read + 1) % kCapacity, std::memory_order_release);
        return true;
    }

    bool empty() const noexcept
    {
        return m_readIndex.load(std::memory_order_acquire) == m_writeIndex.load(std::memory_order_acquire);
    }

private:
    std::unique_ptr<ParamChange[]> m_slots;
    alignas(64) std::atomic<uint64_t> m_readIndex{0};   // written only by the audio thread
    alignas(64) std::atomic<uint64_t> m_writeIndex{0};  // written only by the control thread
};

}  // namespace quillo::dsp

#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bypassable_node.h"

namespace quillo::dsp {

// Chain slots: the nodes by their index in the chain (creation order, not
// processing order). Node states and chain orders address these.
enum NodeSlot : int32_t {
    kSlotInputGain = 0, kSlotNoiseGate = 1, kSlotCompressor = 2, kSlotDrive = 3, kSlotAmplifier = 4,
    kSlotCabinet = 5, kSlotEq = 6, kSlotDelay = 7, kSlotChorus = 8, kSlotReverb = 9, kSlotRack = 10,
    kSlotWah = 11, kSlotPhaser = 12, kSlotAcousticPreamp = 13, kSlotAcousticIr = 14,
    kSlotCount = 15
};

constexpr int32_t kMaxOrder = 16;

// A processing order: chain slot numbers, first to last.
struct ChainOrder {
    std::array<uint64_t, kMaxOrder> slots{};
    uint64_t count = 0;
};

// The fifteen wrapped nodes and the order they run in. Built once by the
// engine's first prepare; nodes live until the engine is destroyed.
// Makes the node of one chain slot with its constructor's defaults.
using NodeFactory = std::unique_ptr<IAudioNode> (*)(int32_t slot);
std::unique_ptr<IAudioNode> makeChainNode(int32_t slot);

class AudioChain {
public:
    // Creates the fifteen nodes in slot order with their initial states.
    void buildChain(NodeFactory factory = &makeChainNode);
    void addNode(std::unique_ptr<IAudioNode> node);
    // Control thread, audio stopped: prepares every node and publishes the
    // identity order when none was published yet.
    void prepareChain(const ProcessSpec& spec);

    // Control thread, audio stopped. False (nothing published) unless `order` is
    // a permutation of all slots.
    bool publishOrder(const ChainOrder& order);
    // Audio thread: installs an order taken by a swap; it wins over any published order from then on.
    void applyOrder(const ChainOrder& order) noexcept;

    // Audio thread: runs the view through every node of the current order.
    void process(AudioBufferView& view) noexcept;

    int32_t nodeCount() const noexcept { return static_cast<int32_t>(m_nodes.size()); }
    BypassableNode* node(int32_t slot) noexcept
    {
        return slot >= 0 && slot < nodeCount() ? m_nodes[static_cast<size_t>(slot)].get() : nullptr;
    }
    const ProcessSpec& spec() const noexcept { return m_spec; }

    // The order a sub-block would use now (audio stopped, or on the audio thread).
    ChainOrder currentOrder() const noexcept;
    bool hasAppliedOrder() const noexcept { return m_appliedValid; }

    static bool isPermutation(const ChainOrder& order, int32_t nodeCount) noexcept;

private:
    uint64_t slotAt(uint64_t position) const noexcept;

    ChainOrder m_applied;        // audio thread only, once a swap happened
    bool m_appliedValid = false;  // stays true once set
    std::vector<std::unique_ptr<BypassableNode>> m_nodes;
    ProcessSpec m_spec;
    // Published only by prepare, while the audio thread is stopped, so the block
    // reads it without synchronisation and never touches a shared pointer.
    ChainOrder m_published;
    bool m_hasPublished = false;
};

}  // namespace quillo::dsp

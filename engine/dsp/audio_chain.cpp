/*
 * Builds the chain's wrapped nodes, prepares them and decides which slot runs at each processing
 * position. The published order is set only on the control thread, as the identity by the first
 * prepareChain or by a checked publishOrder. An order installed by applyOrder on the audio thread
 * takes precedence from then on. slotAt looks in the applied order, then the published one, then
 * falls back to the position itself, and process skips any slot number outside the node list.
 */
#include "audio_chain.h"

#include <bitset>

namespace quillo::dsp {

void AudioChain::addNode(std::unique_ptr<IAudioNode> node)
{
    m_nodes.push_back(std::make_unique<BypassableNode>(std::move(node)));
}

void AudioChain::buildChain(NodeFactory factory)
{
    std::vector<std::unique_ptr<BypassableNode>> built;
    // m_nodes starts empty so that the node of slot k lands at index k; the previous nodes sit in
    // `built` and are destroyed when the function leaves.
    built.swap(m_nodes);
    try {
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            addNode(factory(slot));
            // These four start bypassed as soon as each is created.
            if (slot == kSlotRack || slot == kSlotWah || slot == kSlotPhaser || slot == kSlotAcousticIr)
                m_nodes.back()->setState(kNodeBypassed);
        }
        // Indexing by slot number relies on slot k being at index k, which the loop above
        // guarantees once all fifteen exist.
        for (int32_t slot : {kSlotDrive, kSlotAmplifier, kSlotCabinet}) m_nodes[slot]->setState(kNodeBypassed);
    } catch (...) {
        // A throwing factory leaves the chain empty rather than partly built.
        m_nodes.clear();
        throw;
    }
}

void AudioChain::prepareChain(const ProcessSpec& spec)
{
    m_spec = spec;
    for (auto& node : m_nodes) node->prepare(spec);
    // Only the first prepare publishes the identity; a later prepare keeps whatever order was
    // published.
    if (!m_hasPublished) {
        ChainOrder identity;
        identity.count = static_cast<uint64_t>(nodeCount());
        // The count stays the node count even though at most kMaxOrder slots are filled.
        for (uint64_t i = 0; i < identity.count && i < kMaxOrder; ++i) identity.slots[i] = i;
        m_published = identity;
        m_hasPublished = true;
    }
}

bool AudioChain::isPermutation(const ChainOrder& order, int32_t nodeCount) noexcept
{
    // With 15 nodes the order must hold exactly 15 entries, each in 0..14 and none repeated; {0,
    // 1, 1, …} fails at the second 1.
    if (nodeCount < 0 || nodeCount > kMaxOrder || order.count != static_cast<uint64_t>(nodeCount)) return false;
    std::bitset<kMaxOrder> seen;
    for (uint64_t i = 0; i < order.count; ++i) {
        const uint64_t slot = order.slots[i];
        if (slot >= static_cast<uint64_t>(nodeCount) || seen.test(slot)) return false;
        seen.set(slot);
    }
    return true;
}

bool AudioChain::publishOrder(const ChainOrder& order)
{
    if (!isPermutation(order, nodeCount())) return false;
    m_published = order;
    m_hasPublished = true;
    return true;
}

void AudioChain::applyOrder(const ChainOrder& order) noexcept
{
    m_applied = order;
    m_appliedValid = true;
}

uint64_t AudioChain::slotAt(uint64_t i) const noexcept
{
    // Positions beyond the applied count fall through to the published order, then to the
    // identity.
    if (m_appliedValid && i < m_applied.count) return m_applied.slots[i];
    if (m_hasPublished && i < m_published.count) return m_published.slots[i];
    return i;
}

ChainOrder AudioChain::currentOrder() const noexcept
{
    ChainOrder order;
    order.count = static_cast<uint64_t>(nodeCount());
    for (uint64_t i = 0; i < order.count && i < kMaxOrder; ++i) order.slots[i] = slotAt(i);
    return order;
}

void AudioChain::process(AudioBufferView& view) noexcept
{
    const uint64_t count = m_nodes.size();
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t slot = slotAt(i);
        // An applied order is not checked, so an out-of-range slot is skipped rather than indexed.
        if (slot >= count) continue;
        m_nodes[slot]->process(view);
    }
}

}  // namespace quillo::dsp

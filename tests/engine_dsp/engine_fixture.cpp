/*
 * Builds the probe chain behind makeProbeEngine. Each slot gets a LoggingProbe that appends its
 * slot number to the shared call log and applies GainProbeNode's processing; in slot 0 it may also
 * overwrite the audio with a constant. All this state is static and shared by every engine, so
 * makeProbeEngine resets it, and probes holds the last node made for each slot.
 */
#include "engine_fixture.h"

namespace quillo::test {

std::array<GainProbeNode*, dsp::kSlotCount> ProbeChain::probes{};
std::array<int32_t, 4096> ProbeChain::callLog{};
int32_t ProbeChain::callCount = 0;
float ProbeChain::constantFromSlot0 = 0.0f;

namespace {
class LoggingProbe final : public GainProbeNode {
public:
    LoggingProbe(int32_t slot, bool spillover, bool whileBypassed)
        : GainProbeNode(1.0f, spillover, whileBypassed), m_slot(slot) {}
    void process(dsp::AudioBufferView& view) noexcept override
    {
        // Calls past 4096 are not logged, and callCount stops there.
        if (ProbeChain::callCount < static_cast<int32_t>(ProbeChain::callLog.size()))
            ProbeChain::callLog[ProbeChain::callCount++] = m_slot;
        GainProbeNode::process(view);
        // The constant is written after the gain, so slot 0's gain does not scale it and every
        // later node starts from the same value.
        if (m_slot == 0 && ProbeChain::constantFromSlot0 > 0.0f)
            for (int32_t ch = 0; ch < view.numChannels; ++ch)
                for (int32_t i = 0; i < view.numFrames; ++i) view.channels[ch][i] = ProbeChain::constantFromSlot0;
    }

private:
    int32_t m_slot;
};
}  // namespace

std::unique_ptr<dsp::IAudioNode> ProbeChain::make(int32_t slot)
{
    // Delay, reverb and rack probes get the spillover flag, and the rack alone gets the
    // while-bypassed flag.
    const bool spillover = slot == dsp::kSlotDelay || slot == dsp::kSlotReverb || slot == dsp::kSlotRack;
    auto node = std::make_unique<LoggingProbe>(slot, spillover, slot == dsp::kSlotRack);
    probes[static_cast<size_t>(slot)] = node.get();
    return node;
}

std::unique_ptr<dsp::QuilloEngineHandle> makeProbeEngine(double rate, int32_t block, int32_t channels)
{
    // Reset for each engine, since the statics outlive any one test.
    ProbeChain::constantFromSlot0 = 0.0f;
    ProbeChain::resetLog();
    auto engine = std::make_unique<dsp::QuilloEngineHandle>(&ProbeChain::make);
    engine->prepareEngine(dsp::ProcessSpec{rate, block, channels});
    for (int32_t slot = 0; slot < dsp::kSlotCount; ++slot) engine->setNodeState(slot, dsp::kNodeActive);
    engine->prepareEngine(dsp::ProcessSpec{rate, block, channels});  // snap: no fades pending
    return engine;
}

}  // namespace quillo::test

/*
 * Prepares the engine handle for a new processing spec. Only on the first call it builds the chain
 * and passes the remembered amplifier and drive model choices to their nodes. Every call then
 * prepares the chain, publishes the default slot order and resets the timing, morph, capture,
 * tuner, DC filter memory, output stage and gain ramps for the new rate. The ramps are snapped, so
 * no fade carries across a prepare.
 */
#include <cmath>

#include "nodes/nam_amplifier_node.h"
#include "nodes/quillo_drive_engine.h"
#include "quillo_engine_handle.h"

namespace quillo::dsp {

namespace {
// Input gain, gate, body response, preamp, compressor, wah, phaser, drive,
// amplifier, cabinet, equaliser, chorus, delay, reverb, rack.
constexpr uint64_t kDefaultOrder[] = {0, 1, 14, 13, 2, 11, 12, 3, 4, 5, 6, 8, 7, 9, 10};
}  // namespace

void QuilloEngineHandle::prepareEngine(const ProcessSpec& spec)
{
    m_spec = spec;
    if (!m_chainBuilt) {
        // The chain has to be built before node() can find the amplifier and drive slots below.
        m_chain.buildChain(m_nodeFactory);
        m_chainBuilt = true;
        // The remembered model choices reach the amplifier and drive nodes here
        // once those nodes exist.
        if (BypassableNode* slot = m_chain.node(kSlotAmplifier)) {
            // If the slot holds another class the cast gives null and the model choices are
            // skipped.
            if (auto* amp = dynamic_cast<nodes::NamAmplifierNode*>(&slot->inner())) {
                amp->selectBuiltinModel(builtinModelId);
                if (!userModelPath.empty()) amp->setModelFile(userModelPath, userModelBypassesCabinet);
            }
        }
        if (BypassableNode* slot = m_chain.node(kSlotDrive)) {
            if (auto* drive = dynamic_cast<nodes::QuilloDriveEngine*>(&slot->inner())) drive->selectModel(driveModelIndex);
        }
    }
    m_chain.prepareChain(spec);

    ChainOrder order;
    order.count = std::size(kDefaultOrder);
    std::copy(std::begin(kDefaultOrder), std::end(kDefaultOrder), order.slots.begin());
    // Each prepare publishes the default order, whatever order was in use before it.
    m_chain.publishOrder(order);

    m_timing.reset(spec.sampleRate);
    // A non-positive rate falls back to 48000 for the morph and the tuner, while the capture and
    // the ramps get the rate as given.
    m_morph.sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0;
    m_capture.prepare(spec.sampleRate, spec.numChannels, kCaptureSeconds);
    m_tuner.prepare(spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0);
    m_dcLastInput[0] = m_dcLastInput[1] = 0.0f;
    m_dcLastOutput[0] = m_dcLastOutput[1] = 0.0f;

    const auto sr = static_cast<float>(spec.sampleRate);
    prepareOutputStage(sr);

    m_levelMatchRamp.length = LinearRamp::lengthFor(sr, 10.0f);
    m_levelMatchRamp.snap(m_levelMatchGain);

    m_cleanBypassRamp.length = LinearRamp::lengthFor(sr, 20.0f);
    // The clean bypass snaps to the end it was nearer, so a crossfade under way ends at once: 0.7
    // becomes 1.
    m_cleanBypassRamp.snap(m_cleanBypassRamp.current >= 0.5f ? 1.0f : 0.0f);

    // Two channels of kCleanFrames each, zeroed.
    m_cleanBuffer.assign(2u * kCleanFrames, 0.0f);

    m_inputTrimRamp.length = LinearRamp::lengthFor(sr, 50.0f);
    m_inputTrimRamp.snap(m_inputTrimRamp.current);  // a trim under way stops where it is

    m_volumePedalRamp.length = LinearRamp::lengthFor(sr, 15.0f);
    m_volumePedalRamp.snap(m_volumePedalGain);
}

}  // namespace quillo::dsp

// Parameter messages to the nodes and to the engine's own controls. Each node
// applies its own rows (IAudioNode::setParameter); this file routes node ids to
// chain slots and applies the engine's global controls and the morph protocol.
#include <algorithm>
#include <cmath>

#include "quillo_engine_handle.h"
#include "gain_ranges.h"

namespace quillo::dsp {

namespace {
// Node ids from 12 on address chain slots 10 to 14.
int32_t slotForNodeId(int32_t node) noexcept
{
    if (node >= 0 && node <= 9) return node;
    if (node >= 12 && node <= 16) return node - 2;
    return -1;
}

// Integer part of value + 0.5, truncated toward zero.
int32_t roundHalfUp(float value) noexcept { return static_cast<int32_t>(std::clamp(value + 0.5f, -1.0e9f, 1.0e9f)); }

float dbToGain(float db) noexcept { return std::pow(10.0f, db / 20.0f); }

// Parameters of the acoustic preamp (node 15) that the global controls reach.
constexpr int32_t kPreampVoicing = 9;
constexpr int32_t kPreampVolumeKnob = 21;
constexpr int32_t kPreampToneKnob = 22;
}  // namespace

void QuilloEngineHandle::applyParameter(const ParamChange& change) noexcept
{
    if (!std::isfinite(change.value)) return;  // NaN would pass every clamp and poison the ramps
    if (change.node == kNodeGlobal) {
        applyGlobalControl(change.param, change.value);
        return;
    }
    if (change.node == kNodeMorph) {
        m_morph.configure(change.param, change.value);
        return;
    }
    const int32_t slot = slotForNodeId(change.node);
    BypassableNode* node = m_chain.node(slot);
    if (node == nullptr) return;  // unknown id, or the chain is not built yet
    if (change.node == kSlotAmplifier) {
        if (change.param >= kAmpBassDb && change.param <= kAmpTrebleDb) {
            // All three tone values become the targets of the amplifier's tone ramps.
            m_ampToneDb[change.param - kAmpBassDb] = gain_ranges::toneDb(change.value);
            for (int32_t k = 0; k < 3; ++k) node->inner().setParameter(kAmpBassDb + k, m_ampToneDb[k]);
            return;
        }
        if (change.param == 0 || change.param == 5) return;  // gain and sag: not used by the engine
    }
    node->inner().setParameter(change.param, change.value);
}

void QuilloEngineHandle::applyGlobalControl(int32_t param, float value) noexcept
{
    const auto sr = static_cast<float>(m_spec.sampleRate);
    switch (param) {
    case kGlobalLevelMatchDb: {
        value = gain_ranges::levelDb(value);
        const float previousDb = m_levelMatchDb;
        m_levelMatchDb = value;
        m_levelMatchGain = dbToGain(value);
        if (m_levelMatchGain != m_levelMatchRamp.target) {
            // 10 ms for a small change, up to 60 ms for 15 dB or more.
            const float ms = 10.0f + 50.0f * std::min(1.0f, std::fabs(value - previousDb) / 15.0f);
            m_levelMatchRamp.length = std::max(1, static_cast<int32_t>(ms * sr / 1000.0f));
            m_levelMatchRamp.retarget(m_levelMatchGain);
        }
        break;
    }
    case kGlobalCleanBypass:
        m_cleanBypassRamp.retarget(value >= 0.5f ? 1.0f : 0.0f);
        break;
    case kGlobalInputTrimDb:
        m_inputTrimRamp.retarget(std::clamp(value, -24.0f, 24.0f));
        break;
    case kGlobalGuitarModel:
    case kGlobalPickupPosition:
    case kGlobalVolumeKnob:
    case kGlobalToneKnob: {
        if (m_chain.nodeCount() < 14) return;
        IAudioNode& preamp = m_chain.node(kSlotAcousticPreamp)->inner();
        if (param == kGlobalGuitarModel) preamp.setParameter(kPreampVoicing, static_cast<float>(std::clamp(roundHalfUp(value), 0, 7)));
        if (param == kGlobalPickupPosition) preamp.setParameter(kPreampPickupPosition, static_cast<float>(std::clamp(roundHalfUp(value), 1, 3)));
        if (param == kGlobalVolumeKnob) preamp.setParameter(kPreampVolumeKnob, std::clamp(value, 0.0f, 10.0f));
        if (param == kGlobalToneKnob) preamp.setParameter(kPreampToneKnob, std::clamp(value, 0.0f, 10.0f));
        break;
    }
    case kGlobalVolumePedal:
        m_volumePedalGain = std::pow(std::clamp(value, 0.0f, 1.0f), 2.5f);
        m_volumePedalRamp.retarget(m_volumePedalGain);
        break;
    default:
        break;  // 8, the piezo effect, and unknown numbers: ignored
    }
}

}  // namespace quillo::dsp

// Sending a preset to the engine: QuilloPresetValues::applyTo and the senders
// it is built from.
#include "engine_bridge/engine_bridge.h"
#include "features/presets/phaser_settings.h"
#include "features/presets/preset_values.h"
#include "features/presets/tamiro_preamp.h"
#include "features/presets/wah_settings.h"
#include "features/tone_library/application/tone_library_ir_source.h"

#include <array>

namespace quillo::app {

namespace {

// The level each built-in model plays at; a preset's offset is relative to one of them.
double referenceLevelDb(QuilloNamModelId model)
{
    // lstm, and any value outside the listed cases, falls through to 18.9.
    switch (model) {
    case QuilloNamModelId::deluxe57Clean: return 6.0;
    case QuilloNamModelId::deluxe57Drive: return -4.4;
    case QuilloNamModelId::lstm: break;
    }
    return 18.9;
}

// One parameter message: the node, its parameter number there, and the member of
// QuilloPresetValues whose value is sent.
struct ParamRow {
    QuilloNodeId node;
    int param;
    double QuilloPresetValues::*field;
};

using P = QuilloPresetValues;
using N = QuilloNodeId;

// Sent on every apply, whatever the switches say. The amplifier's parameter 1
// is its output level and 6 its preamp gain: not in field order.
constexpr std::array<ParamRow, 29> kAlwaysSent{{
    {N::inputGain, 0, &P::inputGainDb},
    {N::noiseGate, 0, &P::noiseGateThresholdDb},
    {N::noiseGate, 1, &P::noiseGateAttackMs},
    {N::noiseGate, 2, &P::noiseGateReleaseMs},
    {N::compressor, 0, &P::compressorThresholdDb},
    {N::compressor, 1, &P::compressorRatio},
    {N::compressor, 2, &P::compressorAttackMs},
    {N::compressor, 3, &P::compressorReleaseMs},
    {N::compressor, 4, &P::compressorMakeupGainDb},
    {N::overdrive, 0, &P::overdriveDrive},
    {N::overdrive, 1, &P::overdriveOutputLevel},
    {N::overdrive, 2, &P::overdriveTone},
    {N::overdrive, 3, &P::overdrivePresence},
    {N::overdrive, 4, &P::overdriveMidFocus},
    {N::overdrive, 5, &P::overdriveTight},
    {N::overdrive, 6, &P::overdriveMore},
    {N::overdrive, 7, &P::overdriveBassDb},
    {N::overdrive, 8, &P::overdriveMidDb},
    {N::overdrive, 9, &P::overdriveTrebleDb},
    {N::amplifier, 0, &P::ampGain},
    {N::amplifier, 1, &P::ampOutputLevel},
    {N::amplifier, 2, &P::ampBassDb},
    {N::amplifier, 3, &P::ampMidDb},
    {N::amplifier, 4, &P::ampTrebleDb},
    {N::amplifier, 5, &P::ampSagAmount},
    {N::amplifier, 6, &P::ampPreampGainDb},
    {N::eq, 0, &P::eqLowDb},
    {N::eq, 1, &P::eqMidDb},
    {N::eq, 2, &P::eqHighDb},
}};

// A field's position in these arrays is the parameter number it is sent as, because sendFields
// uses the index, so reordering them sends values to other parameters.
constexpr std::array<double P::*, 6> kDelayFields{&P::delayTimeMs, &P::delayFeedbackPercent,
                                                    &P::delayMixPercent, &P::delayLevelDb,
                                                    &P::delayFeedbackHighCutHz, &P::delayFeedbackLowCutHz};
constexpr std::array<double P::*, 5> kChorusFields{&P::chorusRateHz, &P::chorusDepthPercent, &P::chorusMixPercent,
                                                     &P::chorusLevelDb, &P::chorusStereoWidthPercent};
constexpr std::array<double P::*, 7> kReverbFields{&P::reverbDecayMs,        &P::reverbPreDelayMs,
                                                     &P::reverbMixPercent,     &P::reverbLevelDb,
                                                     &P::reverbDampingPercent, &P::reverbHighCutHz,
                                                     &P::reverbLowCutHz};

template <std::size_t N>
void sendFields(QuilloEngineBridge& bridge, const P& preset, QuilloNodeId node,
                const std::array<double P::*, N>& fields)
{
    for (std::size_t i = 0; i < N; ++i) bridge.enqueueParameter(node, static_cast<int>(i), preset.*fields[i]);
}

QuilloNodeState stateOf(bool on) { return on ? QuilloNodeState::on : QuilloNodeState::bypass; }

}  // namespace

// Re-expresses the stored offset for the model now selected: -2 dB stored against deluxe57Clean
// (6.0) while lstm (18.9) plays gives -2 + 18.9 - 6.0 = 10.9 dB; with deluxe57Drive playing it
// gives -2 - 4.4 - 6.0 = -12.4 dB.
double QuilloPresetValues::effectivePresetLevelMatchingDb() const
{
    return presetLevelMatchingDb + referenceLevelDb(namModel) - referenceLevelDb(levelRefModel);
}

void QuilloPresetValues::applyDelayParams(QuilloEngineBridge& bridge) const
{
    sendFields(bridge, *this, N::delay, kDelayFields);
}

void QuilloPresetValues::applyChorusParams(QuilloEngineBridge& bridge) const
{
    sendFields(bridge, *this, N::chorus, kChorusFields);
}

void QuilloPresetValues::applyReverbParams(QuilloEngineBridge& bridge) const
{
    sendFields(bridge, *this, N::reverb, kReverbFields);
}

// Order matters: models are selected before the cabinet check asks about them, node states and
// parameters follow, and the guitar, rack, preamp, phaser and wah come last, each callback running
// after its own messages.
void QuilloPresetValues::applyTo(QuilloEngineBridge& bridge)
{
    // Stores a pointer to this object, not a copy.
    lastApplied = this;
    // The built-in model is selected first, so a model is chosen even when the library lookup
    // below finds nothing.
    bridge.selectNamModel(namModel);
    // A library model the library has not listed yet leaves the built-in one playing.
    if (namUserId) {
        if (const auto entry = ToneLibraryIrSource::cachedNam(*namUserId))
            bridge.selectNamFile(entry->path, entry->includesCabinet);
    }
    bridge.reloadNamModelIfPending();
    bridge.selectDriveModel(static_cast<int32_t>(driveModel));

    // Asked after the model is in place: it concerns the model just chosen.
    const bool cabinet = cabinetOn && (!bridge.currentModelBypassesCabinet() || cabinetOnFullRig);

    const double level = effectivePresetLevelMatchingDb();
    // With the numbers above, 10.9 is sent as 0, while -12.4 is sent as it is.
    bridge.setPresetLevelMatchingDb(level > 0.0 ? 0.0 : level);  // never louder than the reference

    // The chain sent is a leading 0 followed by the preset's chainOrder as stored.
    std::vector<int32_t> order{0};
    order.insert(order.end(), chainOrder.begin(), chainOrder.end());
    bridge.setChainOrder(order);

    // All ten nodes get a state on every apply; the cabinet uses the derived flag, not cabinetOn
    // itself.
    bridge.setNodeState(N::inputGain, stateOf(inputGainOn));
    bridge.setNodeState(N::noiseGate, stateOf(noiseGateOn));
    bridge.setNodeState(N::compressor, stateOf(compressorOn));
    bridge.setNodeState(N::overdrive, stateOf(overdriveOn));
    bridge.setNodeState(N::amplifier, stateOf(amplifierOn));
    bridge.setNodeState(N::cabinet, stateOf(cabinet));
    bridge.setNodeState(N::eq, stateOf(eqOn));
    bridge.setNodeState(N::delay, stateOf(delayOn));
    bridge.setNodeState(N::chorus, stateOf(chorusOn));
    bridge.setNodeState(N::reverb, stateOf(reverbOn));

    // These go out even for bypassed blocks, so a block switched on later already holds this
    // preset's values.
    for (const ParamRow& row : kAlwaysSent) bridge.enqueueParameter(row.node, row.param, this->*row.field);
    // A block that is off keeps whatever the engine had.
    if (delayOn) applyDelayParams(bridge);
    if (chorusOn) applyChorusParams(bridge);
    if (reverbOn) applyReverbParams(bridge);

    // Without a guitar model nothing is sent, and the current guitar and its callback are left as
    // they were.
    if (guitarModel) {
        bridge.setGuitar(*guitarModel, guitarPiezoFx, guitarPosition, guitarTone, guitarVolume);
        currentGuitar = {*guitarModel, guitarPosition, guitarVolume, guitarTone};
        currentGuitarPiezoFx = guitarPiezoFx;
        onGuitarApplied(*guitarModel, guitarPosition, guitarVolume, guitarTone);
    }

    // Called even when rack80Json holds nothing; applyRack80 then switches the rack off.
    applyRack80(bridge, rack80Json);

    const QuilloTamiroPreamp preamp = QuilloTamiroPreamp::fromJson(violaoJson);
    preamp.sendTo(bridge);
    onViolaoApplied(preamp);

    // Phaser and wah are sent on every apply as well; a missing document leaves them disabled.
    applyPhaser(bridge, phaserJson);
    onPhaserApplied(phaserJson);

    applyWah(bridge, wahJson);
    onWahApplied(wahJson, expressionJson);
}

void QuilloPresetValues::applyRack80(QuilloEngineBridge& bridge, const std::optional<QuilloJson>& rack)
{
    namespace qj = quillo_json;
    // Only an object whose "on" is the boolean true counts; anything else, including no document,
    // turns the rack off.
    const bool on = rack && rack->is_object() && qj::isTrue(*rack, "on");
    bool mute = false;
    if (on) {
        // Sent as they stand: the engine limits them.
        bridge.rack80Param(0, qj::number(*rack, "preset").value_or(13.0));
        bridge.rack80Param(1, qj::number(*rack, "mix").value_or(1.0));
        bridge.rack80Param(2, qj::number(*rack, "bpm").value_or(120.0));
        bridge.rack80Param(3, qj::isTrue(*rack, "glide") ? 1.0 : 0.0);
        // The mute defaults to true for a rack that is on and is always false for one that is off.
        mute = qj::boolean(*rack, "muteQuilloFx").value_or(true);
    }
    bridge.rack80MuteQuilloFx(mute);
    bridge.rack80SetEnabled(on);
    onRack80Applied(rack);
}

void QuilloPresetValues::applyPhaser(QuilloEngineBridge& bridge, const std::optional<QuilloJson>& phaser)
{
    const QuilloPhaserSettings settings = QuilloPhaserSettings::fromJson(phaser);
    settings.sendParams(bridge);
    // The parameters are sent even when the phaser ends up disabled, so the engine holds these
    // values either way.
    bridge.phaserSetEnabled(phaser.has_value() && settings.on);
}

void QuilloPresetValues::applyWah(QuilloEngineBridge& bridge, const std::optional<QuilloJson>& wah)
{
    const QuilloWahSettings settings = QuilloWahSettings::fromJson(wah);
    settings.sendParams(bridge);
    // The park position is sent as wah parameter 0, after sendParams.
    bridge.wahParam(0, settings.parkPosition);
    bridge.wahSetEnabled(wah.has_value() && settings.on);
}

}  // namespace quillo::app

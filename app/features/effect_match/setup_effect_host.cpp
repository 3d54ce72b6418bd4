/*
 * Connects the effect-match page's five operations to the preset being edited and to an engine
 * bridge, fetching both through the stored functions on every call. current() copies the preset's
 * 21 delay, chorus and reverb values into a block. apply() merges a fitted block with those
 * values, writes the result back into the preset and then calls restore(), so the engine plays the
 * stored preset again. preview() and suspend() only send engine messages and leave the preset
 * alone; restore() is what undoes either of them.
 */
#include "features/effect_match/setup_effect_host.h"

#include "engine_bridge/engine_bridge.h"
#include "features/presets/preset_values.h"

namespace quillo::app {

using N = QuilloNodeId;

SetupEffectHost::SetupEffectHost(std::function<QuilloPresetValues&()> values, std::function<QuilloEngineBridge&()> engine)
    : m_values(std::move(values)), m_engine(std::move(engine))
{
}

std::optional<QString> SetupEffectHost::apply(const EffectMatchParams& b, bool delay, bool chorus, bool reverb)
{
    // The merge starts from the preset's own values, and withMatchedBlocks takes from `b`
    // according to the three flags.
    const EffectMatchParams m = current().withMatchedBlocks(b, delay, chorus, reverb);
    QuilloPresetValues& v = m_values();
    // Only these fields are written back; the three levels and the chorus width stay as the preset
    // has them.
    v.delayOn = m.delayOn;
    v.delayTimeMs = m.delayTimeMs;
    v.delayFeedbackPercent = m.delayFeedbackPercent;
    v.delayMixPercent = m.delayMixPercent;
    v.delayFeedbackHighCutHz = m.delayHighCutHz;
    v.delayFeedbackLowCutHz = m.delayLowCutHz;
    v.chorusOn = m.chorusOn;
    v.chorusRateHz = m.chorusRateHz;
    v.chorusDepthPercent = m.chorusDepthPercent;
    v.chorusMixPercent = m.chorusMixPercent;
    v.reverbOn = m.reverbOn;
    v.reverbDecayMs = m.reverbDecayMs;
    v.reverbPreDelayMs = m.reverbPreDelayMs;
    v.reverbMixPercent = m.reverbMixPercent;
    v.reverbDampingPercent = m.reverbDampingPercent;
    v.reverbHighCutHz = m.reverbHighCutHz;
    v.reverbLowCutHz = m.reverbLowCutHz;
    std::optional<QString> notice;
    // The rack mutes the chain's delay and reverb: an applied delay or reverb would not be heard.
    if ((delay || reverb) && v.rack80Json && v.rack80Json->is_object()) {
        // Only an "on" key holding boolean true is switched off; a missing key, another kind of
        // value or a chorus-only apply leaves the rack untouched and returns no notice.
        const auto on = v.rack80Json->find("on");
        if (on != v.rack80Json->end() && on->is_boolean() && on->get<bool>()) {
            (*v.rack80Json)["on"] = false;
            notice = QString::fromUtf8(kRackNotice);
        }
    }
    // Sends the updated preset to the engine, including the rack just switched off, in place of
    // any preview that was playing.
    restore();
    return notice;
}

EffectMatchParams SetupEffectHost::current()
{
    const QuilloPresetValues& v = m_values();
    // Brace initialisation is positional, so this order must follow EffectMatchParams's field
    // order exactly.
    return {v.delayOn,         v.delayTimeMs,        v.delayFeedbackPercent,   v.delayMixPercent,
            v.delayLevelDb,    v.delayFeedbackHighCutHz, v.delayFeedbackLowCutHz, v.chorusOn,
            v.chorusRateHz,    v.chorusDepthPercent, v.chorusMixPercent,       v.chorusStereoWidthPercent,
            v.chorusLevelDb,   v.reverbOn,           v.reverbDecayMs,          v.reverbPreDelayMs,
            v.reverbMixPercent, v.reverbLevelDb,     v.reverbDampingPercent,   v.reverbHighCutHz,
            v.reverbLowCutHz};
}

void SetupEffectHost::restore()
{
    QuilloPresetValues& v = m_values();
    QuilloEngineBridge& e = m_engine();
    // Parameters go only to effects that are on; an effect that is off is just bypassed below,
    // keeping whatever parameters the engine already has.
    if (v.delayOn) v.applyDelayParams(e);
    if (v.chorusOn) v.applyChorusParams(e);
    if (v.reverbOn) v.applyReverbParams(e);
    e.setNodeState(N::delay, v.delayOn ? QuilloNodeState::on : QuilloNodeState::bypass);
    e.setNodeState(N::chorus, v.chorusOn ? QuilloNodeState::on : QuilloNodeState::bypass);
    e.setNodeState(N::reverb, v.reverbOn ? QuilloNodeState::on : QuilloNodeState::bypass);
    // The rack follows the preset's own document, so a rack that apply switched off stays off.
    QuilloPresetValues::applyRack80(e, v.rack80Json);
}

void SetupEffectHost::preview(const EffectMatchParams& b)
{
    QuilloEngineBridge& e = m_engine();
    // Each array lists one node's parameters by index, from 0 upwards, so the loop counts below
    // (6, 5, 7) must match the array lengths.
    const double delay[] = {b.delayTimeMs, b.delayFeedbackPercent, b.delayMixPercent, b.delayLevelDb, b.delayHighCutHz,
                            b.delayLowCutHz};
    const double chorus[] = {b.chorusRateHz, b.chorusDepthPercent, b.chorusMixPercent, b.chorusLevelDb, b.chorusWidthPercent};
    const double reverb[] = {b.reverbDecayMs, b.reverbPreDelayMs, b.reverbMixPercent, b.reverbLevelDb,
                             b.reverbDampingPercent, b.reverbHighCutHz, b.reverbLowCutHz};
    for (int p = 0; p < 6; ++p) e.enqueueParameter(N::delay, p, delay[p]);
    for (int p = 0; p < 5; ++p) e.enqueueParameter(N::chorus, p, chorus[p]);
    for (int p = 0; p < 7; ++p) e.enqueueParameter(N::reverb, p, reverb[p]);
    e.setNodeState(N::delay, b.delayOn ? QuilloNodeState::on : QuilloNodeState::bypass);
    e.setNodeState(N::chorus, b.chorusOn ? QuilloNodeState::on : QuilloNodeState::bypass);
    e.setNodeState(N::reverb, b.reverbOn ? QuilloNodeState::on : QuilloNodeState::bypass);
    // Passes no rack document, as suspend() does, rather than the preset's rack80Json.
    QuilloPresetValues::applyRack80(e, std::nullopt);
}

void SetupEffectHost::suspend()
{
    QuilloEngineBridge& e = m_engine();
    // Only the node states change; the parameters stay in the engine, and restore() sends them
    // again for effects that are on.
    e.setNodeState(N::delay, QuilloNodeState::bypass);
    e.setNodeState(N::chorus, QuilloNodeState::bypass);
    e.setNodeState(N::reverb, QuilloNodeState::bypass);
    QuilloPresetValues::applyRack80(e, std::nullopt);
}

}  // namespace quillo::app

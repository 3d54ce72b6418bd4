/*
 * Turns a card's A and B values into a morph table of block switches and parameter rows, and sends
 * it to the engine as a run of morph events. Choices that cannot be morphed (guitar, models,
 * cabinet) are applied straight onto the bridge. It also tells whether A and B differ in those
 * choices, and reads and writes morph settings as JSON, with B stripped of its own morph.
 */
#include "features/presets/morph.h"

#include "engine_bridge/engine_bridge.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "shared/preferences_store.h"

#include <array>

namespace quillo::app {

namespace {

using P = QuilloPresetValues;
using C = QuilloMorphCurve;

// One morphable parameter: its engine address (node and parameter index), how it moves between A
// and B, and the preset field that holds it.
struct MorphRow {
    int node;
    int param;
    QuilloMorphCurve curve;
    double P::*field;  // null: the effective level matching
};

// The amplifier's gain and sag, the cabinet and the model choices are not morphed.
constexpr std::array<MorphRow, 46> kMorphRows{{
    {10, 0, C::linear, nullptr},
    {0, 0, C::linear, &P::inputGainDb},
    {1, 0, C::linear, &P::noiseGateThresholdDb},
    {1, 1, C::step, &P::noiseGateAttackMs},
    {1, 2, C::step, &P::noiseGateReleaseMs},
    {2, 0, C::linear, &P::compressorThresholdDb},
    {2, 1, C::geometric, &P::compressorRatio},
    {2, 2, C::step, &P::compressorAttackMs},
    {2, 3, C::step, &P::compressorReleaseMs},
    {2, 4, C::linear, &P::compressorMakeupGainDb},
    {3, 0, C::geometric, &P::overdriveDrive},
    {3, 1, C::geometric, &P::overdriveOutputLevel},
    {3, 2, C::linear, &P::overdriveTone},
    {3, 3, C::linear, &P::overdrivePresence},
    {3, 4, C::linear, &P::overdriveMidFocus},
    {3, 5, C::linear, &P::overdriveTight},
    {3, 6, C::linear, &P::overdriveMore},
    {3, 7, C::linear, &P::overdriveBassDb},
    {3, 8, C::linear, &P::overdriveMidDb},
    {3, 9, C::linear, &P::overdriveTrebleDb},
    {4, 6, C::linear, &P::ampPreampGainDb},
    {4, 1, C::geometric, &P::ampOutputLevel},
    {4, 2, C::linear, &P::ampBassDb},
    {4, 3, C::linear, &P::ampMidDb},
    {4, 4, C::linear, &P::ampTrebleDb},
    {6, 0, C::linear, &P::eqLowDb},
    {6, 1, C::linear, &P::eqMidDb},
    {6, 2, C::linear, &P::eqHighDb},
    {7, 0, C::step, &P::delayTimeMs},
    {7, 1, C::linear, &P::delayFeedbackPercent},
    {7, 2, C::linear, &P::delayMixPercent},
    {7, 3, C::linear, &P::delayLevelDb},
    {7, 4, C::geometric, &P::delayFeedbackHighCutHz},
    {7, 5, C::geometric, &P::delayFeedbackLowCutHz},
    {8, 0, C::geometric, &P::chorusRateHz},
    {8, 1, C::linear, &P::chorusDepthPercent},
    {8, 2, C::linear, &P::chorusMixPercent},
    {8, 3, C::linear, &P::chorusLevelDb},
    {8, 4, C::linear, &P::chorusStereoWidthPercent},
    {9, 0, C::geometric, &P::reverbDecayMs},
    {9, 1, C::step, &P::reverbPreDelayMs},
    {9, 2, C::linear, &P::reverbMixPercent},
    {9, 3, C::linear, &P::reverbLevelDb},
    {9, 4, C::linear, &P::reverbDampingPercent},
    {9, 5, C::geometric, &P::reverbHighCutHz},
    {9, 6, C::geometric, &P::reverbLowCutHz},
}};

// Nodes with no case here, such as 4 and 10, count as always on, so they never get switch rows or
// fade handling.
bool nodeOn(const P& p, int node)
{
    switch (node) {
    case 0: return p.inputGainOn;
    case 1: return p.noiseGateOn;
    case 2: return p.compressorOn;
    case 3: return p.overdriveOn;
    case 6: return p.eqOn;
    case 7: return p.delayOn;
    case 8: return p.chorusOn;
    case 9: return p.reverbOn;
    default: return true;
    }
}

// 0 for on and 2 for off; these are the digits packed into a switch message.
int stateOf(bool on) { return on ? 0 : 2; }

double fieldOf(const P& p, const MorphRow& row)
{
    return row.field == nullptr ? p.effectivePresetLevelMatchingDb() : p.*row.field;
}

// Keys such as "s:7" and "p:3:2"; the keep set and table.keys use the same spelling.
std::string switchKey(int node) { return "s:" + std::to_string(node); }
std::string paramKey(int node, int param) { return "p:" + std::to_string(node) + ":" + std::to_string(param); }

bool isTimeBased(int node) { return node == 7 || node == 8 || node == 9; }

}  // namespace

QuilloMorphTable buildQuilloMorphTable(const QuilloPresetValues& a, const QuilloPresetValues& b,
                                       const std::set<std::string>& keep)
{
    QuilloMorphTable table;
    const auto addSwitch = [&table](int node, int stateA, int stateB) {
        table.switches.push_back({node, stateA, stateB});
        table.keys.insert(switchKey(node));
    };

    // A time-based block on at one end only stays on at both ends and fades
    // in or out through its mix and level.
    for (const int node : {7, 8, 9}) {
        const bool onA = nodeOn(a, node);
        const bool onB = nodeOn(b, node);
        // Example: delay on in A and off in B gives switch 7 with both states 0.
        if (onA != onB) addSwitch(node, 0, 0);
        else if (keep.count(switchKey(node)) != 0) addSwitch(node, stateOf(onA), stateOf(onB));
    }
    for (const int node : {0, 1, 2, 3, 6}) {
        const bool onA = nodeOn(a, node);
        const bool onB = nodeOn(b, node);
        // Any other block gets a plain on/off switch when A and B differ, or when its key is kept.
        if (onA != onB || keep.count(switchKey(node)) != 0) addSwitch(node, stateOf(onA), stateOf(onB));
    }

    for (const MorphRow& row : kMorphRows) {
        double valueA = fieldOf(a, row);
        double valueB = fieldOf(b, row);
        const bool kept = keep.count(paramKey(row.node, row.param)) != 0;
        // A row is added when its two values differ or its key is in keep; keep holds a row that
        // is now equal at both ends.
        bool add = valueA != valueB || kept;
        if (isTimeBased(row.node)) {
            const bool onA = nodeOn(a, row.node);
            const bool onB = nodeOn(b, row.node);
            // A block that is off at both ends is silent, so its rows are added only when kept.
            if (!onA && !onB) {
                add = kept;
            } else if (onA != onB) {
                const bool fades = row.param == 2 || row.param == 3;  // mix and level
                const double onValue = onA ? valueA : valueB;
                // Mix and level go to 0 at the off end, and every other row holds the on end's
                // value at both ends. Example: with delay mix 12 in A and delay off in B, the mix
                // row runs 12 to 0, while delay time 380 runs 380 to 380.
                const double offValue = fades ? 0.0 : onValue;
                valueA = onA ? onValue : offValue;
                valueB = onB ? onValue : offValue;
                add = true;
            }
        }
        if (!add) continue;
        table.entries.push_back({row.node, row.param, row.curve, valueA, valueB});
        table.keys.insert(paramKey(row.node, row.param));
    }
    return table;
}

// Each entry becomes three messages (packed address, A value, B value) and each switch becomes one
// packed message, followed by the two times. Event 6 is sent only after every earlier message was
// accepted.
bool sendQuilloMorphTable(QuilloEngineBridge& bridge, const QuilloMorphTable& table, double riseMs, double fallMs)
{
    bool all = bridge.morphEvent(1, 0.0);
    for (const auto& e : table.entries) {
        // The call is written before && all, so every message is still tried after one fails. Node
        // 3, parameter 2 packs as 320 plus the curve's value.
        all = bridge.morphEvent(2, e.node * 100 + e.param * 10 + static_cast<int>(e.curve)) && all;
        all = bridge.morphEvent(3, e.valueA) && all;
        all = bridge.morphEvent(4, e.valueB) && all;
    }
    // Node 3 on in A and off in B packs as 300 + 0 + 2 = 302.
    for (const auto& s : table.switches) all = bridge.morphEvent(5, s.node * 100 + s.stateA * 10 + s.stateB) && all;
    all = bridge.morphEvent(7, riseMs) && all;
    all = bridge.morphEvent(8, fallMs) && all;
    // Without every message the staged table is incomplete: the engine keeps the previous one.
    if (!all) return false;
    // The result is whether this final message itself was accepted.
    return bridge.morphEvent(6, 0.0);
}

void applyQuilloMorphDiscrete(QuilloEngineBridge& bridge, const QuilloPresetValues& values)
{
    if (values.guitarModel)
        bridge.setGuitar(*values.guitarModel, values.guitarPiezoFx, values.guitarPosition, values.guitarTone,
                         values.guitarVolume);
    bridge.selectNamModel(values.namModel);
    if (values.namUserId) {
        // A library model is selected only when its entry is already cached; otherwise no file is
        // selected.
        if (const auto entry = ToneLibraryIrSource::cachedNam(*values.namUserId))
            bridge.selectNamFile(entry->path, entry->includesCabinet);
    }
    bridge.reloadNamModelIfPending();
    bridge.selectDriveModel(static_cast<int32_t>(values.driveModel));
    const bool modelHasCabinet = bridge.currentModelBypassesCabinet();
    // The cabinet is on only when cabinetOn is set and either the model does not bypass the
    // cabinet or cabinetOnFullRig is set.
    const bool cabinet = values.cabinetOn && !(modelHasCabinet && !values.cabinetOnFullRig);
    bridge.setNodeState(QuilloNodeId::cabinet, cabinet ? QuilloNodeState::on : QuilloNodeState::bypass);
}

bool quilloMorphHasM2(const QuilloPresetValues& a, const QuilloPresetValues& b)
{
    if (a.namModel != b.namModel) return true;
    if (a.namUserId != b.namUserId) return true;
    if (a.driveModel != b.driveModel) return true;
    // A cabinet IR counts only when B names one, and the guitar fields count only when B names a
    // guitar.
    if (b.cabinetIrId && a.cabinetIrId != b.cabinetIrId) return true;
    if (!b.guitarModel) return false;
    return a.guitarModel != b.guitarModel || a.guitarPosition != b.guitarPosition ||
           a.guitarVolume != b.guitarVolume || a.guitarTone != b.guitarTone || a.guitarPiezoFx != b.guitarPiezoFx;
}

QuilloMorphSettings QuilloMorphSettings::fromJson(const QuilloJson& map)
{
    namespace qj = quillo_json;
    if (!map.is_object()) throw QuilloFormatError("morph: esperado um objeto");
    const auto b = map.find("b");
    if (b == map.end() || !b->is_object()) qj::fail("b", "um objeto");
    QuilloMorphSettings s{QuilloPresetValues::fromJson(*b)};
    // B's own morph is dropped so that settings never nest another morph.
    s.b.morphJson.reset();
    // Missing times default to 400 ms each, and a missing momentary defaults to false.
    s.riseMs = qj::number(map, "riseMs").value_or(400.0);
    s.fallMs = qj::number(map, "fallMs").value_or(400.0);
    s.momentary = qj::boolean(map, "momentary").value_or(false);
    return s;
}

QuilloJson QuilloMorphSettings::toJson() const
{
    QuilloJson bJson = b.toJson();
    // The same stripping on the way out keeps the written B free of a morph key.
    bJson.erase("morph");
    QuilloJson j = QuilloJson::object();
    j["b"] = std::move(bJson);
    j["riseMs"] = riseMs;
    j["fallMs"] = fallMs;
    j["momentary"] = momentary;
    return j;
}

QuilloMorphSettings QuilloMorphSettings::fromA(const QuilloPresetValues& a)
{
    // B starts as a copy of A, so nothing morphs until B is edited.
    QuilloMorphSettings s{a.copy()};
    s.b.morphJson.reset();
    return s;
}

void QuilloMorphStore::clearAll(PreferencesStore& preferences)
{
    preferences.remove(QStringLiteral("quillo_morph_v1"));
}

}  // namespace quillo::app

/*
 * Describes the editable blocks of the signal chain in one static table and lets SetupController
 * read and write the shared preset values through it. Each table row ties a label, range and taper
 * to a field of QuilloPresetValues and to an engine node and parameter index, and the controller
 * converts between that field, the shown value and a slider position. Writing a value stores it in
 * the preset, emits changed, switches its block on if it is off and then queues the parameter to
 * the engine. The controller also turns blocks on and off, keeps the cabinet flags consistent with
 * models that bypass the cabinet, and reorders the chain while keeping overdrive out of the
 * visible order.
 */
#include "features/setup_editor/setup_controller.h"

#include "design_system/number_format.h"
#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillo::app {
namespace {

using N = QuilloNodeId;
using P = QuilloPresetValues;
constexpr QuilloTaper kLin = QuilloTaper::linear;
constexpr QuilloTaper kLog = QuilloTaper::log;

}  // namespace

// Cards follow the on-screen order; a row lists label, unit, min, max, taper, preset field, node,
// engine parameter index and an optional scale. The index is the engine's, not the row's position:
// the delay's LOW CUT sends 5 while HIGH CUT after it sends 4. A scale of 1000 shows the stored
// value in thousands, so a stored HIGH CUT of 6000 reads as 6. Overdrive has no card and the
// cabinet card has no rows.
const std::vector<SetupCard>& setupCards()
{
    static const std::vector<SetupCard> cards{
        {N::inputGain, "INPUT", QColor(0xFF00C8FFu), {{"GAIN", "dB", -24, 24, kLin, &P::inputGainDb, N::inputGain, 0}}},
        {N::noiseGate,
         "NOISE GATE",
         QColor(0xFF4FD1A5u),
         {{"THRESHOLD", "dB", -60, 0, kLin, &P::noiseGateThresholdDb, N::noiseGate, 0},
          {"ATTACK", "ms", 10, 250, kLog, &P::noiseGateAttackMs, N::noiseGate, 1},
          {"RELEASE", "ms", 30, 1500, kLog, &P::noiseGateReleaseMs, N::noiseGate, 2}}},
        {N::compressor,
         "COMPRESSOR",
         QColor(0xFFFFD166u),
         {{"THRESHOLD", "dB", -60, -10, kLin, &P::compressorThresholdDb, N::compressor, 0},
          {"RATIO", ":1", 1, 20, QuilloTaper::ratio, &P::compressorRatio, N::compressor, 1},
          {"ATTACK", "ms", 0.1, 100, kLog, &P::compressorAttackMs, N::compressor, 2},
          {"RELEASE", "ms", 5, 1000, kLog, &P::compressorReleaseMs, N::compressor, 3},
          {"MAKEUP GAIN", "dB", -12, 24, kLin, &P::compressorMakeupGainDb, N::compressor, 4}}},
        // The GAIN knob stands first on the amplifier card (ampGainKnob), before these rows.
        {N::amplifier,
         "AMPLIFIER",
         QColor(0xFFFF5A36u),
         {{"OUTPUT LEVEL", "", 0, 1, kLin, &P::ampOutputLevel, N::amplifier, 1},
          {"BASS", "dB", -12, 12, kLin, &P::ampBassDb, N::amplifier, 2},
          {"MID", "dB", -12, 12, kLin, &P::ampMidDb, N::amplifier, 3},
          {"TREBLE", "dB", -12, 12, kLin, &P::ampTrebleDb, N::amplifier, 4}}},
        {N::cabinet, "CABINET", QColor(0xFFB56CFFu), {}},
        {N::eq,
         "EQ",
         QColor(0xFF56D364u),
         {{"LOW", "dB", -12, 12, kLin, &P::eqLowDb, N::eq, 0},
          {"MID", "dB", -12, 12, kLin, &P::eqMidDb, N::eq, 1},
          {"HIGH", "dB", -12, 12, kLin, &P::eqHighDb, N::eq, 2}}},
        {N::delay,
         "DELAY",
         QColor(0xFFFF3D81u),
         {{"TIME", "ms", 1, 2000, kLin, &P::delayTimeMs, N::delay, 0},
          {"FEEDBACK", "%", 0, 98, kLin, &P::delayFeedbackPercent, N::delay, 1},
          {"MIX", "%", 0, 100, kLin, &P::delayMixPercent, N::delay, 2},
          {"LEVEL", "dB", -24, 12, kLin, &P::delayLevelDb, N::delay, 3},
          {"LOW CUT", "Hz", 30, 2000, kLog, &P::delayFeedbackLowCutHz, N::delay, 5},
          {"HIGH CUT", "kHz", 0.5, 12, kLog, &P::delayFeedbackHighCutHz, N::delay, 4, 1000.0}}},
        {N::chorus,
         "CHORUS",
         QColor(0xFF7C6CFFu),
         {{"RATE", "Hz", 0.05, 8, kLin, &P::chorusRateHz, N::chorus, 0},
          {"DEPTH", "%", 0, 100, kLin, &P::chorusDepthPercent, N::chorus, 1},
          {"MIX", "%", 0, 100, kLin, &P::chorusMixPercent, N::chorus, 2},
          {"LEVEL", "dB", -24, 12, kLin, &P::chorusLevelDb, N::chorus, 3},
          {"STEREO WIDTH", "%", 0, 100, kLin, &P::chorusStereoWidthPercent, N::chorus, 4}}},
        {N::reverb,
         "REVERB",
         QColor(0xFF2E9EFFu),
         {{"DECAY", "ms", 200, 8000, kLin, &P::reverbDecayMs, N::reverb, 0},
          {"PRE-DELAY", "ms", 0, 100, kLin, &P::reverbPreDelayMs, N::reverb, 1},
          {"MIX", "%", 0, 100, kLin, &P::reverbMixPercent, N::reverb, 2},
          {"LEVEL", "dB", -24, 12, kLin, &P::reverbLevelDb, N::reverb, 3},
          {"DAMPING", "%", 0, 100, kLin, &P::reverbDampingPercent, N::reverb, 4},
          {"LOW CUT", "Hz", 20, 1000, kLog, &P::reverbLowCutHz, N::reverb, 6},
          {"HIGH CUT", "kHz", 1, 20, kLog, &P::reverbHighCutHz, N::reverb, 5, 1000.0}}},
    };
    // Built once on the first call; later calls return the same vector, so references to its rows
    // stay valid.
    return cards;
}

// Linear search over the table; overdrive, having no card, ends in std::invalid_argument.
const SetupCard& setupCard(QuilloNodeId node)
{
    for (const SetupCard& card : setupCards())
        if (card.node == node) return card;
    throw std::invalid_argument("the drive block has no card");
}

std::optional<QuilloNodeId> setupNodeOfTitle(const QString& title)
{
    // The title must match a card title exactly; an unknown title gives nothing.
    for (const SetupCard& card : setupCards())
        if (title == QLatin1String(card.title)) return card.node;
    return std::nullopt;
}

QString setupValueText(double value, double min, double max, const QString& unit)
{
    // The value is clamped to the row's range first, then printed with two decimals below
    // magnitude 10 and one from 10 up, the unit following without a space: 3.5 gets two decimals,
    // -12.25 gets one.
    const double shown = clampForDisplay(value, min, max);
    return formatFixed(shown, std::abs(shown) >= 10.0 ? 1 : 2) + unit;
}

QString setupChipLabel(int nodeId)
{
    // Ids without a case, 0 and 3 among them, give "?".
    switch (nodeId) {
    case 1: return QStringLiteral("GATE");
    case 2: return QStringLiteral("COMP");
    case 4: return QStringLiteral("AMP");
    case 5: return QStringLiteral("CAB");
    case 6: return QStringLiteral("EQ");
    case 7: return QStringLiteral("DELAY");
    case 8: return QStringLiteral("CHORUS");
    case 9: return QStringLiteral("REVERB");
    default: return QStringLiteral("?");
    }
}

std::vector<int> setupChainReorder(const std::vector<int>& visible, int oldIndex, int newIndex,
                                   const std::vector<int>& hidden)
{
    std::vector<int> order = visible;
    const int count = static_cast<int>(order.size());
    if (oldIndex < 0 || oldIndex >= count) return order;  // a drop from nowhere changes nothing
    const int entry = order[static_cast<std::size_t>(oldIndex)];
    order.erase(order.begin() + oldIndex);
    // newIndex is a slot in the list before removal, so a forward move lands one place earlier:
    // visible [1,2,4,5] with oldIndex 0 and newIndex 3 removes 1, inserts at 2 and gives
    // [2,4,1,5]; a drop past the end is clamped to the last slot.
    int at = oldIndex < newIndex ? newIndex - 1 : newIndex;
    at = std::clamp(at, 0, static_cast<int>(order.size()));
    order.insert(order.begin() + at, entry);
    // Hidden ids follow the visible ones, in the order given.
    order.insert(order.end(), hidden.begin(), hidden.end());
    return order;
}

// --- SetupController -------------------------------------------------------------

SetupController::SetupController(QuilloEngineBridge& engine, QuilloPresetValues& values, QObject* parent)
    : QObject(parent), m_engine(engine), m_values(values)
{
}

// Const yet hands back a writable flag, because m_values is a reference and constness does not
// reach what it refers to; an id outside the switch throws std::invalid_argument.
bool& SetupController::flagOf(QuilloNodeId node) const
{
    switch (node) {
    case N::inputGain: return m_values.inputGainOn;
    case N::noiseGate: return m_values.noiseGateOn;
    case N::compressor: return m_values.compressorOn;
    case N::overdrive: return m_values.overdriveOn;
    case N::amplifier: return m_values.amplifierOn;
    case N::cabinet: return m_values.cabinetOn;
    case N::eq: return m_values.eqOn;
    case N::delay: return m_values.delayOn;
    case N::chorus: return m_values.chorusOn;
    case N::reverb: return m_values.reverbOn;
    }
    throw std::invalid_argument("unknown block");
}

bool SetupController::isOn(QuilloNodeId node) const
{
    // With a model that bypasses the cabinet, the cabinet counts as on only while cabinetOnFullRig
    // is set too; otherwise cabinetOn alone decides.
    if (node == N::cabinet)
        return m_values.cabinetOn && (!m_engine.currentModelBypassesCabinet() || m_values.cabinetOnFullRig);
    return flagOf(node);
}

void SetupController::setNodeOn(QuilloNodeId node, bool on)
{
    m_engine.setNodeState(node, on ? QuilloNodeState::on : QuilloNodeState::bypass);
}

void SetupController::ensureOn(QuilloNodeId node)
{
    // A block already on gets no flag change, no signal and no message.
    if (isOn(node)) return;
    flagOf(node) = true;
    // Under a cabinet-bypassing model cabinetOn alone would still read as off through isOn, so the
    // full-rig flag is set as well.
    if (node == N::cabinet && m_engine.currentModelBypassesCabinet()) m_values.cabinetOnFullRig = true;
    emit changed();
    // A preset apply sends these only for blocks that are on, so the engine may hold stale ones.
    if (node == N::delay) m_values.applyDelayParams(m_engine);
    if (node == N::chorus) m_values.applyChorusParams(m_engine);
    if (node == N::reverb) m_values.applyReverbParams(m_engine);
    // The node is switched on only after its parameters have been sent, so it does not start on
    // stale ones.
    setNodeOn(node, true);
    // Any message on screen is dismissed first so this one replaces it.
    SnackBar::shared().dismiss();
    // The block name is the enum text after its first dot, upper-cased.
    const QString name = enumText(node).section(QLatin1Char('.'), 1).toUpper();
    SnackBar::shared().show(name + QStringLiteral(" ligado"), kEnsureOnSnackMs);
}

void SetupController::enqueue(QuilloNodeId node, int param, double value)
{
    // Editing a parameter of a bypassed block turns the block on first, then queues the value.
    ensureOn(node);
    m_engine.enqueueParameter(node, param, value);
}

void SetupController::setSwitch(QuilloNodeId node, bool on)
{
    if (node == N::cabinet) {
        m_values.cabinetOn = on;
        // Under a cabinet-bypassing model the full-rig flag follows the switch both ways, so isOn
        // agrees with what was chosen.
        if (m_engine.currentModelBypassesCabinet()) m_values.cabinetOnFullRig = on;
    } else {
        flagOf(node) = on;
    }
    emit changed();
    // Stored parameters are pushed only when delay, chorus or reverb is switched on, and before
    // the node state changes.
    if (on && node == N::delay) m_values.applyDelayParams(m_engine);
    if (on && node == N::chorus) m_values.applyChorusParams(m_engine);
    if (on && node == N::reverb) m_values.applyReverbParams(m_engine);
    setNodeOn(node, on);
}

double SetupController::rowValue(const SetupRow& row) const
{
    // The shown value is the stored one divided by the row's scale: 6000 with scale 1000 reads 6.
    return m_values.*row.field / row.scale;
}

double SetupController::rowPosition(const SetupRow& row) const
{
    const double value = rowValue(row);
    // Stored values outside the range are clamped before mapping; a linear GAIN row from -24 to 24
    // at 6 dB gives (6 + 24) / 48 = 0.625, other tapers go through quilloTaperPos.
    if (row.taper != kLin) return quilloTaperPos(row.taper, clampForDisplay(value, row.min, row.max), row.min, row.max);
    return (clampForDisplay(value, row.min, row.max) - row.min) / (row.max - row.min);
}

QString SetupController::rowText(const SetupRow& row) const
{
    return setupValueText(rowValue(row), row.min, row.max, QString::fromUtf8(row.unit));
}

void SetupController::setRowValue(const SetupRow& row, double value)
{
    // The preset keeps the stored unit: 6 entered on a kHz row stores and sends 6000. changed
    // fires here and again from ensureOn when the block was off.
    const double stored = value * row.scale;
    m_values.*row.field = stored;
    emit changed();
    enqueue(row.node, row.param, stored);
}

void SetupController::setRowPosition(const SetupRow& row, double position)
{
    // The position is clamped to 0..1; on the linear delay TIME row from 1 to 2000, 0.5 gives
    // 1000.5 ms.
    position = std::clamp(position, 0.0, 1.0);
    setRowValue(row, row.taper == kLin ? row.min + position * (row.max - row.min)
                                       : quilloTaperValue(row.taper, position, row.min, row.max));
}

double SetupController::ampGainKnob() const
{
    // The knob mapping comes from the loaded model's gain range, so the same dB can sit at
    // different knob positions for different models.
    return QuilloAmpGainRange::forModel(m_values.namModel).knobOf(m_values.ampPreampGainDb);
}

void SetupController::setAmpGainKnob(double knob)
{
    const double db = QuilloAmpGainRange::forModel(m_values.namModel).dbOf(knob);
    m_values.ampPreampGainDb = db;
    emit changed();
    // The amplifier's preamp gain goes out as amplifier parameter 6, through enqueue so an off
    // amplifier is switched on.
    enqueue(N::amplifier, 6, db);
}

bool SetupController::showsCabinetNote() const
{
    return m_engine.currentModelBypassesCabinet() && !isOn(N::cabinet);
}

std::vector<int> SetupController::visibleChain() const
{
    std::vector<int> visible;
    // Overdrive ids are left out of the order the editor shows and drags.
    for (int id : m_values.chainOrder)
        if (id != static_cast<int>(N::overdrive)) visible.push_back(id);
    return visible;
}

void SetupController::reorderChain(int oldIndex, int newIndex)
{
    std::vector<int> hidden;
    // Overdrive entries are collected so the reorder puts them back after the visible ones.
    for (int id : m_values.chainOrder)
        if (id == static_cast<int>(N::overdrive)) hidden.push_back(id);
    m_values.chainOrder = setupChainReorder(visibleChain(), oldIndex, newIndex, hidden);
    emit chainChanged();
    emit changed();
    // The engine receives a 0 ahead of the stored order; that 0 is not kept in chainOrder.
    std::vector<int32_t> sent{0};
    sent.insert(sent.end(), m_values.chainOrder.begin(), m_values.chainOrder.end());
    m_engine.setChainOrder(sent);
}

void SetupController::toggleExpanded(QuilloNodeId node)
{
    // erase returns 0 when the node was not expanded, and only then is it inserted, so each call
    // flips the state.
    if (!m_expanded.erase(node)) m_expanded.insert(node);
    emit changed();
}

}  // namespace quillo::app

/*
 * Keeps the Studio tab's module list, chosen preset index, play state and cabinet name, and turns
 * the screen's taps into calls on the bridge that the stored function returns. Choosing a preset
 * applies it to the engine, loads its cabinet, copies its block flags onto the modules, then emits
 * changed() and, only when the index moved, selectedChanged(). Module toggles and play or pause
 * update the local state next to a single bridge call. Each public action that changes state emits
 * changed(), so the screen redraws.
 */
#include "features/studio/studio_controller.h"

#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/presets/factory_presets.h"
#include "features/presets/user_preset.h"
#include "features/rig/cabinet_ir_manager.h"
#include "shared/event_guard.h"

#include <stdexcept>

namespace quillo::app {

StudioController::StudioController(std::function<QuilloEngineBridge&()> bridge, QuilloCabinetIrManager& cabinets,
                                   QObject* parent)
    : QObject(parent), m_bridge(std::move(bridge)), m_cabinets(cabinets), m_modules(buildDefaultSignalChain())
{
    // The default chain starts with every module enabled; this copies preset 0's ten block flags
    // onto the modules without applying that preset to the engine.
    syncModulesFromPreset(selectedPreset());
    // An engine library that cannot be loaded is said, and the switch shows PLAY.
    runGuarded("QUILLO FFI:", [this] { m_playing = this->bridge().audioRunning(); });
    loadCabDisplayName();
}

const StudioModule& StudioController::module(const QString& id) const
{
    for (const StudioModule& m : m_modules)
        if (m.id == id) return m;
    // An id outside the twelve default modules throws rather than returning a placeholder.
    throw std::out_of_range("no such module");
}

StudioPresetOption StudioController::selectedOption() const
{
    return studioPresetOptions().at(static_cast<std::size_t>(m_selectedIndex));
}

QuilloPresetValues& StudioController::selectedPreset() const
{
    return *quilloFactoryPresets().at(static_cast<std::size_t>(m_selectedIndex));
}

void StudioController::selectPreset(int index)
{
    QuilloEngineBridge& engine = bridge();
    QuilloPresetValues& preset = *quilloFactoryPresets().at(static_cast<std::size_t>(index));
    preset.applyTo(engine);
    // The preset's own cabinet, else the stored one; the stored choice stays.
    const QString id = preset.cabinetIrId.value_or(m_cabinets.selectedId());
    m_cabinets.selectIr(engine, id, false);
    m_cabDisplayName = m_cabinets.displayNameFor(id);
    // Worked out before the assignment, so choosing the same index again, as applySongBoard()
    // does, still resends the preset but does not ask for the knobs to be rebuilt.
    const bool another = index != m_selectedIndex;
    m_selectedIndex = index;
    syncModulesFromPreset(preset);
    emit changed();
    // Comes after changed(), so the screen has redrawn before the knob panel is replaced.
    if (another) emit selectedChanged();
}

void StudioController::toggleModule(const QString& id)
{
    for (StudioModule& m : m_modules) {
        if (m.id != id) continue;
        m.enabled = !m.enabled;
        emit changed();
        // "fx" and "output" have no node, so for them only the screen changes; the ten others go
        // to the engine as on or bypass.
        if (const auto node = studioModuleNode(id))
            bridge().setNodeState(*node, m.enabled ? QuilloNodeState::on : QuilloNodeState::bypass);
        return;
    }
}

StudioKnobValues StudioController::quickControlValues() const
{
    StudioKnobValues out;
    for (const QString& label : quickControlLabels()) out.append({label, quickKnobFromPreset(label, selectedPreset())});
    return out;
}

void StudioController::applyQuickControlChange(const QString& label, double position)
{
    // The chosen preset's model is passed so that GAIN's second message uses that model's gain
    // range.
    for (const StudioMessage& m : quickControlMessages(label, position, selectedPreset().namModel))
        bridge().enqueueParameter(m.node, m.param, m.value);
}

void StudioController::applySongBoard(const QuilloSongBoard& board)
{
    loadSongBoardIntoCards(board);
    // Re-selecting the current index sends the rewritten card to the engine; the index is
    // unchanged, so selectedChanged() is not emitted.
    selectPreset(m_selectedIndex);
    SnackBar::shared().show(QStringLiteral("Música \"") + board.songName + QStringLiteral("\" carregada (áudio atualizado)"),
                            4000);
}

void StudioController::togglePlay()
{
    QuilloEngineBridge& engine = bridge();
    // On pause the switch flips and redraws before the engine is told to stop.
    if (m_playing) {
        m_playing = false;
        emit changed();
        engine.stopAudio();
        return;
    }
    // A start that fails leaves the switch on PLAY.
    m_playing = engine.startAudio();
    emit changed();
}

void StudioController::loadCabDisplayName()
{
    m_cabDisplayName = m_cabinets.displayNameFor(m_cabinets.selectedId());
    emit changed();
}

void StudioController::syncModulesFromPreset(const QuilloPresetValues& preset)
{
    for (StudioModule& m : m_modules)
        if (const auto flag = studioModuleFlag(m.id, preset)) m.enabled = *flag;
}

}  // namespace quillo::app

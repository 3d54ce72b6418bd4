/*
 * Implements the A/B morph controller and the two pure look functions that the button and the card
 * badge draw from. Button switches and toggles go through setMorphB. It records the side, signals
 * changed, tells the bridge the target, switches the settings that cannot glide when side B has
 * some, and starts the poll. The poll copies the engine's position until it comes within kArrived
 * of the target or kPollTicks ticks pass. The pedal path, expressionMorph, writes position and
 * side directly and does not touch the poll. Each button gesture maps onto these paths according
 * to whether the card's morph is momentary.
 */
#include "features/live_screen/live_morph_controller.h"

#include "engine_bridge/engine_bridge.h"
#include "features/rig/guitar_settings.h"
#include "shared/event_guard.h"

#include <cmath>

namespace quillo::app {

LiveMorphButtonLook liveMorphButtonLook(const std::optional<QuilloMorphSettings>& morph, bool morphB, double position)
{
    LiveMorphButtonLook look;
    look.hasMorph = morph.has_value();
    look.momentary = morph && morph->momentary;
    // Without a morph the ring stays empty even if a position is left over from an earlier card.
    look.progress = look.hasMorph ? position : 0.0;
    if (!look.hasMorph) {
        look.letter = QStringLiteral("+");
        look.toolTip = QStringLiteral("Configurar o MORPH deste preset");
        return look;
    }
    look.letter = morphB ? QStringLiteral("B") : QStringLiteral("A");
    look.letterInCardColor = morphB;
    // A momentary morph holds B only while pressed. A latching one toggles on each tap, and the
    // tooltip matches the mode.
    look.toolTip = look.momentary ? QStringLiteral("Segure: B   Solte: A") : QStringLiteral("Toque: A/B");
    return look;
}

LiveMorphBadgeLook liveMorphBadgeLook(bool isB, bool isCurrent)
{
    LiveMorphBadgeLook look;
    if (isCurrent) {
        // Only the current card lights a letter. Other cards with a morph keep highlighted empty
        // and a faint frame.
        look.highlighted = isB ? 'B' : 'A';
        look.goldFrame = true;
        look.toolTip = QStringLiteral("MORPH: toque no card para alternar A/B");
    } else {
        look.toolTip = QStringLiteral("Este preset tem MORPH (A/B)");
    }
    return look;
}

LiveMorphController::LiveMorphController(Hooks hooks, PeriodicTimerFactory timers, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_poll(timers ? timers() : makeQtPeriodicTimer())
{
}

// The poll's callback captures this, so it is stopped before the controller's members are torn
// down.
LiveMorphController::~LiveMorphController() { m_poll->stop(); }

LiveMorphButtonLook LiveMorphController::buttonLook() const
{
    return liveMorphButtonLook(m_hooks.currentMorph(), m_morphB, m_position);
}

void LiveMorphController::setMorphB(bool toB)
{
    const auto morph = m_hooks.currentMorph();
    if (!morph) return;
    QuilloEngineBridge& bridge = m_hooks.bridge();
    // m_morphB is set before startPoll because each poll tick reads its target from it.
    m_morphB = toB;
    emit changed();
    bridge.morphEvent(9, toB ? 1.0 : 0.0);
    const QuilloPresetValues& preset = m_hooks.currentPreset();
    // Discrete settings are switched only when side B differs in them. Going to B applies
    // morph->b, and going to A applies the preset itself.
    if (quilloMorphHasM2(preset, morph->b)) applyDiscrete(bridge, toB ? morph->b : preset);
    // Restarting the poll resets m_ticks, so every switch gets the full 451 ticks of 33 ms, about
    // 14.9 s, to settle.
    startPoll();
}

void LiveMorphController::toggleMorph()
{
    if (!hasMorph()) {
        openEditor();
        return;
    }
    setMorphB(!m_morphB);
}

void LiveMorphController::expressionMorph(double value)
{
    const auto morph = m_hooks.currentMorph();
    if (!morph || !m_hooks.isShown()) return;
    QuilloEngineBridge& bridge = m_hooks.bridge();
    bridge.morphEvent(10, value);
    // For example, 0.49 reads as side A and 0.5 as side B. Discrete settings are applied only when
    // the value crosses that line, not on every pedal message.
    const bool sideB = value >= 0.5;
    if (sideB != m_expressionSideB) {
        m_expressionSideB = sideB;
        const QuilloPresetValues& preset = m_hooks.currentPreset();
        if (quilloMorphHasM2(preset, morph->b)) applyDiscrete(bridge, sideB ? morph->b : preset);
    }
    m_position = value;
    // The button's side follows the pedal, so a poll still running from a button switch now aims
    // at the pedal's side.
    m_morphB = sideB;
    emit changed();
}

void LiveMorphController::applyDiscrete(QuilloEngineBridge& bridge, const QuilloPresetValues& values)
{
    applyQuilloMorphDiscrete(bridge, values);
    // A side without a guitar of its own plays the player's guitar.
    if (!values.guitarModel) m_hooks.guitar().applyTo(bridge);
    // The cabinet comes from the side's own cabinetIrId when it has one, otherwise from the
    // current preset.
    m_hooks.applyCabinetIr(bridge, values.cabinetIrId ? values : m_hooks.currentPreset());
}

void LiveMorphController::resetForCard()
{
    m_poll->stop();
    m_morphB = false;
    m_position = 0.0;
}

void LiveMorphController::takeBackSide(bool b)
{
    m_poll->stop();
    // Side B is kept only when the current card has a morph, and the position is set to the
    // resting value for that side (1.0 or 0.0).
    m_morphB = b && hasMorph();
    m_position = m_morphB ? 1.0 : 0.0;
}

void LiveMorphController::openEditor()
{
    if (m_hooks.openEditor) m_hooks.openEditor();
}

void LiveMorphController::startPoll()
{
    m_ticks = 0;
    m_poll->start(kPollMs, [this] {
        // A bridge gone under the poll ends it; the failure is shown once.
        if (!runGuarded("QUILLO MORPH:", [this] { pollTick(); })) m_poll->stop();
    });
}

void LiveMorphController::pollTick()
{
    ++m_ticks;
    if (!m_hooks.isShown()) {
        m_poll->stop();
        return;
    }
    m_position = m_hooks.bridge().morphPosition();
    emit changed();
    // The target is read at each tick: the pedal may have changed the side.
    const double d = m_position - (m_morphB ? 1.0 : 0.0);
    // For example, with target B and a read of 0.9995, d = -0.0005, which is under kArrived, so
    // the poll stops. The tick cap stops it as well if the engine never arrives.
    if (d == 0.0 || std::abs(d) < kArrived || m_ticks >= kPollTicks) m_poll->stop();
}

void LiveMorphController::buttonTap()
{
    const auto morph = m_hooks.currentMorph();
    // A momentary morph has already switched on press and release, so a tap adds nothing.
    if (morph && morph->momentary) return;
    toggleMorph();
}

void LiveMorphController::buttonPress()
{
    const auto morph = m_hooks.currentMorph();
    if (morph && morph->momentary) setMorphB(true);
}

void LiveMorphController::buttonRelease()
{
    const auto morph = m_hooks.currentMorph();
    if (morph && morph->momentary) setMorphB(false);
}

void LiveMorphController::buttonCancel() { buttonRelease(); }

bool LiveMorphController::buttonLongPress()
{
    // With a morph the long press does nothing and returns false, so the release that follows is
    // still a tap and toggles the side. Without a morph it opens the editor and returns true.
    if (hasMorph()) return false;
    openEditor();
    return true;
}

}  // namespace quillo::app

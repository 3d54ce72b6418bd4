/*
 * Turns key events and MIDI messages into live-screen actions on a LiveScreenController. Keys go
 * through onKey(), which lets a momentary morph act on both press and release; everything else
 * acts on press only. MIDI goes through onMidi(): the wah and expression pedals may consume a
 * message first, and otherwise quilloMidiAction() maps it to one action. Card stepping wraps by
 * index over the factory preset count, whereas program changes go through the screen's card order.
 */
#include "features/live_screen/live_input_dispatcher.h"

#include "engine_bridge/engine_bridge.h"
#include "features/controls/phaser_controller.h"
#include "features/controls/wah_expression_controller.h"
#include "features/live_screen/live_morph_controller.h"
#include "features/live_screen/live_screen_controller.h"
#include "features/presets/factory_presets.h"

namespace quillo::app {
namespace {

bool isMorphKey(int key) { return key == Qt::Key_M || key == Qt::Key_Space; }

// Checks the morph of the card shown now. Without a morph it counts as not momentary, so the key
// toggles instead.
bool currentMorphIsMomentary(const LiveScreenController& screen)
{
    const auto morph = screen.morphFor(screen.selectedIndex());
    return morph && morph->momentary;
}

}  // namespace

// Any key event marked auto-repeat is a repeat, even a release, so an X11 held key never reads as
// up.
std::optional<LiveKeyKind> liveKeyKind(QEvent::Type type, bool autoRepeat)
{
    if (type == QEvent::KeyPress) return autoRepeat ? LiveKeyKind::repeat : LiveKeyKind::down;
    if (type == QEvent::KeyRelease) return autoRepeat ? LiveKeyKind::repeat : LiveKeyKind::up;
    return std::nullopt;
}

bool isLiveScreenKey(int key)
{
    switch (key) {
    case Qt::Key_M:
    case Qt::Key_Space:
    case Qt::Key_L:
    case Qt::Key_PageDown:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_Left:
        return true;
    default:
        return false;
    }
}

// The extra + count keeps negative remainders in range. For example, selected 0, delta -1, count 8
// gives (-1 % 8 + 8) % 8 = 7. A count of 0 or less returns selected unchanged.
int liveSteppedCard(int selected, int delta, int count)
{
    if (count <= 0) return selected;
    return ((selected + delta) % count + count) % count;
}

LiveInputDispatcher::LiveInputDispatcher(LiveScreenController& screen, QObject* parent)
    : QObject(parent), m_screen(screen)
{
}

bool LiveInputDispatcher::onKey(LiveKeyKind kind, int key)
{
    LiveMorphController& morph = m_screen.morph();
    // On a momentary morph, press sets B and release returns to A. Repeats are claimed too, so
    // they never reach the rest of the application.
    if (isMorphKey(key) && currentMorphIsMomentary(m_screen)) {
        if (kind == LiveKeyKind::down) morph.setMorphB(true);
        else if (kind == LiveKeyKind::up) morph.setMorphB(false);
        return true;
    }
    // Releases and repeats of other keys go unhandled, so a held key does not step cards over and
    // over.
    if (kind != LiveKeyKind::down) return false;
    if (isMorphKey(key)) {
        morph.toggleMorph();
        return true;
    }
    switch (key) {
    case Qt::Key_L:
        m_screen.toggleCleanBypass();
        return true;
    case Qt::Key_PageDown:
    case Qt::Key_Right:
        stepCard(+1);
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_Left:
        stepCard(-1);
        return true;
    default:
        return false;
    }
}

void LiveInputDispatcher::stepCard(int delta)
{
    // Steps by index over the factory presets, not through the screen's card order.
    const int count = static_cast<int>(quilloFactoryPresets().size());
    m_screen.showCard(liveSteppedCard(m_screen.selectedIndex(), delta, count));
}

void LiveInputDispatcher::onMidi(const QuilloMidiMessage& message)
{
    // Messages arriving while the screen is hidden are dropped, and the pedals are not fed either.
    if (!m_screen.isShown()) return;
    // A message the pedal controller consumes goes no further.
    if (QuilloWahExpressionController* pedals = m_screen.wahExpression();
        pedals && pedals->feedMidi(message.status, message.data1, message.data2))
        return;
    const auto action = quilloMidiAction(message);
    if (!action) return;
    LiveMorphController& morph = m_screen.morph();
    switch (action->type) {
    case QuilloMidiActionType::selectCard: {
        const auto& order = m_screen.cardOrder();
        // action->card is a grid position, mapped through cardOrder(). Positions outside it are
        // ignored.
        if (action->card < 0 || action->card >= static_cast<int>(order.size())) return;
        const int card = order[static_cast<std::size_t>(action->card)];
        // Picking the card already shown flips A/B, but only when that card has a morph; otherwise
        // it is shown again.
        if (card == m_screen.selectedIndex() && m_screen.morphFor(card)) {
            morph.setMorphB(!morph.morphB());
            return;
        }
        m_screen.showCard(card);
        return;
    }
    case QuilloMidiActionType::expressionMorph:
        morph.expressionMorph(action->value);
        return;
    case QuilloMidiActionType::volumePedal:
        m_screen.bridge().setVolumePedal(action->value);
        return;
    case QuilloMidiActionType::morphPress:
        // A non-momentary morph toggles on press, so its release below does nothing.
        if (currentMorphIsMomentary(m_screen)) morph.setMorphB(true);
        else morph.toggleMorph();
        return;
    case QuilloMidiActionType::morphRelease:
        if (currentMorphIsMomentary(m_screen)) morph.setMorphB(false);
        return;
    case QuilloMidiActionType::cleanToggle:
        m_screen.toggleCleanBypass();
        return;
    case QuilloMidiActionType::phaserToggle:
        if (QuilloPhaserController* phaser = m_screen.phaser()) phaser->toggle();
        return;
    case QuilloMidiActionType::nextPreset:
        stepCard(+1);
        return;
    case QuilloMidiActionType::previousPreset:
        stepCard(-1);
        return;
    }
}

}  // namespace quillo::app

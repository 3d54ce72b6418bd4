/*
 * Applies each sheet gesture in three steps. It writes the value into the shared Rack80State,
 * sends it through the bridge that the getter returns at that moment, and calls changed().
 * changed() emits rebuild for the sheet and then runs the optional onChanged callback. Tap tempo
 * reads the injected clock, so tests can drive it.
 */
#include "features/live_screen/rack80/rack80_sheet_controller.h"

#include "design_system/number_format.h"
#include "engine_bridge/engine_bridge.h"
#include "features/presets/rack80_state.h"

#include <algorithm>

namespace quillo::app {

Rack80SheetController::Rack80SheetController(BridgeGetter bridge, std::function<void()> onChanged, TapClock clock,
                                             QObject* parent)
    : QObject(parent), m_bridge(std::move(bridge)), m_onChanged(std::move(onChanged)), m_clock(std::move(clock))
{
}

double Rack80SheetController::currentBpm() { return Rack80State::bpm; }

// rebuild is emitted before onChanged runs; an empty onChanged is simply skipped.
void Rack80SheetController::changed()
{
    emit rebuild();
    if (m_onChanged) m_onChanged();
}

void Rack80SheetController::setOn(bool on)
{
    Rack80State::on = on;
    QuilloEngineBridge& bridge = m_bridge();
    // The mute is sent only while the rack is on and muteQuilloFx is set, so turning the rack off
    // also lifts the mute. The stored choice is kept for the next time.
    bridge.rack80MuteQuilloFx(on && Rack80State::muteQuilloFx);
    bridge.rack80SetEnabled(on);
    changed();
}

void Rack80SheetController::setMute(bool mute)
{
    Rack80State::muteQuilloFx = mute;
    // While the rack is off, the choice is stored, but the bridge is told not to mute.
    m_bridge().rack80MuteQuilloFx(mute && Rack80State::on);
    changed();
}

void Rack80SheetController::setPreset(int index)
{
    Rack80State::preset = index;
    m_bridge().rack80Param(0, index);
    // Choosing a preset is wanting to hear it.
    if (!Rack80State::on) setOn(true);
    changed();
}

void Rack80SheetController::setMix(double mix)
{
    Rack80State::mix = mix;
    m_bridge().rack80Param(1, mix);
    changed();
}

void Rack80SheetController::setBpm(double bpm)
{
    // The value is clamped to the rack's range and then rounded to a whole BPM, so 119.5 becomes
    // 120.
    Rack80State::bpm = roundHalfAwayFromZero(std::clamp(bpm, Rack80State::kMinBpm, Rack80State::kMaxBpm));
    m_bridge().rack80Param(2, Rack80State::bpm);
    changed();
}

void Rack80SheetController::setGlide(bool glide)
{
    Rack80State::glide = glide;
    m_bridge().rack80Param(3, glide ? 1.0 : 0.0);
    changed();
}

void Rack80SheetController::tap()
{
    // A tempo comes back only once the stored taps allow one. Otherwise the sheet is just redrawn,
    // and neither the bridge nor onChanged hears of it.
    const auto bpm = TapTempo::tap(Rack80State::taps, m_clock());
    if (bpm)
        setBpm(*bpm);
    else
        emit rebuild();
}

// Clearing is a one-off command: nothing is stored in Rack80State and changed() is not called.
void Rack80SheetController::clearRepeats() { m_bridge().rack80Param(4, 1.0); }

}  // namespace quillo::app

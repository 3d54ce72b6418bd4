/*
 * Carries out the routing the header describes. route() records each normalized pedal value, works
 * out the pedal's role through roleOf and resets per-pedal state when the role changed; apply()
 * then sends the value to the matching output. setPreset, toggleWah and onWahStateChanged
 * recompute roles without any pedal movement. m_pedals holds each pedal's last value, role,
 * takeover point, last sent parameter and last raw reading. m_autoOffSince holds the time an
 * auto-engaged wah fell below the off threshold, until tick() or the next movement decides.
 */
#include "features/controls/expression_router.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quillo::app {

QuilloExpressionRouter::QuilloExpressionRouter(QuilloExpressionOutputs& outputs, Clock clock)
    : m_outputs(outputs), m_clock(std::move(clock))
{
    // An empty clock is replaced by the steady clock in microseconds, so m_clock can always be
    // called afterwards.
    if (!m_clock) {
        m_clock = [] {
            return std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
}

// The index must be 0 or 1 because it indexes the preset directly. smart and wahOrVolume read live
// output state, so the same preset can give different roles from one call to the next.
QuilloExpRole QuilloExpressionRouter::roleOf(int pedal) const
{
    switch (m_preset.pedals[static_cast<std::size_t>(pedal)].target) {
    case QuilloExpTarget::none: return QuilloExpRole::none;
    case QuilloExpTarget::smart:
        if (m_outputs.wahOn()) return QuilloExpRole::wah;
        return m_outputs.hasMorph() ? QuilloExpRole::morph : QuilloExpRole::volume;
    case QuilloExpTarget::wahOrVolume: return m_outputs.wahOn() ? QuilloExpRole::wah : QuilloExpRole::volume;
    case QuilloExpTarget::wah: return QuilloExpRole::wah;
    case QuilloExpTarget::volume: return QuilloExpRole::volume;
    case QuilloExpTarget::morph: return QuilloExpRole::morph;
    default: return QuilloExpRole::param;
    }
}

void QuilloExpressionRouter::apply(std::size_t i, double x)
{
    Pedal& p = m_pedals[i];
    const QuilloExpAssign& assign = m_preset.pedals[i];
    switch (p.role) {
    case QuilloExpRole::none: return;
    case QuilloExpRole::wah:
        m_outputs.wahPosition(x);
        if (assign.target == QuilloExpTarget::wah && m_autoEngage) autoEngage(x);
        return;
    case QuilloExpRole::volume:
        if (!p.volumeEngaged) {
            // For example, with takeoverFrom at 0.70, a value of 0.72 is held back, while 0.74
            // engages the volume and is sent.
            if (std::abs(x - p.takeoverFrom) < kTakeover) return;
            p.volumeEngaged = true;
        }
        m_outputs.volume(x);
        return;
    case QuilloExpRole::morph: m_outputs.morph(x); return;
    case QuilloExpRole::param: {
        // For example, min 20, max 80 and x 0.5 give (20 + 60 * 0.5) / 100 = 0.5; with min 80 and
        // max 20 the sweep runs downward.
        const double v = (assign.min + (assign.max - assign.min) * x) / 100.0;
        // Heel and toe always land exactly, however small the last step.
        const bool atEnd = x <= 0.0 || x >= 1.0;
        // For example, with 0.999 last sent and x = 1.0 over 0..100, the step of 0.001 is below
        // kParamStep but the pedal is at the toe, so 1.0 is sent. A lastParam of -1 lets any first
        // value through.
        if (std::abs(v - p.lastParam) < kParamStep && !(atEnd && v != p.lastParam)) return;
        p.lastParam = v;
        m_outputs.param(assign.target, std::clamp(v, 0.0, 1.0));
        return;
    }
    }
}

void QuilloExpressionRouter::route(std::size_t i, double x)
{
    Pedal& p = m_pedals[i];
    // The previous value is read before it is overwritten, because takeover starts from where the
    // pedal stood before this movement.
    const std::optional<double> previous = p.lastValue;
    p.lastValue = x;
    const QuilloExpRole role = roleOf(static_cast<int>(i));
    if (role != p.role) {
        p.role = role;
        // Only a pedal that reaches the volume role through smart or wahOrVolume, and already has
        // a position, waits for takeover; a plain volume target or a first reading engages at
        // once.
        if (role == QuilloExpRole::volume && m_preset.pedals[i].target != QuilloExpTarget::volume && previous) {
            p.volumeEngaged = false;
            p.takeoverFrom = *previous;
        } else {
            p.volumeEngaged = true;
        }
        p.lastParam = -1.0;
    }
    apply(i, x);
}

void QuilloExpressionRouter::feedPad(int padId, const std::array<double, 6>& axes, std::uint32_t buttons)
{
    for (std::size_t i = 0; i < 2; ++i) {
        const QuilloExpSource& source = m_rig.pedals[i];
        if (source.kind != QuilloExpSourceKind::gamePad || source.padId != padId) continue;
        // An axis index outside the six reported axes is skipped.
        if (source.axis < 0 || static_cast<std::size_t>(source.axis) >= axes.size()) continue;
        const double raw = axes[static_cast<std::size_t>(source.axis)];
        Pedal& p = m_pedals[i];
        // The dead band scales with the calibration: a span of 65535 ignores changes of up to
        // about 65.5 raw units. The first reading always passes because lastRaw is still empty.
        if (p.lastRaw && std::abs(raw - *p.lastRaw) <= std::abs(source.rawMax - source.rawMin) * kAxisJitter) continue;
        p.lastRaw = raw;
        route(i, source.normalize(raw));
    }
    // Button state is kept only for pads 0..15, the size of m_lastButtons; other ids still move
    // pedals above but never toggle the switch.
    if (padId < 0 || padId >= static_cast<int>(m_lastButtons.size())) return;
    const std::uint32_t previous = m_lastButtons[static_cast<std::size_t>(padId)];
    m_lastButtons[static_cast<std::size_t>(padId)] = buttons;
    const QuilloExpSwitch& wahSwitch = m_rig.wahSwitch;
    if (wahSwitch.kind == QuilloExpSourceKind::gamePad && wahSwitch.padId == padId) {
        const std::uint32_t bit = 1u << wahSwitch.button;
        if ((buttons & bit) != 0 && (previous & bit) == 0) toggleWah();  // the press edge only
    }
}

bool QuilloExpressionRouter::feedMidi(int status, int cc, int value)
{
    if ((status & 0xF0) != 0xB0) return false;
    // For example, status 0xB2 is channel 3, which matches the source's 1..16 numbering where 0
    // means any channel.
    const int channel = (status & 0x0F) + 1;
    bool consumed = false;
    for (std::size_t i = 0; i < 2; ++i) {
        const QuilloExpSource& source = m_rig.pedals[i];
        if (source.kind != QuilloExpSourceKind::midiCc || source.cc != cc) continue;
        if (source.channel != 0 && source.channel != channel) continue;
        // Control changes skip the jitter filter used for pads; lastRaw is only recorded.
        m_pedals[i].lastRaw = value;
        route(i, source.normalize(value));
        consumed = true;
    }
    // The switch is checked even when a pedal took the same controller number, so one controller
    // can move a pedal and toggle the wah. The switch has no channel filter, and values above 63
    // count as a press.
    if (m_rig.wahSwitch.kind == QuilloExpSourceKind::midiCc && m_rig.wahSwitch.cc == cc) {
        if (value > 63) toggleWah();
        return true;  // a release is the switch's too
    }
    return consumed;
}

void QuilloExpressionRouter::toggleWah()
{
    // A pending auto-off is cancelled first, so a timer started before the toggle cannot undo it.
    m_autoOffSince.reset();
    m_outputs.setWahOn(!m_outputs.wahOn());
    onWahStateChanged();
}

// Unlike route, a pedal that becomes the volume here waits for takeover whatever its target, as
// long as it has a position; a pedal that becomes the wah sends its last position at once.
void QuilloExpressionRouter::onWahStateChanged()
{
    for (std::size_t i = 0; i < 2; ++i) {
        Pedal& p = m_pedals[i];
        const QuilloExpRole role = roleOf(static_cast<int>(i));
        if (role == p.role) continue;
        p.role = role;
        p.lastParam = -1.0;
        if (role == QuilloExpRole::volume) {
            p.volumeEngaged = !p.lastValue.has_value();
            p.takeoverFrom = p.lastValue.value_or(0.0);
        }
        if (role == QuilloExpRole::wah && p.lastValue) m_outputs.wahPosition(*p.lastValue);
    }
}

void QuilloExpressionRouter::setPreset(const QuilloExpPreset& preset, bool autoEngage)
{
    m_preset = preset;
    m_autoEngage = autoEngage;
    m_autoOffSince.reset();
    for (std::size_t i = 0; i < 2; ++i) {
        Pedal& p = m_pedals[i];
        p.role = roleOf(static_cast<int>(i));
        p.lastParam = -1.0;
        const QuilloExpTarget target = m_preset.pedals[i].target;
        // Pedals outside the volume role, and those targeting volume directly, are engaged at once
        // and re-sent if they have a position. For the wah role the position goes straight to
        // wahPosition instead of apply, so auto-engage is not consulted during a preset change.
        if (p.role != QuilloExpRole::volume || target == QuilloExpTarget::volume) {
            p.volumeEngaged = true;
            if (!p.lastValue) continue;
            if (p.role == QuilloExpRole::wah)
                m_outputs.wahPosition(*p.lastValue);
            else
                apply(i, *p.lastValue);  // the new targets take the pedal's position at once
        } else {
            // A smart or wah-or-volume pedal that is now the volume waits for a takeover.
            p.volumeEngaged = !p.lastValue.has_value();
            p.takeoverFrom = p.lastValue.value_or(0.0);
        }
    }
}

// While the wah is on, a position below kAutoOffBelow starts the timer (or keeps one already
// running) and any higher position cancels it. While the wah is off, a position above kAutoOnAbove
// turns it on. Between 0.03 and 0.08 with the wah off, nothing happens.
void QuilloExpressionRouter::autoEngage(double x)
{
    if (m_outputs.wahOn()) {
        if (x >= kAutoOffBelow) {
            m_autoOffSince.reset();
            return;
        }
        if (!m_autoOffSince) m_autoOffSince = m_clock();
        tick();
        return;
    }
    m_autoOffSince.reset();
    if (x > kAutoOnAbove) m_outputs.setWahOn(true);
}

void QuilloExpressionRouter::tick()
{
    // For example, with the timer started at 1,000,000 microseconds, a tick at 1,350,000 does
    // nothing and a tick at 1,400,000 or later turns the wah off. If the wah was already turned
    // off some other way, the timer is simply cleared.
    if (!m_autoOffSince) return;
    if (!m_outputs.wahOn()) {
        m_autoOffSince.reset();
        return;
    }
    if (m_clock() - *m_autoOffSince >= kAutoOffMicros) {
        m_autoOffSince.reset();
        m_outputs.setWahOn(false);
    }
}

}  // namespace quillo::app

#pragma once
// QuilloExpressionRouter: for every movement of one of the two expression
// pedals, decides what it controls now (the wah's sweep, the volume, the
// morph, or one effect parameter) and sends it there; turns the wah on and
// off from the wah switch and, when the preset asks, from the pedal itself.
//
// A pedal whose role changes never jumps: one that becomes the wah hands its
// position over at once; one that becomes the volume pedal waits until it is
// moved by 3 % (takeover). Outputs are thinned so a resting or noisy pedal
// does not fill the engine's parameter ring: game-controller axes ignore
// changes of up to 0.1 % of their calibrated span, and parameter targets are
// sent only on a change of 0.002 or more, except that a pedal reaching its
// heel or toe always sends the end value.
//
// UI thread only.
#include "features/controls/expression_rig.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace quillo::app {

// What the router drives; the wah and expression controller.
class QuilloExpressionOutputs {
public:
    virtual ~QuilloExpressionOutputs() = default;
    virtual bool wahOn() const = 0;
    virtual bool hasMorph() const = 0;
    virtual void wahPosition(double x) = 0;
    virtual void volume(double x) = 0;
    virtual void morph(double x) = 0;
    virtual void param(QuilloExpTarget target, double x) = 0;  // x 0..1
    virtual void setWahOn(bool on) = 0;
};

class QuilloExpressionRouter {
public:
    using Clock = std::function<std::int64_t()>;  // monotonic microseconds
    static constexpr std::int64_t kAutoOffMicros = 400'000;
    static constexpr double kAutoOnAbove = 0.08;
    static constexpr double kAutoOffBelow = 0.03;
    static constexpr double kTakeover = 0.03;
    static constexpr double kParamStep = 0.002;
    static constexpr double kAxisJitter = 0.001;  // of the calibrated span

    // `clock` defaults to the steady clock.
    explicit QuilloExpressionRouter(QuilloExpressionOutputs& outputs, Clock clock = {});

    const QuilloExpRig& rig() const { return m_rig; }
    void setRig(const QuilloExpRig& rig) { m_rig = rig; }
    const QuilloExpPreset& preset() const { return m_preset; }

    QuilloExpRole roleOf(int pedal) const;

    // Every applied preset: its pedals pick up where the pedals stand now.
    void setPreset(const QuilloExpPreset& preset, bool autoEngage);
    // One game-controller reading (raw axes X..V, button mask).
    void feedPad(int padId, const std::array<double, 6>& axes, std::uint32_t buttons);
    // One MIDI message; true when a pedal or the wah switch took it.
    bool feedMidi(int status, int cc, int value);

    void toggleWah();
    void onWahStateChanged();
    // Every 50 ms: the auto-engaged wah goes off after 400 ms below 3 %.
    void tick();

private:
    struct Pedal {
        std::optional<double> lastValue;
        QuilloExpRole role = QuilloExpRole::none;
        bool volumeEngaged = true;
        double takeoverFrom = 0.0;
        double lastParam = -1.0;  // -1 lets the next value out
        std::optional<double> lastRaw;
    };

    void route(std::size_t i, double x);
    void apply(std::size_t i, double x);
    void autoEngage(double x);

    QuilloExpressionOutputs& m_outputs;
    Clock m_clock;
    QuilloExpRig m_rig;
    QuilloExpPreset m_preset;
    bool m_autoEngage = false;
    std::array<Pedal, 2> m_pedals;
    std::optional<std::int64_t> m_autoOffSince;
    std::array<std::uint32_t, 16> m_lastButtons{};
};

}  // namespace quillo::app

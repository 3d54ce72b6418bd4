#pragma once
// QuilloWahExpressionController: the live screen's one owner of the wah state
// and the expression pedals. It holds the current preset's wah settings and
// pedal assignments, owns the expression router, feeds it game-controller
// readings and MIDI control changes (before the MIDI action map sees them),
// and turns its decisions into engine messages: the wah's position and on/off
// state, the volume pedal, the morph (through the live screen) and six effect
// parameters. Wah changes are written back into the current card.
//
// UI thread only.
#include "features/controls/expression_router.h"
#include "features/presets/wah_settings.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace quillo::app {

class PreferencesStore;
class QuilloEngineBridge;
class QuilloGamePedalInput;
class QuilloPresetValues;

class QuilloWahExpressionController : public QObject, private QuilloExpressionOutputs {
    Q_OBJECT
public:
    static constexpr const char* kRigKey = "quillo_expression_rig_v1";
    static constexpr int kTickMs = 50;

    // What the live screen gives, each read at the moment of use.
    struct Hooks {
        std::function<QuilloEngineBridge&()> bridge;
        std::function<const QuilloPresetValues&()> values;  // the current card
        std::function<bool()> hasMorph;                      // the current card has a morph
        std::function<void(double)> onMorph;                 // the expression morph, 0..1
        // Store these two sub-documents ("wah", "expression") into the current card.
        std::function<void(const QuilloJson& wah, const QuilloJson& expression)> onCardChanged;
    };

    // `preferences` and `pads` default to the program's; `clock` to the steady clock.
    explicit QuilloWahExpressionController(Hooks hooks, PreferencesStore* preferences = nullptr,
                                           QuilloGamePedalInput* pads = nullptr,
                                           QuilloExpressionRouter::Clock clock = {}, QObject* parent = nullptr);
    ~QuilloWahExpressionController() override;

    // Reads the stored rig (one line and the default rig when it is unreadable),
    // starts the game-controller input and the 50 ms tick. Once only.
    void start();
    // The preset values' wah-and-expression hook: takes the preset's wah and
    // pedals; pedal targets may be sent at once, the wah itself is not resent.
    void onPresetApplied(const std::optional<QuilloJson>& wahJson, const std::optional<QuilloJson>& expressionJson);
    // After the audio started: the wah's parameters, its position, its state.
    void reapply(QuilloEngineBridge& bridge);

    // The outputs the router uses, also for the live screen.
    void param(QuilloExpTarget target, double x) override;
    void volume(double x) override;
    void morph(double x) override;
    void wahPosition(double x) override;
    // Idempotent: the same state sends nothing.
    void setWahOn(bool on) override;
    bool hasMorph() const override;

    void feedPad(int padId, const std::array<double, 6>& axes, std::uint32_t buttons);
    // True when a pedal or the wah switch took the message.
    bool feedMidi(int status, int data1, int data2);

    // Stops the readings and the tick and lets go of the listeners; the inputs keep running.
    void dispose();

    const QuilloWahSettings& wah() const { return m_wah; }
    const QuilloExpPreset& expression() const { return m_expression; }
    double currentWahPosition() const { return m_currentWahPosition; }
    QuilloExpressionRouter& router() { return m_router; }

signals:
    // After start, each applied preset and each change of the wah's on/off state.
    void changed();

private:
    bool wahOn() const override { return m_wah.on; }

    Hooks m_hooks;
    PreferencesStore& m_preferences;
    QuilloGamePedalInput& m_pads;
    QuilloExpressionRouter m_router;
    QuilloWahSettings m_wah;
    QuilloExpPreset m_expression;
    double m_currentWahPosition = 0.5;
    QMetaObject::Connection m_readings;
    QTimer m_tick;
    bool m_started = false;
};

}  // namespace quillo::app

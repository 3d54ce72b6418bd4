#pragma once
// LiveMorphController: the A/B morph of the live screen's current card. It
// switches the side the engine glides to and follows the glide with a 33 ms
// poll of the engine's position (at most 451 ticks, about 15 s), follows an
// expression pedal directly, switches at once the settings the engine cannot
// glide (models, cabinet, guitar) when the side changes, and turns the MORPH
// button's gestures into switches or the morph editor.
//
// It reads the current card through hooks at each use, so a card applied
// meanwhile is the one it acts on. UI thread only.
#include "features/presets/morph.h"
#include "shared/periodic_timer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillo::app {

class QuilloEngineBridge;
struct QuilloGuitarSettings;

// What the MORPH button shows.
struct LiveMorphButtonLook {
    bool hasMorph = false;
    bool momentary = false;
    double progress = 0.0;  // the ring, 0..1
    QString letter;         // "+", "A" or "B"
    bool letterInCardColor = false;  // "B" in the card's colour, the rest in white
    QString toolTip;
    bool operator==(const LiveMorphButtonLook&) const = default;
};
LiveMorphButtonLook liveMorphButtonLook(const std::optional<QuilloMorphSettings>& morph, bool morphB, double position);

// The A/B badge of a card that has a morph.
struct LiveMorphBadgeLook {
    std::optional<char> highlighted;  // 'A' or 'B' on the current card
    bool goldFrame = false;           // faint otherwise
    QString toolTip;
    bool operator==(const LiveMorphBadgeLook&) const = default;
};
LiveMorphBadgeLook liveMorphBadgeLook(bool isB, bool isCurrent);

class LiveMorphController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 33;
    static constexpr int kPollTicks = 451;
    static constexpr double kArrived = 0.001;

    struct Hooks {
        std::function<QuilloEngineBridge&()> bridge;
        std::function<std::optional<QuilloMorphSettings>()> currentMorph;
        std::function<QuilloPresetValues&()> currentPreset;
        std::function<const QuilloGuitarSettings&()> guitar;
        // The cabinet response of `values` (their own, else the saved selection), not persisted.
        std::function<void(QuilloEngineBridge&, const QuilloPresetValues&)> applyCabinetIr;
        std::function<void()> openEditor;
        std::function<bool()> isShown;
    };

    // `timers` makes the poll's timer; a QTimer by default.
    explicit LiveMorphController(Hooks hooks, PeriodicTimerFactory timers = {}, QObject* parent = nullptr);
    ~LiveMorphController() override;

    bool morphB() const { return m_morphB; }
    double position() const { return m_position; }
    bool expressionSideB() const { return m_expressionSideB; }
    bool isPolling() const { return m_poll->isActive(); }
    int pollTicks() const { return m_ticks; }
    bool hasMorph() const { return m_hooks.currentMorph().has_value(); }
    LiveMorphButtonLook buttonLook() const;

    // Switches the current card to B (true) or A; nothing without a morph.
    void setMorphB(bool toB);
    // The other side, or the morph editor when the card has no morph.
    void toggleMorph();
    // The pedal's morph, 0..1; exactly 0.5 is side B. Nothing without a morph
    // or once the screen has gone. Leaves the poll alone.
    void expressionMorph(double value);
    // Switches the settings that cannot glide to those of `values`.
    void applyDiscrete(QuilloEngineBridge& bridge, const QuilloPresetValues& values);
    // A card was applied: side A, position 0, no poll. The pedal's side stays.
    void resetForCard();
    // A new screen over an engine that already stands on side `b`: the side
    // at rest, nothing sent.
    void takeBackSide(bool b);
    void openEditor();

    // The MORPH button's gestures. A long press returns whether it acted (then
    // the release that follows is no tap).
    void buttonTap();
    void buttonPress();
    void buttonRelease();
    void buttonCancel();
    bool buttonLongPress();

signals:
    void changed();

private:
    void startPoll();
    void pollTick();

    Hooks m_hooks;
    std::unique_ptr<PeriodicTimer> m_poll;
    bool m_morphB = false;
    double m_position = 0.0;
    bool m_expressionSideB = false;
    int m_ticks = 0;
};

}  // namespace quillo::app

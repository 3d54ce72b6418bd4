#pragma once
// What the RACK 80 sheet does, without widgets: every control changes the
// shared Rack80State at once and sends it to the engine through the bridge
// that is current at that moment (read through the getter at each call). After
// a change the sheet redraws (rebuild) and the opener hears of it (the change
// callback, which stores the rack into the current card's preset).
//
// A bridge that has been disposed throws from the call: the field already
// changed keeps its new value and the change is not announced.
#include "features/live_screen/rack80/tap_tempo.h"

#include <QObject>

#include <functional>

namespace quillo::app {

class QuilloEngineBridge;

class Rack80SheetController : public QObject {
    Q_OBJECT
public:
    using BridgeGetter = std::function<QuilloEngineBridge&()>;

    Rack80SheetController(BridgeGetter bridge, std::function<void()> onChanged, TapClock clock = systemTapClock,
                          QObject* parent = nullptr);

    void setOn(bool on);
    void setMute(bool mute);
    void setPreset(int index);
    void setMix(double mix);
    // Limited to 40..400 and rounded to a whole number (halves away from zero).
    void setBpm(double bpm);
    void stepBpm(int delta) { setBpm(currentBpm() + delta); }
    void setGlide(bool glide);
    void tap();
    // Drops the repeats still sounding; changes nothing stored.
    void clearRepeats();

    static double currentBpm();

signals:
    void rebuild();

private:
    void changed();

    BridgeGetter m_bridge;
    std::function<void()> m_onChanged;
    TapClock m_clock;
};

}  // namespace quillo::app

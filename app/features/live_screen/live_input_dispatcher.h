#pragma once
// LiveInputDispatcher: what the live screen does with a key from a pedal board
// or the keyboard, and with a MIDI message from a foot controller.
//
// Keys: M or Space switch the morph (held for B on a momentary morph), L
// switches LIMPO, Page Down / right arrow and Page Up / left arrow step through
// the cards by index, wrapping. Only a key down acts, so a held key does not
// repeat. MIDI: the wah and expression pedals see every message first; program
// change 1-8 picks the card at that grid position, control changes 80-85 press
// the morph, LIMPO, next/previous, wah and phaser; any channel.
//
// UI thread only.
#include "features/controls/midi_message.h"

#include <QEvent>
#include <QObject>

#include <optional>

namespace quillo::app {

class LiveScreenController;

enum class LiveKeyKind { down, up, repeat };

// The kind of a Qt key event, or nothing for an event that is not a key press
// or release. X11 sends a held key as repeated release-press pairs, all marked
// auto-repeat: those releases are repeats, not the key going up.
std::optional<LiveKeyKind> liveKeyKind(QEvent::Type type, bool autoRepeat);

// True for the keys the screen acts on (Qt::Key values).
bool isLiveScreenKey(int key);

// Card `selected` stepped by `delta` among `count` cards, wrapping both ways.
int liveSteppedCard(int selected, int delta, int count);

class LiveInputDispatcher : public QObject {
    Q_OBJECT
public:
    explicit LiveInputDispatcher(LiveScreenController& screen, QObject* parent = nullptr);

    // True when the screen handled the key; false sends it on to the rest of
    // the application.
    bool onKey(LiveKeyKind kind, int key);
    void onMidi(const QuilloMidiMessage& message);

private:
    void stepCard(int delta);

    LiveScreenController& m_screen;
};

}  // namespace quillo::app

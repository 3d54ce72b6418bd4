#pragma once
// What the MIDI input needs of the system: a client of its own, the list of
// inputs it can listen to, and subscribing to or leaving one. The ALSA
// sequencer serves the program; tests use a fake.
#include <QString>

#include <functional>
#include <vector>

namespace quillo::app {

struct MidiPortInfo {
    QString address;  // tells two inputs apart, even of the same name ("20:0" on ALSA)
    QString name;     // what the player sees; may be empty
};

class MidiBackend {
public:
    struct Listener {
        // A channel message as it arrived, possibly on another thread.
        std::function<void(int status, int data1, int data2)> message;
        // An input appeared or vanished (`goneAddress` empty when one appeared), possibly on another thread.
        std::function<void(const QString& goneAddress)> portsChanged;
    };

    virtual ~MidiBackend() = default;

    // Opens the system's MIDI service and starts delivering to `listener`.
    // Empty on success, else the reason.
    virtual QString open(Listener listener) = 0;
    // Every input other programs and devices offer, in the system's order.
    virtual std::vector<MidiPortInfo> listInputs() = 0;
    // Starts listening to one input: 0 on success, else the system's error number.
    virtual int connectInput(const MidiPortInfo& port) = 0;
    virtual void disconnectInput(const MidiPortInfo& port) = 0;
    // Stops delivering; the listener is never called after this returns.
    virtual void close() = 0;
};

}  // namespace quillo::app

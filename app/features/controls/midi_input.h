#pragma once
// QuilloMidiInput: listens to every MIDI input of the computer, follows inputs
// as they come and go (a rescan every 2 s, and at once when the system
// announces a change), and hands each channel message to the UI thread in
// arrival order.
//
// Inputs are told apart by their address, so two devices of the same name both
// work. A rescan opens only what is new and closes only what vanished: an input
// that cannot be opened is retried every 2 s without disturbing the others.
//
// UI thread only; the backend may deliver on a thread of its own.
#include "features/controls/midi_backend.h"
#include "features/controls/midi_message.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillo::app {

class QuilloMidiInput : public QObject {
    Q_OBJECT
public:
    static constexpr int kRescanMs = 2000;

    explicit QuilloMidiInput(std::unique_ptr<MidiBackend> backend, QObject* parent = nullptr);
    ~QuilloMidiInput() override;

    // The program's input over the ALSA sequencer, created on first use; it is
    // shut down when the application object goes.
    static QuilloMidiInput& instance();

    // Opens the MIDI service, the inputs, and starts the rescans. Once it has
    // succeeded later calls do nothing; after a failure (one line) a later call tries again.
    void start();
    bool isStarted() const { return m_started; }

    // Names of the inputs open now, in the order they were opened.
    const QStringList& openInputs() const { return m_openNames; }
    std::optional<QuilloMidiMessage> lastMessage() const { return m_lastMessage; }

    // Brings the open inputs in line with the system's list (the 2 s timer calls it).
    void rescan();
    // Stops delivery and leaves every input; used when the program ends.
    void shutdown();

signals:
    void openInputsChanged(const QStringList& names);
    // One accepted message; lastMessage() already holds it.
    void messageReceived(const QuilloMidiMessage& message);

private:
    struct OpenInput {
        MidiPortInfo port;
        QString name;
    };

    void receive(int status, int data1, int data2);
    void forget(const QString& address);
    void publishOpenInputs();

    std::unique_ptr<MidiBackend> m_backend;
    bool m_started = false;
    std::vector<OpenInput> m_open;  // in opening order
    QStringList m_openNames;
    bool m_listChanged = false;  // an input vanished since the list was last printed
    std::optional<QuilloMidiMessage> m_lastMessage;
    QTimer m_rescanTimer;
};

}  // namespace quillo::app

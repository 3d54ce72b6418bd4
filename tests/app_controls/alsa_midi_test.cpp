// The MIDI input on the machine's real ALSA sequencer: a sending client made
// by the test is found, subscribed, and its messages reach the action map in
// order. Skipped where the machine has no sequencer device.
#include "features/controls/alsa_midi_backend.h"
#include "features/controls/midi_input.h"
#include "qt/debug_lines.h"
#include "qt/wait_until.h"

#include <QCoreApplication>

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

namespace quillo::app {
namespace {

using test::waitUntil;

// Owns an output-only ALSA sequencer handle that the test uses as a MIDI source. A failed open
// leaves the handle null, which ok() reports, and the other members assume ok() was checked first.
class SendingClient {
public:
    SendingClient()
    {
        // A negative return means the open failed, so the handle is reset to null. That way ok()
        // and the destructor see a single failure state whatever the library left in it.
        if (snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) m_seq = nullptr;
        if (m_seq == nullptr) return;
        snd_seq_set_client_name(m_seq, "QUILLO teste");
    }
    ~SendingClient()
    {
        if (m_seq != nullptr) snd_seq_close(m_seq);
    }
    bool ok() const { return m_seq != nullptr; }
    // The read and subscribe-read capabilities let another client, here the input under test,
    // subscribe to this port and receive from it. Returns the port number, or a negative value on
    // failure, which the test asserts against.
    int addPort(const char* name)
    {
        return snd_seq_create_simple_port(m_seq, name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    void removePort(int port) { snd_seq_delete_simple_port(m_seq, port); }
    // Sets the source and the delivery mode, then lets the caller write the event type and data.
    // The event is output direct, bypassing the output buffer, so no drain call is needed after
    // each send.
    void send(int port, const std::function<void(snd_seq_event_t&)>& fill)
    {
        snd_seq_event_t event;
        // Zeroing first means flags and data fields that the fill function leaves alone hold no
        // stale stack bytes.
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, port);
        // Addresses the event to every subscriber of the source port, so the sender never needs
        // the input's client number.
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        fill(event);
        snd_seq_event_output_direct(m_seq, &event);
    }

private:
    snd_seq_t* m_seq = nullptr;
};

// Five sends produce five messages but only four actions. The note-on at 80 has no action, while
// CC 11 value 64 becomes expressionMorph 64/127, CC 81 value 127 on channel 2 becomes cleanToggle,
// and CC 80 value 0 becomes morphRelease.
TEST(AlsaMidiInput, MessagesFromASequencerClientReachTheActionMapInOrder)
{
    // Both the sending client and the backend open the sequencer, so the test needs read and write
    // access, not just the device's presence.
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no ALSA sequencer device (/dev/snd/seq) on this machine";
    SendingClient sender;
    ASSERT_TRUE(sender.ok());
    const int first = sender.addPort("QUILLO teste A");
    ASSERT_GE(first, 0);

    QuilloMidiInput input(makeAlsaMidiBackend());
    std::vector<QuilloMidiAction> actions;
    int messages = 0;
    // Every message is counted, but an action is kept only where the map returns one. This is why
    // the wait below is on the message count.
    QObject::connect(&input, &QuilloMidiInput::messageReceived, [&](const QuilloMidiMessage& m) {
        ++messages;
        if (auto action = quilloMidiAction(m)) actions.push_back(*action);
    });
    input.start();
    ASSERT_TRUE(input.isStarted());
    EXPECT_TRUE(input.openInputs().contains("QUILLO teste A")) << input.openInputs().join(", ").toStdString();

    sender.send(first, [](snd_seq_event_t& e) { snd_seq_ev_set_pgmchange(&e, 4, 9); });
    sender.send(first, [](snd_seq_event_t& e) { snd_seq_ev_set_controller(&e, 0, 11, 64); });
    sender.send(first, [](snd_seq_event_t& e) { snd_seq_ev_set_noteon(&e, 0, 60, 100); });
    sender.send(first, [](snd_seq_event_t& e) { snd_seq_ev_set_controller(&e, 2, 81, 127); });
    sender.send(first, [](snd_seq_event_t& e) { snd_seq_ev_set_controller(&e, 0, 80, 0); });
    // Waits on arrivals rather than on actions, so a message that maps to nothing still shows that
    // it was delivered.
    ASSERT_TRUE(waitUntil([&] { return messages == 5; }, 2000)) << messages << " messages arrived";
    const std::vector<QuilloMidiAction> expected{{QuilloMidiActionType::selectCard, 1, 0.0},
                                                 {QuilloMidiActionType::expressionMorph, 0, 64.0 / 127.0},
                                                 {QuilloMidiActionType::cleanToggle, 0, 0.0},
                                                 {QuilloMidiActionType::morphRelease, 0, 0.0}};
    EXPECT_EQ(actions, expected);

    // A port that appears is opened, and one that goes is dropped, within the rescan period.
    const int second = sender.addPort("QUILLO teste B");
    EXPECT_TRUE(waitUntil([&] { return input.openInputs().contains("QUILLO teste B"); }, 2500));
    // Only the port goes and the client stays open, so the check is that the input drops a
    // vanished port, not a vanished client.
    sender.removePort(first);
    EXPECT_TRUE(waitUntil([&] { return !input.openInputs().contains("QUILLO teste A"); }, 2500));
    // The sixth message comes from the newly found port after the first is gone, which shows that
    // the rescan also subscribed it.
    sender.send(second, [](snd_seq_event_t& e) { snd_seq_ev_set_pgmchange(&e, 0, 2); });
    EXPECT_TRUE(waitUntil([&] { return messages == 6; }, 2000));
    // Shut down explicitly while the sending client is still open.
    input.shutdown();
}

// The complement of the test above: it runs only on machines without the device.
TEST(AlsaMidiInput, WithoutASequencerOnlyMidiIsLostWithOneLine)
{
    // The check is for existence alone, unlike the read-write check above, so a machine whose
    // device exists but is not accessible runs neither test.
    if (::access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
    test::DebugLines lines;
    QuilloMidiInput input(makeAlsaMidiBackend());
    input.start();
    EXPECT_FALSE(input.isStarted());
    // Exactly one line, so a failed start reports once and the only loss is MIDI.
    ASSERT_EQ(lines.lines().size(), 1);
    // The fixed prefix ends in ": ", and the ALSA error text follows it; the failure message
    // prints the whole line.
    EXPECT_TRUE(lines.lines()[0].startsWith("QUILLO MIDI: ALSA indisponível: ")) << lines.lines()[0].toStdString();
    EXPECT_TRUE(input.openInputs().isEmpty());
}

}  // namespace
}  // namespace quillo::app

// The MIDI input against a fake system: inputs coming and going, failures,
// and the hand-over of messages to the UI thread.
#include "features/controls/midi_input.h"
#include "qt/debug_lines.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quillo::app {
namespace {

// State shared by the fake backend and the test. Tests change `ports`, `busy` and `openError`
// between calls to act as hardware coming, going or refusing, then read `connected`, `log`,
// `opens` and `closed` to see what the input did.
struct FakeMidiSystem {
    std::vector<MidiPortInfo> ports;
    std::set<QString> busy;       // addresses that refuse to open
    std::set<QString> connected;  // what the input listens to now
    QStringList log;              // "connect 20:0", "disconnect 20:0"
    // Set only by a successful `open`. Tests call its `message` and `portsChanged` directly,
    // standing in for the system's side.
    MidiBackend::Listener listener;
    // When not empty, `open` returns this text as its error and keeps no listener.
    QString openError;
    // Counted on every call to `open`, failed ones included.
    int opens = 0;
    bool closed = false;
};

// Reads and writes the referenced `FakeMidiSystem` on every call. The fixture declares `system`
// before `input`, so the system is built before the backend that refers to it and is destroyed
// after it.
class FakeMidiBackend final : public MidiBackend {
public:
    explicit FakeMidiBackend(FakeMidiSystem& system) : m_system(system) {}
    QString open(Listener listener) override
    {
        // Counted before the error check. So in the unavailable-sequencer test the failed start
        // and the later successful one make 2.
        ++m_system.opens;
        if (!m_system.openError.isEmpty()) return m_system.openError;
        m_system.listener = std::move(listener);
        return {};
    }
    // Returns the port list as it stands at the moment of the call, so edits to `system.ports`
    // show up at the next rescan.
    std::vector<MidiPortInfo> listInputs() override { return m_system.ports; }
    int connectInput(const MidiPortInfo& port) override
    {
        // Logged before the busy check, so refused attempts also appear in `log`, which the retry
        // test counts.
        m_system.log << "connect " + port.address;
        // A busy address answers 16, the code the input reports as "erro 16", and is not added to
        // `connected`.
        if (m_system.busy.count(port.address) != 0) return 16;
        m_system.connected.insert(port.address);
        return 0;
    }
    void disconnectInput(const MidiPortInfo& port) override
    {
        m_system.log << "disconnect " + port.address;
        m_system.connected.erase(port.address);
    }
    void close() override { m_system.closed = true; }

private:
    FakeMidiSystem& m_system;
};

class MidiInputTest : public testing::Test {
protected:
    // The input takes ownership of the fake backend. The fake only holds a reference into
    // `system`.
    MidiInputTest() : input(std::make_unique<FakeMidiBackend>(system))
    {
        // Every forwarded message is recorded in order in `received`.
        QObject::connect(&input, &QuilloMidiInput::messageReceived,
                         [this](const QuilloMidiMessage& m) { received.push_back(m); });
    }

    // Calls the listener stored by `open`, so it is only meaningful after a successful `start()`.
    void deliver(int status, int data1, int data2) { system.listener.message(status, data1, data2); }

    FakeMidiSystem system;
    QuilloMidiInput input;
    std::vector<QuilloMidiMessage> received;
    // Collects the debug lines printed while the test runs; the expectations compare them and
    // `clear()` empties them.
    test::DebugLines lines;
};

TEST_F(MidiInputTest, FollowsInputsAsTheyAppearVanishAndReturn)
{
    system.ports = {{"20:0", "Pedaleira"}};
    input.start();
    EXPECT_EQ(input.openInputs(), QStringList{"Pedaleira"});
    EXPECT_EQ(lines.lines(), QStringList{"QUILLO MIDI: entradas abertas: [Pedaleira]"});

    lines.clear();
    input.rescan();  // nothing changed: nothing touched, nothing printed
    // The log still holds only the first connect: an unchanged port list neither reconnects nor
    // disconnects.
    EXPECT_EQ(system.log, QStringList{"connect 20:0"});
    EXPECT_TRUE(lines.lines().isEmpty());

    system.ports.push_back({"24:0", "Teclado"});
    input.rescan();
    EXPECT_EQ(input.openInputs(), (QStringList{"Pedaleira", "Teclado"}));
    EXPECT_EQ(lines.lines(), QStringList{"QUILLO MIDI: entradas abertas: [Pedaleira, Teclado]"});

    // Removing 20:0 must disconnect only that port; 24:0 stays connected.
    system.ports.erase(system.ports.begin());
    input.rescan();
    EXPECT_EQ(input.openInputs(), QStringList{"Teclado"});

    system.ports.insert(system.ports.begin(), {"20:0", "Pedaleira"});
    input.rescan();
    // The input that stayed was never closed; the one that came back is last in opening order.
    EXPECT_EQ(input.openInputs(), (QStringList{"Teclado", "Pedaleira"}));
    // The log shows one disconnect and one reconnect of 20:0, and 24:0 connected exactly once.
    EXPECT_EQ(system.log, (QStringList{"connect 20:0", "connect 24:0", "disconnect 20:0", "connect 20:0"}));
}

TEST_F(MidiInputTest, AnInputInUseIsRetriedWithoutDisturbingTheOthers)
{
    system.ports = {{"20:0", "Pedaleira"}, {"28:0", "Ocupado"}};
    system.busy = {"28:0"};
    input.start();
    EXPECT_EQ(input.openInputs(), QStringList{"Pedaleira"});
    EXPECT_EQ(lines.lines(), (QStringList{"QUILLO MIDI: não abriu \"Ocupado\" (erro 16 — em uso por outro programa?)",
                                          "QUILLO MIDI: entradas abertas: [Pedaleira]"}));

    input.rescan();
    // Each rescan retries the busy port and prints the failure again, so after one rescan the line
    // appears twice.
    EXPECT_EQ(lines.lines().count("QUILLO MIDI: não abriu \"Ocupado\" (erro 16 — em uso por outro programa?)"), 2);
    // The working port is not touched by the retry; only 28:0 is tried again.
    EXPECT_EQ(system.log, (QStringList{"connect 20:0", "connect 28:0", "connect 28:0"}));

    system.busy.clear();
    input.rescan();
    EXPECT_EQ(input.openInputs(), (QStringList{"Pedaleira", "Ocupado"}));
    EXPECT_EQ(system.connected, (std::set<QString>{"20:0", "28:0"}));
}

TEST_F(MidiInputTest, InputsOfTheSameNameAreKeptApartAndUnnamedOnesGetANumber)
{
    system.ports = {{"20:0", "USB MIDI"}, {"24:0", "USB MIDI"}, {"32:1", ""}};
    input.start();
    // The two ports named "USB MIDI" are both listed, and the port with an empty name is shown as
    // "MIDI 2".
    EXPECT_EQ(input.openInputs(), (QStringList{"USB MIDI", "USB MIDI", "MIDI 2"}));
    system.ports.erase(system.ports.begin());
    input.rescan();
    EXPECT_EQ(input.openInputs(), (QStringList{"USB MIDI", "MIDI 2"}));
    // Removing the first "USB MIDI" disconnects 20:0 and keeps 24:0, so ports are told apart by
    // address, not by name.
    EXPECT_EQ(system.connected, (std::set<QString>{"24:0", "32:1"}));
}

TEST_F(MidiInputTest, NoInputsStaysEmptyAndSilent)
{
    input.start();
    input.rescan();
    input.rescan();
    EXPECT_TRUE(input.openInputs().isEmpty());
    EXPECT_TRUE(lines.lines().isEmpty());
}

TEST_F(MidiInputTest, AnInputAnnouncedGoneIsForgottenAndAReturnAtTheSameAddressReopened)
{
    system.ports = {{"20:0", "Pedaleira"}};
    input.start();
    // Unplugged and plugged back before the next rescan: the system dropped the
    // old subscription, so the input must subscribe again.
    system.connected.clear();
    // First announces address 20:0, then calls `portsChanged` with a null string.
    system.listener.portsChanged("20:0");
    system.listener.portsChanged(QString());
    // The announcements take effect only once queued events run, which is why the checks come
    // after this call.
    QCoreApplication::processEvents();
    EXPECT_EQ(system.connected, std::set<QString>{"20:0"});
    EXPECT_EQ(input.openInputs(), QStringList{"Pedaleira"});
    // The second connect shows the returned port was subscribed again rather than treated as
    // already open.
    EXPECT_EQ(system.log, (QStringList{"connect 20:0", "connect 20:0"}));
}

TEST_F(MidiInputTest, MessagesReachListenersInOrderAndOnlyChannelMessages)
{
    system.ports = {{"20:0", "Pedaleira"}};
    input.start();
    deliver(0xC0, 3, 0);
    deliver(0xF8, 0, 0);  // clock
    deliver(0xB0, 11, 64);
    // 0x40 has its high bit clear, so it is a data byte and not a status byte.
    deliver(0x40, 12, 0);  // a running-status data byte
    deliver(0xF0, 0x7E, 0x7F);  // system exclusive
    deliver(0xB1, 7, 127);
    EXPECT_TRUE(received.empty()) << "handed over through the event loop, never delivered in place";
    QCoreApplication::processEvents();
    // Of the six messages only the channel messages 0xC0, 0xB0 and 0xB1 pass, in the order they
    // were delivered.
    const std::vector<QuilloMidiMessage> expected{{0xC0, 3, 0}, {0xB0, 11, 64}, {0xB1, 7, 127}};
    EXPECT_EQ(received, expected);
    // `lastMessage` follows the last forwarded message, not the last one delivered, which was 0xB1
    // either way here.
    EXPECT_EQ(input.lastMessage(), (QuilloMidiMessage{0xB1, 7, 127}));
}

TEST_F(MidiInputTest, AnUnavailableSequencerCostsOnlyMidiAndIsTriedAgain)
{
    system.openError = "No such file or directory";
    input.start();
    EXPECT_FALSE(input.isStarted());
    EXPECT_EQ(lines.lines(), QStringList{"QUILLO MIDI: ALSA indisponível: No such file or directory"});
    input.rescan();  // nothing happens before a successful start
    EXPECT_TRUE(system.log.isEmpty());

    system.openError.clear();
    system.ports = {{"20:0", "Pedaleira"}};
    // The first call opens the client; the second finds the input started and does not open again,
    // so `opens` goes from 1 to 2, not 3.
    input.start();
    input.start();
    EXPECT_TRUE(input.isStarted());
    EXPECT_EQ(system.opens, 2);
    EXPECT_EQ(input.openInputs(), QStringList{"Pedaleira"});
}

TEST_F(MidiInputTest, ShutdownClosesTheSystemClientOnce)
{
    input.start();
    input.shutdown();
    EXPECT_TRUE(system.closed);
    // The flag is reset so the second `shutdown` can show it does not call `close` again.
    system.closed = false;
    input.shutdown();
    EXPECT_FALSE(system.closed);
}

}  // namespace
}  // namespace quillo::app

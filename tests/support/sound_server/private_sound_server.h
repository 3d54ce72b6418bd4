#pragma once
// A sound server of the test's own, set up as a desktop's: its own runtime
// folder and home, no configuration of the machine's, a null sink as the
// default output and another null sink's monitor as the default input, and
// nothing that could reach the session's real server. QUILLO_TEST_SOUND_SERVER
// picks the server:
//   pulseaudio     PulseAudio (the default), shared memory on as on a desktop;
//   pipewire       PipeWire with its PulseAudio server (pipewire, wireplumber and
//                  pipewire-pulse on a private session bus), ALSA's `default`
//                  through the pulse plug-in;
//   pipewire-alsa  the same PipeWire, ALSA's `default` through PipeWire's own
//                  plug-in (the machine's, from pipewire-alsa, or else the one
//                  scripts/setup unpacks into tools/pipewire_alsa).
// A machine has the servers its own sound set-up allows (scripts/setup adds no
// second server beside a desktop's): unavailable() says which one is missing
// before anything starts, and a test program skips itself on it.
// Every process started is killed when the object goes. The default sink's
// monitor is recorded with parec; tones are played into the input sink with pacat.
// Where this process may, the servers and those two run at real-time priority,
// as a desktop's server does: else a loaded machine starves them, not the program.
#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>

namespace quillo::test {

enum class SoundServerKind { PulseAudio, PipeWire, PipeWireAlsa };

class PrivateSoundServer {
public:
    static constexpr int kRate = 48000;
    static constexpr const char* kSink = "quillo_test";        // the default output
    static constexpr const char* kInputSink = "quillo_input";  // its monitor is the default input
    static constexpr const char* kPipeWireDescription = "PipeWire Media Server";

    // The server QUILLO_TEST_SOUND_SERVER names.
    PrivateSoundServer();

    // Why this server cannot run on this machine, found before anything starts:
    // a program it needs, or with `throughAlsa` the ALSA plug-in the program's
    // `default` goes through, is not installed. Empty when it can run.
    QString unavailable(bool throughAlsa) const;

    // Starts the server and waits (deadline of tens of seconds) until it answers
    // with both sinks and the defaults set. Returns an empty text, or why it could not start.
    QString start();
    ~PrivateSoundServer();

    // Kills the server's processes at once (kill -9; PipeWire's pipewire,
    // wireplumber and pipewire-pulse, not the private bus), as a crash does, and
    // waits until they are gone. Its clients, parec and pacat included, lose it.
    void kill();
    // Starts the killed server again on the same runtime folder, sockets, sinks
    // and defaults, as a desktop's "restart the sound" does, and waits until it
    // answers. Returns an empty text, or why it could not.
    QString restart();
    // Hangs the server as a server that stops answering does: its processes
    // (as for kill()) stopped with SIGSTOP, alive, their sockets open, and waits
    // until each is stopped. Its clients wait on it; none can start meanwhile.
    void freeze();
    // The frozen server goes on (SIGCONT) where it stopped; waits until it runs.
    void thaw();
    bool frozen() const { return m_frozen; }
    // The server's processes that have ended since they were started, each
    // with how ("pipewire-pulse exited with code 1"); empty while all run.
    QString ended() const;

    SoundServerKind kind() const { return m_kind; }
    QString name() const;

    // Points this process's sound clients (Qt Multimedia, parec, pactl, and
    // ALSA's pulse plug-in) at the server; call before the first use of Qt
    // Multimedia in the process.
    void exportClientEnvironment() const;
    // The same for a program the test starts (or this process, through
    // qputenv): the runtime folder and server addresses are the private
    // server's, and for PipeWire's own plug-in ALSA's configuration is the one
    // writeAlsaConfiguration() wrote.
    void addClientEnvironment(QProcessEnvironment& env) const;
    // Writes `home`/.asoundrc making ALSA's `default` this server's plug-in, as
    // its desktop does. Returns an empty text, or why it could not (a plug-in missing).
    QString writeAlsaConfiguration(const QString& home) const;
    // Whether `name`, the default PCM's description the program shows, is this
    // server's plug-in: a configuration that did not take names another.
    bool isThisServersDevice(const QString& name) const;
    QString runtimeFolder() const { return m_dir.path(); }

private:
    QString startPulseAudio();
    QString startPipeWire();
    QString startPipeWireServers();
    QString launch(const QString& program, const QStringList& arguments);
    // The server's processes: all but the private bus.
    std::vector<QProcess*> serverProcesses() const;
    void signalServer(int signal, bool stopped);
    QString alsaConfigurationCopy() const;

    SoundServerKind m_kind;
    // Short and without blanks: it goes into socket paths and module arguments.
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/quillo-sound-XXXXXX")};
    QProcessEnvironment m_env;  // the server side's bare environment
    std::vector<std::unique_ptr<QProcess>> m_processes;  // killed last to first
    bool m_frozen = false;
};

// The folder holding PipeWire's ALSA plug-in: the machine's (pipewire-alsa installed),
// or else the one scripts/setup unpacked into tools/pipewire_alsa; empty when neither.
QString pipeWireAlsaPluginFolder();

// Under CI (CI=true) a server the test programs cannot have is a failure: there
// scripts/setup installs every one. Elsewhere the program is skipped (skip_program.h).
bool missingServerFails();

// Records a sink's monitor as interleaved stereo float at kRate.
class MonitorRecording {
public:
    // Waits until the recorder delivers sound (the monitor is live); false
    // when it does not within a minute, or ends first.
    bool start(const char* sink = PrivateSoundServer::kSink);
    // What parec said on its standard error, and how it ended if it did.
    QString complaint();
    ~MonitorRecording();
    // Frames recorded so far (the event loop must run to collect them).
    std::int64_t frames();
    // The left channel from `fromFrame` on.
    std::vector<float> left(std::int64_t fromFrame);

private:
    QProcess m_parec;
    QByteArray m_bytes;
};

// A steady sine of `dbfs` peak played into the input sink (both channels) with
// pacat, for `seconds` or until the object goes.
class ToneFeed {
public:
    // Waits until pacat runs. Returns an empty text, or why it could not start.
    QString start(double frequency, double dbfs, double seconds = 60.0);
    // start() in two: the samples written (which takes a while, and needs no
    // server), then pacat started on them.
    QString write(double frequency, double dbfs, double seconds = 60.0);
    QString play();
    bool playing() const { return m_pacat.state() == QProcess::Running; }
    ~ToneFeed();

private:
    QProcess m_pacat;
    QTemporaryDir m_dir;
};

}  // namespace quillo::test

#pragma once
// A PulseAudio server of the test's own: its own runtime folder and home, no
// configuration of the machine's (no default script), a null sink as the
// default device, and nothing that could reach the session's real server.
// With QUILLO_TEST_SOUND_SERVER=pipewire it is PipeWire's PulseAudio server
// instead (pipewire, wireplumber and pipewire-pulse on a private session bus,
// the null sink loaded through pactl). This process's sound clients are pointed
// at it; every process started is killed when the object goes. The sink's
// monitor is recorded with parec.
#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace quillo::test {

class PrivatePulseServer {
public:
    static constexpr int kRate = 48000;
    static constexpr const char* kSink = "quillo_test";

    // Starts the server and waits (deadline of tens of seconds) until it answers.
    // Returns an empty text, or why it could not start.
    QString start();
    ~PrivatePulseServer();

    // Points this process's sound clients (Qt Multimedia, parec, pactl) at the
    // server; call before the first use of Qt Multimedia in the process.
    void exportClientEnvironment() const;
    QString runtimeFolder() const { return m_dir.path(); }

private:
    QString startPulseAudio();
    QString startPipeWire();
    QString launch(const QString& program, const QStringList& arguments);

    // Short and without blanks: it goes into socket paths and module arguments.
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/quillo-sound-XXXXXX")};
    QProcessEnvironment m_env;  // the server side's bare environment
    std::vector<std::unique_ptr<QProcess>> m_processes;  // killed last to first
};

// Records the sink's monitor as interleaved stereo float at kRate.
class MonitorRecording {
public:
    // Waits until the recorder delivers sound (the monitor is live).
    bool start();
    ~MonitorRecording();
    // Frames recorded so far (the event loop must run to collect them).
    std::int64_t frames();
    // The left channel from `fromFrame` on.
    std::vector<float> left(std::int64_t fromFrame);

private:
    QProcess m_parec;
    QByteArray m_bytes;
};

}  // namespace quillo::test

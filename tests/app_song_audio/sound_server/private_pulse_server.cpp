/*
 * Runs a private sound server in a temporary runtime folder, with a null sink kSink at kRate as
 * its default. It runs PulseAudio, or PipeWire with pipewire-pulse when QUILLO_TEST_SOUND_SERVER
 * is "pipewire". start() builds the folders and the server's environment, checks the client
 * programs and exports client variables into this process before launching anything. Every
 * launched process is kept and killed in reverse order on destruction. Readiness means the socket
 * exists and `pactl info` names kSink as the default sink. MonitorRecording records that sink's
 * monitor with parec and hands back the left channel.
 */
#include "private_pulse_server.h"

#include "../song_audio_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cstring>

namespace quillo::test {
namespace {

// The same path goes into the PulseAudio script and into PULSE_SERVER for clients.
QString socketPath(const QString& runtime) { return runtime + QStringLiteral("/pulse/native"); }


// Runs with this process's current environment, which holds the exported PULSE_SERVER. It succeeds
// only on a normal exit with code 0 within 10 s, and output is filled even on failure.
bool pactl(const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess run;
    run.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    run.start(QStringLiteral("pactl"), arguments);
    const bool ok = run.waitForFinished(10000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    if (output) *output = run.readAllStandardOutput();
    return ok;
}

bool answers(const QString& runtime)
{
    QByteArray info;
    return QFile::exists(socketPath(runtime)) && pactl({QStringLiteral("info")}, &info) &&
           info.contains(QByteArray("Default Sink: ") + PrivatePulseServer::kSink);
}

// Returns the message for the first program not found on PATH, or an empty string when all are
// found.
QString missing(const QStringList& programs)
{
    for (const QString& program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty())
            return program + QStringLiteral(" is not installed (scripts/setup installs it)");
    return {};
}

}  // namespace

QString PrivatePulseServer::start()
{
    if (!m_dir.isValid()) return QStringLiteral("no temporary folder");
    const QString runtime = m_dir.path();
    // Makes every subfolder the environment below points at.
    for (const char* sub : {"pulse", "home", "state", "config"}) QDir(runtime).mkpath(QString::fromLatin1(sub));
    // Owner-only access, as the XDG base directory rules require of a runtime folder.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(runtime + "/pulse", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A bare environment: the servers must not find the session's bus, home or runtime folder.
    m_env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    m_env.insert(QStringLiteral("HOME"), runtime + "/home");
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime + "/config");
    m_env.insert(QStringLiteral("XDG_STATE_HOME"), runtime + "/state");
    m_env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime + "/pulse");
    m_env.insert(QStringLiteral("PULSE_STATE_PATH"), runtime + "/state");
    // The same cookie path is exported to clients, so both sides use a file inside the temporary
    // folder.
    m_env.insert(QStringLiteral("PULSE_COOKIE"), runtime + "/cookie");
    // parec and pactl are needed with either server, so they are checked before anything is
    // launched.
    if (const QString absent = missing({QStringLiteral("parec"), QStringLiteral("pactl")}); !absent.isEmpty()) return absent;
    // Must come before launching, because the readiness checks run pactl with this process's
    // environment and must reach the private socket.
    exportClientEnvironment();
    return qEnvironmentVariable("QUILLO_TEST_SOUND_SERVER") == QLatin1String("pipewire") ? startPipeWire()
                                                                                         : startPulseAudio();
}

// Each call copies m_env as it stands, so variables added later reach only processes launched
// afterwards. stderr is forwarded and stdout discarded.
QString PrivatePulseServer::launch(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, arguments);
    if (!process->waitForStarted(30000)) return program + QStringLiteral(" did not start: ") + process->errorString();
    // Only processes that started are kept, so the destructor never waits on one that failed.
    m_processes.push_back(std::move(process));
    return {};
}

QString PrivatePulseServer::startPulseAudio()
{
    if (const QString absent = missing({QStringLiteral("pulseaudio")}); !absent.isEmpty()) return absent;
    const QString runtime = m_dir.path();
    const QString script = runtime + QStringLiteral("/server.pa");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write the server's script");
    // Anonymous access on the private socket, and a stereo null sink at kRate set as the default.
    file.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                              "load-module module-null-sink sink_name=%2 rate=%3 channels=2\n"
                              "set-default-sink %2\n")
                   .arg(socketPath(runtime), QString::fromLatin1(kSink), QString::number(kRate))
                   .toUtf8());
    file.close();
    // -n: no default script, so nothing of the machine's configuration is loaded.
    const QString failed = launch(QStringLiteral("pulseaudio"),
                                  {QStringLiteral("-n"), QStringLiteral("-F"), script, QStringLiteral("--daemonize=no"),
                                   QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                   QStringLiteral("--system=no"), QStringLiteral("--realtime=no"),
                                   QStringLiteral("--high-priority=no"), QStringLiteral("--disable-shm=yes"),
                                   QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error")});
    if (!failed.isEmpty()) return failed;
    // Waits up to 60 s and fails early if the server process has exited.
    if (!waitUntil([&] { return m_processes.back()->state() == QProcess::Running && answers(runtime); }, 60000))
        return QStringLiteral("the private pulseaudio server did not answer");
    return {};
}

QString PrivatePulseServer::startPipeWire()
{
    if (const QString absent = missing({QStringLiteral("dbus-daemon"), QStringLiteral("pipewire"),
                                        QStringLiteral("wireplumber"), QStringLiteral("pipewire-pulse")});
        !absent.isEmpty())
        return absent;
    const QString runtime = m_dir.path();
    const QString bus = QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    // The session manager needs a session bus: a private one.
    QString failed = launch(QStringLiteral("dbus-daemon"),
                            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + bus});
    if (!failed.isEmpty()) return failed;
    // The bus address is added to m_env only once its socket exists, so pipewire, wireplumber and
    // pipewire-pulse inherit a bus that is ready.
    if (!waitUntil([&] { return QFile::exists(runtime + "/bus"); }, 60000)) return QStringLiteral("no private bus");
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    failed = launch(QStringLiteral("pipewire"), {});
    // pipewire creates its socket in XDG_RUNTIME_DIR, which is the temporary folder here.
    if (failed.isEmpty() && !waitUntil([&] { return QFile::exists(runtime + "/pipewire-0"); }, 60000))
        failed = QStringLiteral("pipewire did not open its socket");
    // Each launch runs only if everything before it succeeded, and the first failure is what gets
    // returned.
    if (failed.isEmpty()) failed = launch(QStringLiteral("wireplumber"), {});
    if (failed.isEmpty()) failed = launch(QStringLiteral("pipewire-pulse"), {});
    if (!failed.isEmpty()) return failed;
    // Only `pactl info` is checked here, since the null sink does not exist yet and answers()
    // would fail.
    if (!waitUntil([&] { return QFile::exists(socketPath(runtime)) && pactl({QStringLiteral("info")}); }, 60000))
        return QStringLiteral("pipewire-pulse did not answer");
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                QStringLiteral("sink_name=") + QString::fromLatin1(kSink), QStringLiteral("rate=%1").arg(kRate),
                QStringLiteral("channels=2")}))
        return QStringLiteral("pipewire-pulse did not load the null sink");
    // The session manager takes the new sink as the default once it has seen it.
    if (!waitUntil([&] { return pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(kSink)}) && answers(runtime); },
                   60000))
        return QStringLiteral("the null sink did not become PipeWire's default");
    return {};
}

// Changes this process's own environment, so pactl, parec and any PulseAudio client created here
// afterwards connect to the private server.
void PrivatePulseServer::exportClientEnvironment() const
{
    const QString runtime = m_dir.path();
    qputenv("PULSE_SERVER", ("unix:" + socketPath(runtime)).toUtf8());
    qputenv("PULSE_COOKIE", (runtime + "/cookie").toUtf8());  // else the client writes one into the home
    qputenv("PULSE_CLIENTCONFIG", "/dev/null");                 // nor reads the user's
    // Clients that name no sink play into the null sink.
    qputenv("PULSE_SINK", kSink);
}

PrivatePulseServer::~PrivatePulseServer()
{
    // Reverse launch order: with PipeWire, pipewire-pulse goes first and dbus-daemon last.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        if ((*it)->state() == QProcess::NotRunning) continue;
        (*it)->kill();
        (*it)->waitForFinished(30000);
    }
}

bool MonitorRecording::start()
{
    // Uses the environment start() exported, so the server must already be running when this is
    // called.
    m_parec.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_parec.start(QStringLiteral("parec"),
                  {QStringLiteral("--device=%1.monitor").arg(QString::fromLatin1(PrivatePulseServer::kSink)),
                   QStringLiteral("--format=float32le"), QStringLiteral("--channels=2"),
                   QStringLiteral("--rate=%1").arg(PrivatePulseServer::kRate), QStringLiteral("--raw"),
                   QStringLiteral("--latency-msec=20")});
    // The wait ends once a tenth of a second of frames (kRate / 10) has arrived, which shows the
    // monitor is live.
    if (!m_parec.waitForStarted(30000)) return false;
    // The null sink runs its clock while idle: a live monitor delivers silence at once.
    return waitUntil([&] { return frames() >= PrivatePulseServer::kRate / 10; }, 60000);
}

MonitorRecording::~MonitorRecording()
{
    // Nothing to stop if parec never started or has already exited.
    if (m_parec.state() == QProcess::NotRunning) return;
    m_parec.kill();
    m_parec.waitForFinished(30000);
}

std::int64_t MonitorRecording::frames()
{
    // Collects everything parec has sent so far. A frame is two floats, 8 bytes, so 804 bytes
    // count as 100 frames and the extra 4 wait for more data.
    m_bytes += m_parec.readAllStandardOutput();
    return m_bytes.size() / std::int64_t(2 * sizeof(float));
}

std::vector<float> MonitorRecording::left(std::int64_t fromFrame)
{
    // Reads pending output first. A negative fromFrame counts from 0, and one at or past the end
    // gives an empty vector.
    const std::int64_t total = frames();
    std::vector<float> out;
    for (std::int64_t i = std::max<std::int64_t>(fromFrame, 0); i < total; ++i) {
        float sample;
        // The left sample of frame i starts at byte i × 8. It is copied rather than cast, since
        // the byte array gives no float alignment.
        std::memcpy(&sample, m_bytes.constData() + i * 2 * sizeof(float), sizeof(float));
        out.push_back(sample);
    }
    return out;
}

}  // namespace quillo::test

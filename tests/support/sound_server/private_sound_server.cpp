/*
 * Runs a private sound server for the live tests and measures what passes through it.
 * PrivateSoundServer picks PulseAudio or PipeWire from QUILLO_TEST_SOUND_SERVER, starts its
 * daemons with a bare environment inside its own temporary folder, and points this process's pulse
 * clients at that folder's socket. The server offers two null sinks set as defaults: ToneFeed
 * plays a raw tone into the input sink, whose monitor is the default source, and MonitorRecording
 * reads a sink's monitor through parec. unavailable reports why start would fail without starting
 * anything; freeze and thaw pause the servers, and kill followed by restart replaces them.
 */
#include "private_sound_server.h"

#include "qt/wait_until.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

namespace quillo::test {
namespace {

// PulseAudio's script opens this socket, and clients are sent to it through PULSE_SERVER.
QString socketPath(const QString& runtime) { return runtime + QStringLiteral("/pulse/native"); }

// Runs pactl with this process's current environment, so it reaches the private server only after
// exportClientEnvironment has run. Success needs a normal exit with code 0 within 10 seconds; the
// output is stored even when that fails.
bool pactl(const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess run;
    run.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    run.start(QStringLiteral("pactl"), arguments);
    const bool ok = run.waitForFinished(10000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    if (output) *output = run.readAllStandardOutput();
    return ok;
}

// The input sink's monitor, offered as the default source: what ToneFeed plays into the input sink
// is what a recording client hears from it.
QString inputSource() { return QString::fromLatin1(PrivateSoundServer::kInputSink) + QStringLiteral(".monitor"); }

// The server answers with the test's sinks as its defaults.
bool answers(const QString& runtime)
{
    QByteArray info;
    // The socket check comes first, so pactl never runs against no server; matching whole lines
    // with their newline keeps a sink whose name merely starts with kSink from passing.
    return QFile::exists(socketPath(runtime)) && pactl({QStringLiteral("info")}, &info) &&
           info.contains(QByteArray("Default Sink: ") + PrivateSoundServer::kSink + '\n') &&
           info.contains("Default Source: " + inputSource().toUtf8() + '\n');
}

QString missing(const QStringList& programs)
{
    // Reports only the first program not found on PATH; empty when all are found.
    for (const QString& program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty())
            return program + QStringLiteral(" is not installed (scripts/setup installs it)");
    return {};
}

QString nullSinkArguments(const char* name)
{
    // Gives sink_name=<name> rate=<kRate> channels=2; startPipeWireServers splits it at blanks
    // into separate pactl arguments.
    return QStringLiteral("sink_name=%1 rate=%2 channels=2")
        .arg(QString::fromLatin1(name), QString::number(PrivateSoundServer::kRate));
}

QString yesNo(bool yes) { return yes ? QStringLiteral("yes") : QStringLiteral("no"); }

// Whether this process may run threads at real-time priority (root, or a real-time
// limit): a desktop's server has it, and without it a loaded machine starves the
// server and the measuring clients, not the program under test.
bool realTimeAllowed()
{
    // Probed once per process by running true under chrt's FIFO policy at priority 50; a failure
    // to start, a crash or a non-zero exit all count as not allowed.
    static const bool allowed = [] {
        QProcess probe;
        probe.start(QStringLiteral("chrt"), {QStringLiteral("-f"), QStringLiteral("50"), QStringLiteral("true")});
        return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }();
    return allowed;
}

// Starts a measuring client (parec, pacat), at real-time priority where allowed.
void startClient(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // Under chrt, the client program and its arguments become chrt's trailing arguments.
    if (realTimeAllowed())
        process.start(QStringLiteral("chrt"), QStringList{QStringLiteral("-f"), QStringLiteral("50"), program} + arguments);
    else
        process.start(program, arguments);
}

// The machine's folder (/usr/lib/<arch>/alsa-lib) holding an installed ALSA plug-in; empty when none does.
QString systemAlsaPluginFolder(const char* file)
{
    // Each folder under /usr/lib is tried as an architecture folder, and the first holding the
    // file wins.
    for (const QString& arch : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = QStringLiteral("/usr/lib/%1/alsa-lib").arg(arch);
        if (QFile::exists(folder + QLatin1Char('/') + QString::fromLatin1(file))) return folder;
    }
    return {};
}

// Whether the process is stopped (job control), by its state in /proc/<pid>/stat;
// a process already gone counts as neither.
std::optional<bool> isStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may itself hold blanks or parentheses, so the state letter
    // is read two characters past the last ')': for "812 (pipewire) T 1" that is 'T'. A line too
    // short to hold it gives no answer.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size()) return std::nullopt;
    return line[close + 2] == 'T';
}

bool installed(const char* program) { return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty(); }

// Why a server's program is missing, against the machine's own sound set-up: scripts/setup
// puts no second server beside a desktop's, and gives a machine without one its servers.
QString serverMissing(const char* program, bool pipeWire)
{
    const QString absent = QString::fromLatin1(program) + QStringLiteral(" is not installed");
    // For a PipeWire kind, an installed pulseaudio means the machine has another server; for
    // PulseAudio, pipewire-pulse or PipeWire's ALSA plug-in does.
    const bool otherServer = pipeWire ? installed("pulseaudio")
                                      : installed("pipewire-pulse") ||
                                            !systemAlsaPluginFolder("libasound_module_pcm_pipewire.so").isEmpty();
    if (otherServer)
        return absent + QStringLiteral(": this machine's sound server is %1, and scripts/setup installs no second "
                                       "server beside it")
                            .arg(pipeWire ? QStringLiteral("PulseAudio") : QStringLiteral("PipeWire"));
    return absent + (pipeWire ? QStringLiteral(" (scripts/setup --pipewire installs PipeWire's servers on a machine "
                                               "without a sound server)")
                              : QStringLiteral(" (scripts/setup installs PulseAudio on a machine without a sound server)"));
}

}  // namespace

QString pipeWireAlsaPluginFolder()
{
    // The machine's plug-in is preferred; otherwise the first copy found anywhere under the source
    // tree's tools/pipewire_alsa is used, and empty means neither exists.
    if (const QString system = systemAlsaPluginFolder("libasound_module_pcm_pipewire.so"); !system.isEmpty()) return system;
    QDirIterator found(QStringLiteral(QUILLO_SOURCE_DIR "/tools/pipewire_alsa"),
                       {QStringLiteral("libasound_module_pcm_pipewire.so")}, QDir::Files, QDirIterator::Subdirectories);
    return found.hasNext() ? QFileInfo(found.next()).absolutePath() : QString();
}

// Only the exact value "true" gives true; CI unset or set to anything else, such as "1", gives
// false.
bool missingServerFails() { return qEnvironmentVariable("CI") == QLatin1String("true"); }

QString PrivateSoundServer::unavailable(bool throughAlsa) const
{
    // Both PipeWire kinds need the same three programs plus dbus-daemon; the checks run in order
    // and the first missing piece is the answer, so empty means nothing is missing.
    const bool pipeWire = m_kind != SoundServerKind::PulseAudio;
    const std::vector<const char*> servers = pipeWire ? std::vector<const char*>{"pipewire", "wireplumber", "pipewire-pulse"}
                                                      : std::vector<const char*>{"pulseaudio"};
    for (const char* program : servers)
        if (!installed(program)) return serverMissing(program, pipeWire);
    if (pipeWire && !installed("dbus-daemon"))
        return QStringLiteral("dbus-daemon is not installed (scripts/setup installs dbus beside PipeWire)");
    for (const char* program : {"pactl", "parec", "pacat"})
        if (!installed(program))
            return QString::fromLatin1(program) + QStringLiteral(" is not installed (scripts/setup installs pulseaudio-utils)");
    // Without ALSA no plug-in is needed; with it, PipeWireAlsa needs PipeWire's plug-in, installed
    // or unpacked, and both other kinds need ALSA's pulse plug-in, matching what
    // writeAlsaConfiguration writes.
    if (!throughAlsa) return {};
    if (m_kind == SoundServerKind::PipeWireAlsa) {
        if (pipeWireAlsaPluginFolder().isEmpty())
            return QStringLiteral("PipeWire's ALSA plug-in is neither installed (pipewire-alsa) nor unpacked in "
                                  "tools/pipewire_alsa (scripts/setup unpacks it where PipeWire's servers are installed)");
    } else if (systemAlsaPluginFolder("libasound_module_pcm_pulse.so").isEmpty()) {
        return QStringLiteral("ALSA's pulse plug-in is not installed (scripts/setup installs libasound2-plugins)");
    }
    return {};
}

PrivateSoundServer::PrivateSoundServer()
{
    const QString chosen = qEnvironmentVariable("QUILLO_TEST_SOUND_SERVER");
    // Unset, empty or unknown values all choose PulseAudio.
    m_kind = chosen == QLatin1String("pipewire")        ? SoundServerKind::PipeWire
             : chosen == QLatin1String("pipewire-alsa") ? SoundServerKind::PipeWireAlsa
                                                        : SoundServerKind::PulseAudio;
}

QString PrivateSoundServer::name() const
{
    switch (m_kind) {
    case SoundServerKind::PulseAudio: return QStringLiteral("PulseAudio");
    case SoundServerKind::PipeWire: return QStringLiteral("PipeWire through the pulse plug-in");
    case SoundServerKind::PipeWireAlsa: return QStringLiteral("PipeWire through its own ALSA plug-in");
    }
    return {};
}

QString PrivateSoundServer::start()
{
    // Every path below lives in the temporary folder, so nothing is started without it.
    if (!m_dir.isValid()) return QStringLiteral("no temporary folder");
    const QString runtime = m_dir.path();
    for (const char* sub : {"pulse", "home", "state", "config"}) QDir(runtime).mkpath(QString::fromLatin1(sub));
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
    // The cookie path is fixed inside the folder; exportClientEnvironment and addClientEnvironment
    // hand clients the same path.
    m_env.insert(QStringLiteral("PULSE_COOKIE"), runtime + "/cookie");
    // The client tools are checked before anything is exported or launched, so a missing one
    // leaves this process's environment untouched.
    if (const QString absent = missing({QStringLiteral("parec"), QStringLiteral("pactl"), QStringLiteral("pacat")});
        !absent.isEmpty())
        return absent;
    // Must precede the servers' start: the readiness checks run pactl with this process's
    // environment, which names the private socket only from here on.
    exportClientEnvironment();
    return m_kind == SoundServerKind::PulseAudio ? startPulseAudio() : startPipeWire();
}

QString PrivateSoundServer::launch(const QString& program, const QStringList& arguments)
{
    // The process is kept only once it has started; on failure it is destroyed here and the error
    // text is returned. m_processes keeps launch order, which the destructor walks in reverse.
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_env);
    // The daemons' errors reach the test's stderr, while their ordinary output is discarded.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, arguments);
    if (!process->waitForStarted(30000)) return program + QStringLiteral(" did not start: ") + process->errorString();
    m_processes.push_back(std::move(process));
    return {};
}

QString PrivateSoundServer::startPulseAudio()
{
    if (const QString absent = missing({QStringLiteral("pulseaudio")}); !absent.isEmpty()) return absent;
    const QString runtime = m_dir.path();
    // The script stands in for the machine's default configuration: it opens the native socket
    // with anonymous access, creates both null sinks, and sets the output sink and the input
    // sink's monitor as defaults.
    const QString script = runtime + QStringLiteral("/server.pa");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write the server's script");
    file.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                              "load-module module-null-sink %2\n"
                              "load-module module-null-sink %3\n"
                              "set-default-sink %4\n"
                              "set-default-source %5\n")
                   .arg(socketPath(runtime), nullSinkArguments(kSink), nullSinkArguments(kInputSink),
                        QString::fromLatin1(kSink), inputSource())
                   .toUtf8());
    file.close();
    // -n: no default script, so nothing of the machine's configuration is loaded.
    const QString failed = launch(QStringLiteral("pulseaudio"),
                                  {QStringLiteral("-n"), QStringLiteral("-F"), script, QStringLiteral("--daemonize=no"),
                                   QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                   QStringLiteral("--system=no"), QStringLiteral("--realtime=") + yesNo(realTimeAllowed()),
                                   QStringLiteral("--high-priority=") + yesNo(realTimeAllowed()),
                                   QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error")});
    if (!failed.isEmpty()) return failed;
    // m_processes.back() is the pulseaudio just launched, on restart too; the wait succeeds only
    // while it keeps running and answers with the test's defaults, within 60 seconds.
    if (!waitUntil([&] { return m_processes.back()->state() == QProcess::Running && answers(runtime); }, 60000))
        return QStringLiteral("the private pulseaudio server did not answer");
    return {};
}

QString PrivateSoundServer::startPipeWire()
{
    if (const QString absent = missing({QStringLiteral("dbus-daemon"), QStringLiteral("pipewire"),
                                        QStringLiteral("wireplumber"), QStringLiteral("pipewire-pulse")});
        !absent.isEmpty())
        return absent;
    const QString runtime = m_dir.path();
    // The bus socket lies in the runtime folder, and the wait below watches for that file.
    const QString bus = QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    // The session manager needs a session bus: a private one.
    QString failed = launch(QStringLiteral("dbus-daemon"),
                            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + bus});
    if (!failed.isEmpty()) return failed;
    if (!waitUntil([&] { return QFile::exists(runtime + "/bus"); }, 60000)) return QStringLiteral("no private bus");
    // Added to m_env only now, so dbus-daemon itself gets no address while every later launch,
    // restart's included, does.
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    return startPipeWireServers();
}

// The servers on the session's bus: the sinks made anew, the defaults set.
QString PrivateSoundServer::startPipeWireServers()
{
    const QString runtime = m_dir.path();
    // A killed server's socket stays behind: the new one is waited for.
    QFile::remove(runtime + "/pipewire-0");
    // Each step runs only while failed is still empty, so the first failure skips the rest and is
    // the one returned.
    QString failed = launch(QStringLiteral("pipewire"), {});
    if (failed.isEmpty() && !waitUntil([&] { return QFile::exists(runtime + "/pipewire-0"); }, 60000))
        failed = QStringLiteral("pipewire did not open its socket");
    if (failed.isEmpty()) failed = launch(QStringLiteral("wireplumber"), {});
    if (failed.isEmpty()) failed = launch(QStringLiteral("pipewire-pulse"), {});
    if (!failed.isEmpty()) return failed;
    // Readiness needs both the pulse socket file and a successful pactl info.
    if (!waitUntil([&] { return QFile::exists(socketPath(runtime)) && pactl({QStringLiteral("info")}); }, 60000))
        return QStringLiteral("pipewire-pulse did not answer");
    // The sinks are loaded through pactl rather than by a script, so every restart loads them anew
    // on the new servers.
    for (const char* sink : {kSink, kInputSink}) {
        QStringList arguments{QStringLiteral("load-module"), QStringLiteral("module-null-sink")};
        arguments << nullSinkArguments(sink).split(QLatin1Char(' '));
        if (!pactl(arguments)) return QStringLiteral("pipewire-pulse did not load the null sink ") + QString::fromLatin1(sink);
    }
    // The session manager takes the new sinks as the defaults once it has seen them.
    if (!waitUntil(
            [&] {
                // Both defaults are set again on every poll until answers reports them, rather
                // than once.
                return pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(kSink)}) &&
                       pactl({QStringLiteral("set-default-source"), inputSource()}) && answers(runtime);
            },
            60000))
        return QStringLiteral("the null sinks did not become PipeWire's defaults");
    return {};
}

void PrivateSoundServer::exportClientEnvironment() const
{
    const QString runtime = m_dir.path();
    // Changes this process's own environment, which the test's clients and every pactl run
    // inherit; PULSE_SINK makes kSink their default playback target.
    qputenv("PULSE_SERVER", ("unix:" + socketPath(runtime)).toUtf8());
    qputenv("PULSE_COOKIE", (runtime + "/cookie").toUtf8());  // else the client writes one into the home
    qputenv("PULSE_CLIENTCONFIG", "/dev/null");                 // nor reads the user's
    qputenv("PULSE_SINK", kSink);
    qputenv("PIPEWIRE_RUNTIME_DIR", runtime.toUtf8());
    // With PIPEWIRE_REMOTE removed, a name inherited from the session cannot send PipeWire clients
    // elsewhere than PIPEWIRE_RUNTIME_DIR.
    qunsetenv("PIPEWIRE_REMOTE");
}

void PrivateSoundServer::addClientEnvironment(QProcessEnvironment& env) const
{
    const QString runtime = m_dir.path();
    // A desktop session's: the runtime folder holds the servers' sockets.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socketPath(runtime));
    env.insert(QStringLiteral("PULSE_COOKIE"), runtime + QStringLiteral("/cookie"));
    env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), QStringLiteral("/dev/null"));
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtime);
    // Unlike exportClientEnvironment, no sink or source is forced and no bus is passed, so the
    // launched program uses the server's defaults; ALSA_CONFIG_PATH is cleared and set back only
    // for PipeWireAlsa.
    for (const char* name : {"PULSE_SINK", "PULSE_SOURCE", "PIPEWIRE_REMOTE", "DBUS_SESSION_BUS_ADDRESS", "ALSA_CONFIG_PATH"})
        env.remove(QString::fromLatin1(name));
    // That path names the copy writeAlsaConfiguration makes, so that call must come first or the
    // file is absent.
    if (m_kind == SoundServerKind::PipeWireAlsa) env.insert(QStringLiteral("ALSA_CONFIG_PATH"), alsaConfigurationCopy());
}

// In the runtime folder: ALSA splits its configuration path at blanks, and homes may hold some.
QString PrivateSoundServer::alsaConfigurationCopy() const { return m_dir.path() + QStringLiteral("/alsa.conf"); }

// Writes <home>/.asoundrc making this server's ALSA device the default, plus the configuration
// copy for PipeWireAlsa; empty means success.
QString PrivateSoundServer::writeAlsaConfiguration(const QString& home) const
{
    QString text;
    if (m_kind == SoundServerKind::PipeWireAlsa) {
        // Named by absolute path: the unpacked plug-in is not where ALSA looks (the machine's is).
        const QString folder = pipeWireAlsaPluginFolder();
        if (folder.isEmpty())
            return QStringLiteral("PipeWire's ALSA plug-in is neither installed (pipewire-alsa) nor unpacked in tools/pipewire_alsa");
        // %1 is the plug-in folder and %2 the description isThisServersDevice compares device
        // names against.
        text = QStringLiteral("pcm_type.pipewire { lib \"%1/libasound_module_pcm_pipewire.so\" }\n"
                              "ctl_type.pipewire { lib \"%1/libasound_module_ctl_pipewire.so\" }\n"
                              "pcm.!default {\n"
                              "  type pipewire\n"
                              "  playback_node \"-1\"\n"
                              "  capture_node \"-1\"\n"
                              "  hint { show on description \"%2\" }\n"
                              "}\n"
                              "ctl.!default { type pipewire }\n")
                   .arg(folder, QString::fromLatin1(kPipeWireDescription));
        // Debian's pulseaudio puts a hook in /etc/alsa/conf.d that makes `default` the pulse
        // plug-in whenever a PulseAudio server answers, as pipewire-pulse does; a desktop with
        // PipeWire's plug-in has no pulseaudio package. The machine's configuration without
        // that folder stands in for it.
        QFile machine(QStringLiteral("/usr/share/alsa/alsa.conf"));
        if (!machine.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read ALSA's configuration");
        QByteArray withoutConfD;
        // Every line mentioning the conf.d folder is dropped, and each kept line is written back
        // with its own newline.
        for (const QByteArray& line : machine.readAll().split('\n'))
            if (!line.contains("\"/etc/alsa/conf.d\"")) withoutConfD += line + '\n';
        QFile copy(alsaConfigurationCopy());
        if (!copy.open(QIODevice::WriteOnly) || copy.write(withoutConfD) != withoutConfD.size())
            return QStringLiteral("cannot write ") + copy.fileName();
    } else {
        if (systemAlsaPluginFolder("libasound_module_pcm_pulse.so").isEmpty())
            return QStringLiteral("ALSA's pulse plug-in is not installed (scripts/setup installs libasound2-plugins)");
        // The hint contains "PulseAudio", which isThisServersDevice looks for in this branch; both
        // other kinds come here, PipeWire being reached through pipewire-pulse.
        text = QStringLiteral("pcm.!default {\n"
                              "  type pulse\n"
                              "  hint { show on description \"PulseAudio Sound Server\" }\n"
                              "}\n"
                              "ctl.!default { type pulse }\n");
    }
    QFile file(home + QStringLiteral("/.asoundrc"));
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) != text.toUtf8().size())
        return QStringLiteral("cannot write ") + file.fileName();
    return {};
}

bool PrivateSoundServer::isThisServersDevice(const QString& name) const
{
    return m_kind == SoundServerKind::PipeWireAlsa ? name == QLatin1String(kPipeWireDescription)
                                                   : name.contains(QLatin1String("PulseAudio"));
}

std::vector<QProcess*> PrivateSoundServer::serverProcesses() const
{
    // dbus-daemon and any process that has ended are left out, so freeze and thaw touch only the
    // running sound servers.
    std::vector<QProcess*> server;
    for (const auto& process : m_processes)
        if (process->program() != QLatin1String("dbus-daemon") && process->state() == QProcess::Running)
            server.push_back(process.get());
    return server;
}

// The signal to every server process, then a wait until each shows the state
// it brings (SIGSTOP and SIGCONT arrive asynchronously).
void PrivateSoundServer::signalServer(int signal, bool stopped)
{
    const std::vector<QProcess*> server = serverProcesses();
    // All are signalled first, then one wait of up to 10 seconds follows; a timeout is not
    // reported and the caller goes on.
    for (QProcess* process : server) ::kill(pid_t(process->processId()), signal);
    waitUntil(
        [&] {
            return std::all_of(server.begin(), server.end(), [&](QProcess* process) {
                const std::optional<bool> state = isStopped(process->processId());
                // A process that is gone, or whose stat cannot be read, counts as settled.
                return !state || *state == stopped;
            });
        },
        10000);
}

void PrivateSoundServer::freeze()
{
    signalServer(SIGSTOP, true);
    // Set only after the signal, so thaw resumes only servers this object stopped.
    m_frozen = true;
}

void PrivateSoundServer::thaw()
{
    if (!m_frozen) return;
    signalServer(SIGCONT, false);
    m_frozen = false;
}

void PrivateSoundServer::kill()
{
    // A stopped process dies of SIGKILL too; it is let go first all the same.
    thaw();
    // Servers are moved out, leaving null entries that the erase drops; dbus-daemon stays, so a
    // PipeWire restart reuses its bus.
    std::vector<std::unique_ptr<QProcess>> server;
    for (auto& process : m_processes)
        if (process->program() != QLatin1String("dbus-daemon")) server.push_back(std::move(process));
    std::erase(m_processes, nullptr);
    // All are killed before any is waited for, so they end together rather than one after another;
    // the moved processes are destroyed on return, so ended no longer lists them.
    for (auto& process : server) process->kill();
    for (auto& process : server) process->waitForFinished(30000);
}

QString PrivateSoundServer::ended() const
{
    // Empty when every kept process still runs; otherwise one part per ended process, joined by
    // commas, such as "wireplumber exited with code 1".
    QStringList ended;
    for (const auto& process : m_processes) {
        if (process->state() != QProcess::NotRunning) continue;
        ended << process->program() + (process->exitStatus() == QProcess::CrashExit
                                           ? QStringLiteral(" ended by signal %1").arg(process->exitCode())
                                           : QStringLiteral(" exited with code %1").arg(process->exitCode()));
    }
    return ended.join(QStringLiteral(", "));
}

QString PrivateSoundServer::restart()
{
    // After kill, PulseAudio is started whole again from a rewritten script, while PipeWire's
    // servers come back on the bus dbus-daemon still holds.
    return m_kind == SoundServerKind::PulseAudio ? startPulseAudio() : startPipeWireServers();
}

PrivateSoundServer::~PrivateSoundServer()
{
    // Stopped servers are resumed first; processes are then killed newest first, so under PipeWire
    // dbus-daemon, launched first, outlives the servers using it.
    thaw();
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        if ((*it)->state() == QProcess::NotRunning) continue;
        (*it)->kill();
        (*it)->waitForFinished(30000);
    }
}

bool MonitorRecording::start(const char* sink)
{
    // Records raw interleaved stereo float32 from the sink's monitor at the server's rate, asking
    // for 20 ms latency.
    startClient(m_parec, QStringLiteral("parec"),
                  {QStringLiteral("--device=%1.monitor").arg(QString::fromLatin1(sink)),
                   QStringLiteral("--format=float32le"), QStringLiteral("--channels=2"),
                   QStringLiteral("--rate=%1").arg(PrivateSoundServer::kRate), QStringLiteral("--raw"),
                   QStringLiteral("--latency-msec=20")});
    if (!m_parec.waitForStarted(30000)) return false;
    // The null sink runs its clock while idle: a live monitor delivers silence at once.
    waitUntil([&] { return frames() >= PrivateSoundServer::kRate / 10 || m_parec.state() == QProcess::NotRunning; }, 60000);
    // Success needs a tenth of a second of frames, kRate/10: 4800 frames or 38400 bytes at a rate
    // of 48000. parec ending early or 60 seconds passing gives false.
    return frames() >= PrivateSoundServer::kRate / 10;
}

QString MonitorRecording::complaint()
{
    // parec's stderr is kept apart from the recorded stdout, so reading it here takes no samples.
    QString said = QString::fromUtf8(m_parec.readAllStandardError()).trimmed();
    if (m_parec.state() == QProcess::NotRunning)
        said += QStringLiteral(" (parec exited with code %1)").arg(m_parec.exitCode());
    return said;
}

MonitorRecording::~MonitorRecording()
{
    if (m_parec.state() == QProcess::NotRunning) return;
    m_parec.kill();
    m_parec.waitForFinished(30000);
}

std::int64_t MonitorRecording::frames()
{
    // Drains what parec has written so far into m_bytes, which is filled nowhere else. A frame is
    // two floats, 8 bytes, so a trailing partial frame is not counted until the rest arrives.
    m_bytes += m_parec.readAllStandardOutput();
    return m_bytes.size() / std::int64_t(2 * sizeof(float));
}

std::vector<float> MonitorRecording::left(std::int64_t fromFrame)
{
    const std::int64_t total = frames();
    std::vector<float> out;
    // A negative fromFrame starts at 0, and one at or past the end gives an empty vector. Frame
    // i's left sample is the first float at byte i·8; memcpy reads it whatever its alignment.
    for (std::int64_t i = std::max<std::int64_t>(fromFrame, 0); i < total; ++i) {
        float sample;
        std::memcpy(&sample, m_bytes.constData() + i * 2 * sizeof(float), sizeof(float));
        out.push_back(sample);
    }
    return out;
}

QString ToneFeed::start(double frequency, double dbfs, double seconds)
{
    const QString failed = write(frequency, dbfs, seconds);
    return failed.isEmpty() ? play() : failed;
}

QString ToneFeed::write(double frequency, double dbfs, double seconds)
{
    if (!m_dir.isValid()) return QStringLiteral("no temporary folder");
    const int rate = PrivateSoundServer::kRate;
    // Truncated: 1.5 seconds at a rate of 48000 gives 72000 frames.
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    // Decibels to linear amplitude: -20 dBFS gives 10^-1 = 0.1, and 0 dBFS gives full scale 1.0.
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    QByteArray samples(qsizetype(frames * 2 * sizeof(float)), Qt::Uninitialized);
    for (std::int64_t i = 0; i < frames; ++i) {
        const double cycles = frequency * double(i) / rate;
        // Only the fraction of a cycle enters sin, keeping its argument within one period late in
        // a long tone: 1000 Hz at sample 48012 of rate 48000 is 1000.25 cycles, so sin of π/2.
        const float v = float(amplitude * std::sin(2.0 * std::numbers::pi * (cycles - std::floor(cycles))));
        // The same sample goes to both channels, interleaved left then right.
        std::memcpy(samples.data() + (2 * i) * sizeof(float), &v, sizeof v);
        std::memcpy(samples.data() + (2 * i + 1) * sizeof(float), &v, sizeof v);
    }
    // play reads this fixed file name, so write must run before it.
    QFile file(m_dir.filePath(QStringLiteral("tone.raw")));
    if (!file.open(QIODevice::WriteOnly) || file.write(samples) != samples.size()) return QStringLiteral("cannot write the tone");
    return {};
}

QString ToneFeed::play()
{
    const int rate = PrivateSoundServer::kRate;
    const QString tone = m_dir.filePath(QStringLiteral("tone.raw"));
    if (!QFile::exists(tone)) return QStringLiteral("no tone written");
    m_pacat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Plays into the input sink, whose monitor is the default source, so a program recording from
    // the default source receives the tone.
    startClient(m_pacat, QStringLiteral("pacat"),
                  {QStringLiteral("--playback"), QStringLiteral("--device=%1").arg(QString::fromLatin1(PrivateSoundServer::kInputSink)),
                   QStringLiteral("--format=float32le"), QStringLiteral("--channels=2"),
                   QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--raw"), tone});
    if (!m_pacat.waitForStarted(30000)) return QStringLiteral("pacat did not start: ") + m_pacat.errorString();
    return {};
}

ToneFeed::~ToneFeed()
{
    // Only a still-running pacat is killed; one that has finished the whole file is left as it is.
    if (m_pacat.state() == QProcess::NotRunning) return;
    m_pacat.kill();
    m_pacat.waitForFinished(30000);
}

}  // namespace quillo::test

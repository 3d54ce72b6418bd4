/*
 * Runs the desktop program as a child process in a temporary home of its own and reads back what
 * it leaves there: the audio log under the home's data directory, the standard error file and the
 * test hook's lines on standard output. start builds the child's environment (display, XDG
 * directories, and either the virtual interface or the server's client variables and ALSA
 * configuration) before launching; stop, which the destructor also calls, ends the process. Step
 * lines are collected only when readSteps runs, from the readyRead signal or from stepLines, and
 * each is stamped with the run's clock. The signal helpers cut a recording into block RMS values,
 * find silent runs and convert amplitudes to dBFS.
 */
#include "rig_program.h"

#include "qt/wait_until.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quillo::app {

using test::waitUntil;

namespace {

// Every log reader goes through this path, so a run whose log does not exist yet reads as having
// no lines.
QString audioLogOf(const QString& home) { return home + QStringLiteral("/.local/share/QUILLO/Tamiro/logs/quillo_audio.log"); }

}  // namespace

QStringList logLines(const QString& home, const QString& containing)
{
    QFile file(audioLogOf(home));
    // An unwritten log yields an empty list rather than an error, so callers that poll simply keep
    // waiting.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList found;
    // A plain substring test: an empty `containing` returns every line, including the empty piece
    // after a trailing newline.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (line.contains(containing)) found << line;
    return found;
}

QStringList connections(const QString& home) { return logLines(home, QStringLiteral("conectado:")); }

int bufferFramesOf(const QString& line)
{
    const auto match = QRegularExpression(QStringLiteral("bufferFrames=(\\d+)")).match(line);
    // -1 tells a line without the field apart from a real buffer size.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString outputDeviceIn(const QString& home)
{
    const QStringList sheets = logLines(home, QStringLiteral("FICHA_INTERFACE"));
    if (sheets.isEmpty()) return {};
    // The last sheet wins, so a program that opened its device again reports its latest output; a
    // sheet without `saida="…"` yields an empty string.
    return QRegularExpression(QStringLiteral("saida=\"([^\"]*)\"")).match(sheets.last()).captured(1);
}

QString ProgramRun::start(const test::PrivateSoundServer& server, const ProgramOptions& options)
{
    if (!m_home.isValid()) return QStringLiteral("no temporary home");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Variables inherited from the test's shell that would change the display, audio host or hook
    // are removed first, so only the options below set them.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QUILLO_AUDIO_HOST", "QUILLO_TEST_SNAPSHOT",
                             "QUILLO_TEST_STEPS", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    if (options.display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), options.display);
    }
    if (!options.steps.isEmpty()) env.insert(QStringLiteral("QUILLO_TEST_STEPS"), options.steps);
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home() + QStringLiteral("/.local/state"));
    if (options.virtualInterface) {
        env.insert(QStringLiteral("QUILLO_AUDIO_HOST"), QStringLiteral("virtual"));
        env.insert(QStringLiteral("QUILLO_VIRTUAL_CLOCK"), QStringLiteral("own"));  // a busy machine loses no input
        env.insert(QStringLiteral("QUILLO_VIRTUAL_INPUT_HZ"), QString::number(options.virtualToneHz));
        env.insert(QStringLiteral("QUILLO_VIRTUAL_INPUT_DBFS"), QString::number(options.virtualToneDbfs));
        // The virtual run gets a runtime directory under its home that only its owner can read,
        // write and enter.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home() + QStringLiteral("/run"));
        QDir().mkpath(home() + QStringLiteral("/run"));
        QFile::setPermissions(home() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        // On the server, the child gets the server's client variables and its own .asoundrc in the
        // fresh home, so ALSA's default there is the server's plug-in.
        server.addClientEnvironment(env);
        if (const QString failed = server.writeAlsaConfiguration(home()); !failed.isEmpty()) return failed;
    }
    m_process.setProcessEnvironment(env);
    m_process.setStandardErrorFile(home() + QStringLiteral("/err.txt"));
    // Each line timed as it comes, whenever the test runs the event loop.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { readSteps(); });
    m_process.start(QStringLiteral(QUILLO_PROGRAM_DIR "/quillo_tamiro"), {});
    // Step times count from the start request, not from when the process is up.
    m_clock.start();
    if (!m_process.waitForStarted(60000)) return QStringLiteral("the program did not start: ") + m_process.errorString();
    return {};
}

void ProgramRun::stop()
{
    // Does nothing on an ended or never-started process, so the destructor can call it after an
    // explicit stop.
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    // Terminate gets 20 s to work, then kill gets another 20 s.
    if (!m_process.waitForFinished(20000)) {
        m_process.kill();
        m_process.waitForFinished(20000);
    }
}

QString ProgramRun::howItEnded() const
{
    if (running()) return QStringLiteral("still running");
    // A crashed process's exit code is the signal that ended it.
    return m_process.exitStatus() == QProcess::CrashExit ? QStringLiteral("ended by signal %1").arg(m_process.exitCode())
                                                          : QStringLiteral("exited with code %1").arg(m_process.exitCode());
}

bool ProgramRun::waitForConnection()
{
    // The wait also ends when the program exits; the second check then decides, so an exit or a
    // timeout before any connection line returns false.
    return waitUntil([&] { return !running() || !connections(home()).isEmpty(); }, kStartDeadlineMs) &&
           !connections(home()).isEmpty();
}

QString ProgramRun::standardError() const
{
    QFile file(home() + QStringLiteral("/err.txt"));
    // Only the last 4000 bytes, the tail where a failure's message sits.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(4000)) : QString();
}

void ProgramRun::readSteps()
{
    m_pending += m_process.readAllStandardOutput();
    static const QByteArray kMark("QUILLO TEST: ");
    // Only whole lines are taken; a partial last line stays in m_pending until its newline
    // arrives, and lines without the mark are dropped.
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line.startsWith(kMark)) m_stepLines.emplace_back(now(), QString::fromUtf8(line.mid(kMark.size())));
    }
}

const std::vector<std::pair<qint64, QString>>& ProgramRun::stepLines()
{
    readSteps();
    return m_stepLines;
}

std::optional<qint64> ProgramRun::reachedAt(const QString& step, QString* said, int nth)
{
    for (const auto& [at, line] : stepLines()) {
        // A step matches exactly or followed by a space, so "load" matches "load 3" but not
        // "loaded"; with nth 2 the first match counts down to 1 and is skipped, and the second is
        // returned.
        if (line != step && !line.startsWith(step + QLatin1Char(' '))) continue;
        if (--nth > 0) continue;
        if (said) *said = line.mid(step.size()).trimmed();
        return at;
    }
    return std::nullopt;
}

std::vector<double> blockRms(const std::vector<float>& x, std::size_t from, std::size_t to, int block)
{
    std::vector<double> out;
    // Only whole blocks count: a tail shorter than `block` before `to` is left out, and `to` must
    // not exceed x.size().
    for (std::size_t at = from; at + block <= to; at += block) {
        double sum = 0.0;
        for (int i = 0; i < block; ++i) sum += double(x[at + i]) * x[at + i];
        out.push_back(std::sqrt(sum / block));
    }
    return out;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    // With an even count this picks the upper middle value, e.g. {1,2,3,4} gives 3; an empty list
    // gives 0.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

SilentRuns silentRuns(const std::vector<double>& rms, double threshold)
{
    SilentRuns runs;
    runs.blocks = rms.size();
    int run = 0;
    // The loop runs one past the end so that a run reaching the last block is still closed; e.g.
    // six blocks with 3 and 4 silent give gaps 1, silent 2, and at i=5 longest 2, longestAt 3.
    for (std::size_t i = 0; i <= rms.size(); ++i) {
        if (i < rms.size() && rms[i] < threshold) {
            runs.gaps += run == 0 ? 1 : 0;
            ++runs.silent;
            ++run;
            continue;
        }
        if (run > runs.longest) {
            runs.longest = run;
            runs.longestAt = i - std::size_t(run);
        }
        run = 0;
    }
    return runs;
}

// The clamp turns a zero amplitude into -180 dB instead of negative infinity.
double dbfs(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-9)); }

}  // namespace quillo::app

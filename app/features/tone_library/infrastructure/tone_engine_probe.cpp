/*
 * Finds and runs the probe program as a child process and pulls out its report. locate checks
 * candidate paths in order and defaultProbe wraps the first hit. run starts the program with --nam
 * and the model path, waits under the time limit and kills it if it is still running. It then
 * hands the collected standard output to lastJsonObjectLine.
 */
#include "features/tone_library/infrastructure/tone_engine_probe.h"

#include "shared/json_nesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace quillo::app {
namespace {

// The report is one flat object with a few small sub-objects.
constexpr int kMaxReportDepth = 8;
constexpr int kAfterKillMs = 5000;

bool isFile(const QString& path)
{
    // An empty path counts as missing, so a QUILLO_TONE_PROBE set to nothing falls through to the
    // next candidate.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

}  // namespace

ToneEngineProbe::ToneEngineProbe(QString program, std::chrono::milliseconds timeLimit)
    : m_program(std::move(program)), m_timeLimit(timeLimit)
{
}

std::optional<QString> ToneEngineProbe::locate()
{
    if (qEnvironmentVariableIsSet("QUILLO_TONE_PROBE")) {
        const QString fromEnvironment = qEnvironmentVariable("QUILLO_TONE_PROBE");
        if (isFile(fromEnvironment)) return fromEnvironment;
    }
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/quillo_tone_probe");
        if (isFile(beside)) return beside;
    }
    const QString development = QDir::current().filePath(QStringLiteral("build/release/bin/quillo_tone_probe"));
    if (isFile(development)) return development;
    return std::nullopt;
}

std::optional<ToneEngineProbe> ToneEngineProbe::defaultProbe()
{
    if (const auto program = locate()) return ToneEngineProbe(*program);
    return std::nullopt;
}

ToneProbeRun ToneEngineProbe::run(const QString& modelPath) const
{
    ToneProbeRun result;
    QProcess process;
    process.setProgram(m_program);
    process.setArguments({QStringLiteral("--nam"), modelPath});
    // Standard error is not read: sending it nowhere keeps a chatty probe from
    // blocking on a full pipe. Standard output is drained while we wait.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    // Start and finish each get the full limit, so a run can last about twice m_timeLimit plus
    // kAfterKillMs. A program that never starts gives a run with no exit code, no report and
    // timedOut false.
    if (!process.waitForStarted(static_cast<int>(m_timeLimit.count()))) return result;

    if (!process.waitForFinished(static_cast<int>(m_timeLimit.count()))) {
        // waitForFinished also returns false when the process has already ended, which is not
        // treated as a timeout.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kAfterKillMs);
            result.timedOut = true;
        }
    }
    // A crash or a kill leaves exitCode absent; only a normal exit records the code.
    if (!result.timedOut && process.exitStatus() == QProcess::NormalExit && process.state() == QProcess::NotRunning)
        result.exitCode = process.exitCode();
    result.json = lastJsonObjectLine(process.readAllStandardOutput());
    return result;
}

std::optional<ToneJson> lastJsonObjectLine(const QByteArray& output)
{
    const QList<QByteArray> lines = output.split('\n');
    // Lines are tried from the end: for output "loading\n{\"ok\":1}\n" the trailing empty line is
    // skipped and the object line is returned.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        if (!line.startsWith('{')) continue;
        // Undecodable bytes become U+FFFD, so the line still parses when they sit inside a text.
        const QByteArray text = QString::fromUtf8(line).toUtf8();
        const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
        // Nesting is checked before parsing, so a deeply nested line is skipped instead of
        // reaching the recursive parser.
        if (!jsonNestingWithin(view, kMaxReportDepth)) continue;
        // With exceptions off, invalid JSON yields a discarded value and the search moves on to
        // earlier lines.
        ToneJson parsed = ToneJson::parse(view.begin(), view.end(), nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) return parsed;
    }
    return std::nullopt;
}

}  // namespace quillo::app

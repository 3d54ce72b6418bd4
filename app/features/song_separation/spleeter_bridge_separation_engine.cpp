/*
 * Runs stem separation through one long-lived Python server process, talking to it in lines over
 * its standard input and output. separate() builds a JSON request line and hands it to
 * sendRequest. sendRequest waits on ensureServerRunning (start, then "READY" within a timer), then
 * queues a Pending entry that handleLine resolves with the next JSON line or a reply timer fails.
 * A failed first send disposes the server and tries once more, and interpretReply then checks the
 * reply and the stem files. Every process callback compares its process with m_process, so signals
 * from a replaced server are ignored; killed servers wait in m_retired until reaped.
 */
#include "features/song_separation/spleeter_bridge_separation_engine.h"

#include "features/song_separation/separation_cache.h"
#include "shared/future_result.h"
#include "shared/json_nesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <limits>

namespace quillo::app {
namespace {

constexpr int kFoldersSearched = 8;  // the working folder and up to seven of its ancestors
// A reply nested deeper than this is refused before it is parsed, with the same badReply as
// unparsable text.
constexpr int kReplyDepth = 16;
// The longest line a server may write: a reply is a few hundred bytes, so
// anything near this is a server gone wrong, whose bytes must not pile up.
constexpr qsizetype kLineLimit = 16 * 1024 * 1024;

const QString kMissing = QStringLiteral(
    "SpleeterBridgeSeparationEngine indisponivel: venv/script nao encontrados. Use NullSeparationEngine como fallback.");
const QString kNotReady =
    QStringLiteral("Servidor Spleeter nao ficou pronto a tempo (carregamento do modelo TensorFlow/Spleeter).");
const QString kGone = QStringLiteral("Servidor Spleeter encerrou inesperadamente.");
const QString kDisposed = QStringLiteral("Servidor Spleeter reiniciado antes de responder.");
const QString kNoProcess = QStringLiteral("Servidor Spleeter indisponivel apos tentativa de inicializacao.");
const QString kReplyTimeout = QStringLiteral("Timeout aguardando resposta do servidor Spleeter.");

std::exception_ptr stateError(const QString& message)
{
    return std::make_exception_ptr(SeparationError(SeparationError::Kind::state, message));
}

SeparationError badReply(const QString& what)
{
    return SeparationError(SeparationError::Kind::badReply, QStringLiteral("Spleeter bridge (servidor): %1").arg(what));
}

// The promise must already be started; setException followed by finish leaves the future failed.
template <typename T>
void failPromise(QPromise<T>& promise, std::exception_ptr error)
{
    promise.setException(error);
    promise.finish();
}

// True when the finished future holds no value: it failed or was cancelled.
template <typename T>
bool failed(QFuture<T>& future)
{
    // waitForFinished rethrows a stored exception, hence the catch; resultCount() == 0 covers a
    // cancelled future that threw nothing.
    try {
        future.waitForFinished();
        return future.resultCount() == 0;
    } catch (...) {
        return true;
    }
}

template <typename T>
bool failedWith(QFuture<T>& future, SeparationError::Kind kind)
{
    // True only when the stored exception is a SeparationError of that kind; a success or any
    // other exception gives false.
    try {
        future.waitForFinished();
    } catch (const SeparationError& e) {
        return e.kind() == kind;
    } catch (...) {
    }
    return false;
}

// Complete lines split off `buffer` at "\n" (a multi-byte character may straddle
// two reads, so bytes are split before decoding); the tail stays for later.
QStringList takeLines(QByteArray& buffer)
{
    // Example: buffer "ab\ncd\nef" yields "ab" and "cd", start ends at 6, and "ef" stays in the
    // buffer for the next read.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype end; (end = buffer.indexOf('\n', start)) >= 0; start = end + 1)
        lines << QString::fromUtf8(buffer.constData() + start, end - start);  // malformed bytes replaced
    buffer.remove(0, start);
    return lines;
}

}  // namespace

// The static initializer runs the signal call once per program, on the first construction of any
// instance.
SpleeterBridgeSeparationEngine::SpleeterBridgeSeparationEngine(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    // A write to a server that has just died must fail, not end the program.
    static const bool sigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);
    (void)sigpipeIgnored;
}

// Kills the current server and any retired ones synchronously, before QObject deletes its child
// processes.
SpleeterBridgeSeparationEngine::~SpleeterBridgeSeparationEngine() { shutDown(); }

std::shared_ptr<SpleeterBridgeSeparationEngine> SpleeterBridgeSeparationEngine::shared()
{
    // Created lazily and kept until static destruction; the quit connection is made only if an
    // application object exists at the first call.
    static std::shared_ptr<SpleeterBridgeSeparationEngine> bridge;
    if (!bridge) {
        bridge = std::make_shared<SpleeterBridgeSeparationEngine>();
        // The server goes with the program; a crash is covered by the child's parent-death signal.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, bridge.get(), [b = bridge.get()] { b->shutDown(); });
    }
    return bridge;
}

// A found root is cached. Example: from /a/b/c it checks /a/b/c, /a/b, /a and /, where cdUp fails
// and the search stops.
std::optional<QString> SpleeterBridgeSeparationEngine::projectRoot()
{
    if (m_root) return m_root;
    QDir folder(m_options.searchFrom.isEmpty() ? QDir::currentPath() : m_options.searchFrom);
    folder.makeAbsolute();
    for (int examined = 0; examined < kFoldersSearched; ++examined) {
        if (QFileInfo::exists(folder.filePath(markerFileName()))) {
            m_root = folder.absolutePath();
            return m_root;
        }
        if (!folder.cdUp()) break;  // the top of the file system
    }
    return std::nullopt;  // not remembered: the next call searches again
}

QString SpleeterBridgeSeparationEngine::interpreterPath()
{
    const auto root = projectRoot();
    if (!root) return {};
    const QString venv = *root + QStringLiteral("/tools/spleeter_env/venv/");
    // The POSIX layouts are tried before the Windows one; the first file that exists wins.
    for (const char* name : {"bin/python3", "bin/python", "Scripts/python.exe"})
        if (QFileInfo::exists(venv + QLatin1String(name))) return venv + QLatin1String(name);
    return {};
}

QString SpleeterBridgeSeparationEngine::scriptPath()
{
    const auto root = projectRoot();
    if (!root) return {};
    const QString script = *root + QStringLiteral("/tools/spleeter_bridge/server.py");
    return QFileInfo::exists(script) ? script : QString();
}

// Runs the root search and two file checks on each call, but starts no process.
bool SpleeterBridgeSeparationEngine::isAvailable() { return !interpreterPath().isEmpty() && !scriptPath().isEmpty(); }

QFuture<SeparationResult> SpleeterBridgeSeparationEngine::separate(const QString& inputPath, const QString& outputDir)
{
    // The folder is made first, so a failure here is reported at once without starting a server.
    if (!QDir().mkpath(outputDir))
        return failedFuture<SeparationResult>(stateError(QStringLiteral("Não foi possível criar a pasta %1").arg(outputDir)));
    nlohmann::ordered_json request;
    request["input"] = inputPath.toStdString();
    request["output_dir"] = outputDir.toStdString();
    // The replace handler substitutes invalid UTF-8 in the paths instead of throwing, and the
    // trailing newline makes the request a single line for the server.
    const QByteArray line =
        QByteArray::fromStdString(request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + '\n';

    // Held by a shared pointer because the first attempt's continuation or the retry's may be the
    // one that completes it.
    auto result = std::make_shared<QPromise<SeparationResult>>();
    result->start();
    auto future = result->future();
    // Any exception from taking the reply or interpreting it fails the promise with that same
    // exception.
    const auto finishWith = [this, result, outputDir](QFuture<QString> reply) {
        try {
            result->addResult(interpretReply(takeResult(reply), outputDir));
            result->finish();
        } catch (...) {
            failPromise(*result, std::current_exception());
        }
    };
    // Only transport failures are judged here: interpretReply runs later, inside finishWith, so a
    // reply the server did send is never retried. A badReply here can only come from
    // stopEndlessServer.
    sendRequest(line).then(this, [this, line, finishWith](QFuture<QString> first) {
        // A server that answered wrongly is not asked again: its failure is final.
        if (!failed(first) || failedWith(first, SeparationError::Kind::badReply)) return finishWith(first);
        // dispose() also fails every other request still pending on that server with kDisposed.
        dispose();  // one restart with a fresh server; its outcome is final
        sendRequest(line).then(this, finishWith);
    });
    return future;
}

QFuture<void> SpleeterBridgeSeparationEngine::ensureServerRunning()
{
    // A server already recorded serves, even before its "READY": its input waits in the pipe.
    if (m_process) return QtFuture::makeReadyFuture();
    const QString interpreter = interpreterPath();
    const QString script = scriptPath();
    if (interpreter.isEmpty() || script.isEmpty()) return failedFuture<void>(stateError(kMissing));

    // Parented to the engine, so it is deleted with it unless retire deletes it earlier.
    auto* process = new QProcess(this);
    process->setProgram(interpreter);
    process->setArguments({script});
    auto environment = QProcessEnvironment::systemEnvironment();
    // Unbuffered Python output lets "READY" and each reply reach the pipe as soon as they are
    // printed.
    environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(QDir::currentPath());
    // The pid is taken before the fork. In the child, a parent that differs means the program
    // already died before prctl ran, so no death signal would come and the child exits.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        // The server dies with the program, even when the program crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // An ignored SIGPIPE is inherited across exec, so the child gets the default disposition
        // back.
        std::signal(SIGPIPE, SIG_DFL);
    });
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { onStandardOutput(process); });
    connect(process, &QProcess::readyReadStandardError, this, [this, process] { onStandardError(process); });
    connect(process, &QProcess::started, this, [this, process] { m_startedPids << process->processId(); });
    connect(process, &QProcess::finished, this, [this, process] { onServerGone(process); });
    // Only FailedToStart is treated as the end here, since a crash is reported through finished as
    // well.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) onServerGone(process);
    });

    // State is reset before the start, so output from the new process is split and matched from a
    // clean slate.
    m_process = process;
    m_ready = false;
    m_stdoutTail.clear();
    m_stderrTail.clear();
    m_startWait = std::make_shared<QPromise<void>>();
    m_startWait->start();
    auto ready = m_startWait->future();
    if (m_readyTimer) m_readyTimer->deleteLater();  // this may run inside its own time-out
    m_readyTimer = new QTimer(this);
    m_readyTimer->setSingleShot(true);
    connect(m_readyTimer, &QTimer::timeout, this, [this] { failStart(kNotReady); });  // the process stays recorded
    // On time-out the ready future fails but m_process stays set, so the next ensureServerRunning
    // returns ready at once and sends to that same process.
    m_readyTimer->start(m_options.readyTimeoutMs);
    ++m_startCount;
    // start() is asynchronous: started, output and errors arrive later through the event loop.
    process->start(QIODevice::ReadWrite);
    return ready;
}

QFuture<QString> SpleeterBridgeSeparationEngine::sendRequest(const QByteArray& line)
{
    auto reply = std::make_shared<QPromise<QString>>();
    reply->start();
    auto future = reply->future();
    ensureServerRunning().then(this, [this, reply, line](QFuture<void> started) {
        try {
            started.waitForFinished();  // rethrows the start's failure
        } catch (...) {
            return failPromise(*reply, std::current_exception());
        }
        // The server may have gone between the start future and this continuation, for example
        // through onServerGone.
        if (!m_process) return failPromise(*reply, stateError(kNoProcess));
        // Each request gets its own id so its timer can find its entry after earlier entries were
        // popped.
        const quint64 id = m_nextRequestId++;
        // Entries queue in send order, which is the order handleLine pairs reply lines with them.
        m_pending.push_back({id, reply});
        // A short write counts as a dead server; the entry is removed so no later line is paired
        // with it.
        if (m_process->write(line) != line.size()) {
            std::erase_if(m_pending, [id](const Pending& p) { return p.id == id; });
            return failPromise(*reply, stateError(kGone));
        }
        // When this fires and the entry is still queued, the request fails with kind timeout.
        QTimer::singleShot(m_options.replyTimeoutMs, this, [this, id] {
            const auto it = std::find_if(m_pending.begin(), m_pending.end(), [id](const Pending& p) { return p.id == id; });
            if (it == m_pending.end()) return;  // answered or failed meanwhile
            auto late = it->reply;
            m_pending.erase(it);
            failPromise(*late, std::make_exception_ptr(SeparationError(SeparationError::Kind::timeout, kReplyTimeout)));
        });
    });
    return future;
}

SeparationResult SpleeterBridgeSeparationEngine::interpretReply(const QString& line, const QString& outputDir) const
{
    const std::string text = line.toStdString();
    nlohmann::ordered_json reply;
    try {
        if (!jsonNestingWithin(text, kReplyDepth)) throw std::runtime_error("nesting");
        reply = nlohmann::ordered_json::parse(text);
    } catch (const std::exception&) {
        throw badReply(QStringLiteral("resposta inválida: %1").arg(line));
    }
    // Valid JSON that is not an object, such as an array or a number, is refused the same way.
    if (!reply.is_object()) throw badReply(QStringLiteral("resposta inválida: %1").arg(line));

    const auto ok = reply.find("ok");
    // A missing, non-boolean or false "ok" is a failure the server reported itself: it is raised
    // with kind state and never triggers a restart.
    if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) {
        const auto error = reply.find("error");
        // The error text is "null" when the field is absent, the string itself when it is a
        // string, and otherwise its JSON dump.
        const QString text = error == reply.end() ? QStringLiteral("null")
                             : error->is_string()  ? QString::fromStdString(error->get<std::string>())
                                                   : QString::fromStdString(error->dump(-1, ' ', false,
                                                                            nlohmann::json::error_handler_t::replace));
        throw SeparationError(SeparationError::Kind::state, QStringLiteral("Spleeter bridge (servidor) falhou: %1").arg(text));
    }

    SeparationResult result;
    const auto rate = reply.find("sample_rate");
    // A JSON integer only (44100.0 and 4.41e4 are refused), range-checked before conversion.
    const bool rateInRange =
        rate != reply.end() &&
        (rate->is_number_unsigned() ? rate->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max())
                                    : rate->is_number_integer() && rate->get<std::int64_t>() >= 0 &&
                                          rate->get<std::int64_t>() <= std::numeric_limits<int>::max());
    if (!rateInRange) throw badReply(QStringLiteral("\"sample_rate\" não é um inteiro válido"));
    // After the range check the value fits both int64 and int.
    result.sampleRate = int(rate->get<std::int64_t>());
    const auto duration = reply.find("duration_seconds");
    if (duration == reply.end() || !duration->is_number())
        throw badReply(QStringLiteral("\"duration_seconds\" não é um número"));
    result.durationSeconds = duration->get<double>();
    const auto flag = reply.find("guitar_stem_is_approximation");
    // An absent or null flag keeps the result's default of true.
    if (flag != reply.end() && !flag->is_null()) {
        if (!flag->is_boolean()) throw badReply(QStringLiteral("\"guitar_stem_is_approximation\" não é booleano"));
        result.guitarStemIsApproximation = flag->get<bool>();
    }
    const auto model = reply.find("model");
    // "model" is only type-checked; its value is not used.
    if (model != reply.end() && !model->is_null() && !model->is_string())
        throw badReply(QStringLiteral("\"model\" não é um texto"));

    const QString folder = outputDir + QLatin1Char('/');
    result.guitarProxyStemPath = folder + SeparationCache::guitarProxyName();
    result.restStemPath = folder + SeparationCache::restName();
    // "ok" is not taken on trust: a stem that is not there would only fail later, at playback.
    for (const QString& stem : {result.guitarProxyStemPath, result.restStemPath})
        if (!QFileInfo(stem).isFile()) throw badReply(QStringLiteral("respondeu ok, mas o arquivo não existe: %1").arg(stem));
    return result;
}

void SpleeterBridgeSeparationEngine::onStandardOutput(QProcess* process)
{
    if (process != m_process) return;
    const QByteArray chunk = process->readAllStandardOutput();
    // A chunk with no newline that would push the tail past the limit stops the server before its
    // bytes are appended.
    if (!chunk.contains('\n') && m_stdoutTail.size() + chunk.size() > kLineLimit) return stopEndlessServer();
    m_stdoutTail += chunk;
    // The tail is searched again only when a line ended (a long line costs no rescans).
    for (const QString& raw : chunk.contains('\n') ? takeLines(m_stdoutTail) : QStringList()) {
        if (process != m_process) return;  // a line's consequence may have ended this server
        const QString line = raw.trimmed();
        if (!line.isEmpty()) handleLine(line);
    }
    // The remainder after the last newline can still exceed the limit when the chunk ended in a
    // long unterminated run.
    if (process == m_process && m_stdoutTail.size() > kLineLimit) stopEndlessServer();
}

// The order matters: the READY wait fails first, then pending requests get badReply so separate()
// does not retry them, and dispose() finds the queue already empty.
void SpleeterBridgeSeparationEngine::stopEndlessServer()
{
    // What follows in the pipe cannot be read as lines any more: the server is
    // broken, as when it answers garbage, and is stopped.
    m_stdoutTail = QByteArray();
    log(QStringLiteral("[spleeter_bridge] servidor escreveu mais de 16 MiB sem fim de linha; parado"));
    const auto error = std::make_exception_ptr(badReply(QStringLiteral("linha de mais de 16 MiB sem fim de linha")));
    failStart(QStringLiteral("Spleeter bridge (servidor): linha de mais de 16 MiB sem fim de linha"));
    for (auto& request : std::exchange(m_pending, {})) failPromise(*request.reply, error);
    dispose();
}

// Standard-error lines are only logged; they never complete or fail a request.
void SpleeterBridgeSeparationEngine::onStandardError(QProcess* process)
{
    if (process != m_process) return;
    const QByteArray chunk = process->readAllStandardError();
    m_stderrTail += chunk;
    for (const QString& line : chunk.contains('\n') ? takeLines(m_stderrTail) : QStringList()) log(QStringLiteral("[spleeter_bridge/server.py] ") + line);
    if (m_stderrTail.size() > kLineLimit) {
        // Only ever logged: the start of the endless line is kept, the rest dropped.
        log(QStringLiteral("[spleeter_bridge/server.py] ") + QString::fromUtf8(m_stderrTail.left(200)) +
            QStringLiteral(" … (linha sem fim, cortada)"));
        m_stderrTail = QByteArray();
    }
}

// "READY" is honoured once per server; any later one falls through and is logged as noise.
void SpleeterBridgeSeparationEngine::handleLine(const QString& line)
{
    if (!m_ready && line == QLatin1String("READY")) {
        m_ready = true;
        if (m_readyTimer) m_readyTimer->stop();
        if (auto wait = std::exchange(m_startWait, nullptr)) wait->finish();
        return;
    }
    // A line starting with '{' answers the oldest pending request, which relies on the server
    // answering in order.
    if (line.startsWith(QLatin1Char('{'))) {
        if (m_pending.empty()) return;  // nobody asked: dropped
        auto answered = m_pending.front().reply;
        m_pending.pop_front();
        answered->addResult(line);
        answered->finish();
        return;
    }
    log(QStringLiteral("[spleeter_bridge/server.py stdout noise] ") + line);
}

void SpleeterBridgeSeparationEngine::onServerGone(QProcess* process)
{
    if (process != m_process) return;  // an earlier server's end changes nothing
    // m_process is cleared before the failures go out, so a retry reached from them finds no
    // server and starts a new one.
    m_process = nullptr;
    m_ready = false;
    retire(process);
    failStart(kGone);  // no reason to wait for a "READY" that cannot come
    failPending(kGone);
}

void SpleeterBridgeSeparationEngine::failStart(const QString& message)
{
    if (m_readyTimer) m_readyTimer->stop();
    // exchange makes repeated calls harmless: only the first call fails the wait, and the rest
    // find it null.
    if (auto wait = std::exchange(m_startWait, nullptr)) failPromise(*wait, stateError(message));
}

void SpleeterBridgeSeparationEngine::failPending(const QString& message)
{
    // The queue is swapped out before failing, so a callback that adds a new request puts it in a
    // fresh queue, not the one being iterated.
    auto pending = std::exchange(m_pending, {});
    for (auto& request : pending) failPromise(*request.reply, stateError(message));
}

void SpleeterBridgeSeparationEngine::dispose()
{
    QProcess* process = std::exchange(m_process, nullptr);
    m_ready = false;
    // Disconnected first, so nothing more from the dropped process reaches onStandardOutput or
    // onServerGone.
    if (process) disconnect(process, nullptr, this, nullptr);
    failStart(kDisposed);
    failPending(kDisposed);
    if (!process) return;
    process->write("__shutdown__\n");  // a failure here is ignored
    process->kill();                   // at once, without waiting
    retire(process);
}

// deleteLater rather than delete, because this can run inside one of the process's own signal
// handlers. A process still running stays in m_retired until its finished signal.
void SpleeterBridgeSeparationEngine::retire(QProcess* process)
{
    disconnect(process, nullptr, this, nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    m_retired << process;
    connect(process, &QProcess::finished, this, [this, process] {
        m_retired.removeAll(process);
        process->deleteLater();
    });
}

// Synchronous, because at quit or destruction no event loop may be left to deliver finished. Each
// retired process is killed, waited for up to 2000 ms and deleted directly.
void SpleeterBridgeSeparationEngine::shutDown()
{
    dispose();
    for (QProcess* process : std::exchange(m_retired, {})) {
        disconnect(process, nullptr, this, nullptr);
        process->kill();
        process->waitForFinished(2000);  // killed: reaped at once
        delete process;
    }
}

void SpleeterBridgeSeparationEngine::log(const QString& line) const
{
    // The option's callback replaces standard-error output entirely; standard error is flushed
    // after each line.
    if (m_options.logLine) return m_options.logLine(line);
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

}  // namespace quillo::app

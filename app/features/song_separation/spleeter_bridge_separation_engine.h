#pragma once
// Stems made by an outside separation server: a Python script run by the
// interpreter of its own virtual environment, found in the development tree
// around the working folder (marked by the file "quillo.project"). One server
// process serves the whole run; it says "READY" once loaded, then answers one
// JSON line per request line, in order. A failed send (start, time-out, exit,
// pipe) restarts the server once; a reply saying "ok" is not true does not.
//
// UI thread only: everything runs as asynchronous steps on the event loop.
#include "features/song_separation/source_separation_engine.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace quillo::app {

struct SpleeterBridgeOptions {
    QString searchFrom;            // where the root search starts; empty: the current working folder
    int readyTimeoutMs = 180000;   // from the start to "READY"
    int replyTimeoutMs = 180000;   // from a request to its reply
    // Where the server's lines go (prefixed); empty: the program's standard error.
    std::function<void(const QString&)> logLine;
};

class SpleeterBridgeSeparationEngine : public QObject, public SourceSeparationEngine {
    Q_OBJECT
public:
    using Options = SpleeterBridgeOptions;

    explicit SpleeterBridgeSeparationEngine(Options options = {}, QObject* parent = nullptr);
    ~SpleeterBridgeSeparationEngine() override;

    // The program's one bridge, made on first use; it stops its server when the program quits.
    static std::shared_ptr<SpleeterBridgeSeparationEngine> shared();

    bool isAvailable() override;
    QFuture<SeparationResult> separate(const QString& inputPath, const QString& outputDir) override;
    // Forgets and stops the current server: pending requests fail, "__shutdown__"
    // is written and the process killed at once.
    void dispose();
    // dispose(), then waits briefly for every killed server to be reaped (at quit).
    void shutDown();

    static QString markerFileName() { return QStringLiteral("quillo.project"); }
    std::optional<QString> projectRoot();
    QString interpreterPath();  // empty when missing
    QString scriptPath();       // empty when missing

    // For tests: how many server starts were attempted, and the process ids of those that ran.
    int startCount() const { return m_startCount; }
    QList<qint64> startedPids() const { return m_startedPids; }
    bool hasServer() const { return m_process != nullptr; }

private:
    struct Pending {
        quint64 id = 0;
        std::shared_ptr<QPromise<QString>> reply;
    };

    QFuture<void> ensureServerRunning();
    QFuture<QString> sendRequest(const QByteArray& line);
    SeparationResult interpretReply(const QString& line, const QString& outputDir) const;
    void onStandardOutput(QProcess* process);
    void stopEndlessServer();
    void onStandardError(QProcess* process);
    void onServerGone(QProcess* process);
    void handleLine(const QString& line);
    void failPending(const QString& message);
    void failStart(const QString& message);
    void retire(QProcess* process);
    void log(const QString& line) const;

    Options m_options;
    std::optional<QString> m_root;
    QProcess* m_process = nullptr;
    bool m_ready = false;
    std::shared_ptr<QPromise<void>> m_startWait;  // the wait for "READY"
    QTimer* m_readyTimer = nullptr;
    QByteArray m_stdoutTail;
    QByteArray m_stderrTail;
    std::deque<Pending> m_pending;
    quint64 m_nextRequestId = 1;
    QList<QProcess*> m_retired;  // killed servers not reaped yet
    int m_startCount = 0;
    QList<qint64> m_startedPids;
};

}  // namespace quillo::app

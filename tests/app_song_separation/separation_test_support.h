#pragma once
// What the separation tests share: a temporary project tree whose interpreter
// is the fake server, waits on futures with the event loop running, and a look
// at whether a process id still runs.
#include "features/song_separation/spleeter_bridge_separation_engine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace quillo::app::test {

// <tmp>/root holding the marker, tools/spleeter_bridge/server.py (the behaviour
// lines) and tools/spleeter_env/venv/bin/python3 (the fake server, or a file
// that cannot be run).
struct FakeProject {
    explicit FakeProject(const QString& behaviour, bool runnable = true);
    // A folder `levels` below the root, made.
    QString below(int levels) const;
    int startsRecorded() const;  // as the fake counted them

    QTemporaryDir dir;
    QString root;
};

template <typename T>
bool waitFor(const QFuture<T>& future, int milliseconds = 60000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!future.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return future.isFinished();
}

// The value of a finished future, or the text of its error.
template <typename T>
struct Outcome {
    std::optional<T> value;
    QString error;
};
template <typename T>
Outcome<T> outcomeOf(QFuture<T> future)
{
    EXPECT_TRUE(waitFor(future)) << "no answer in time";
    try {
        future.waitForFinished();
        if (future.resultCount() == 0) return {std::nullopt, QStringLiteral("(cancelled)")};
        return {future.result(), {}};
    } catch (const std::exception& e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

// True while the process runs (a reaped or zombie process does not).
bool processRuns(qint64 pid);
// Waits until none of `pids` runs; false when one still does after the deadline.
bool nonRun(const QList<qint64>& pids, int milliseconds = 30000);

// A bridge on the project with the given time-outs, its lines collected.
struct TestBridge {
    TestBridge(const QString& searchFrom, int readyTimeoutMs = 600000, int replyTimeoutMs = 600000);
    std::shared_ptr<SpleeterBridgeSeparationEngine> bridge;
    std::shared_ptr<QStringList> lines = std::make_shared<QStringList>();
};

// A stereo 32-bit float WAV written by libsndfile: a centred tone and a tone on the left.
void writeStereoWav(const QString& path, int rate, double seconds);
void writeText(const QString& path, const QByteArray& bytes);
QByteArray readAll(const QString& path);

}  // namespace quillo::app::test

#pragma once
// Waiting on the song library's futures and live lists from a test, with a
// deadline of seconds; files in a temporary folder; Python's sqlite3 as the
// independent reader.
#include "features/song_library/application/song_library_providers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFuture>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quillo::app {

inline void PrintTo(const Show& show, std::ostream* out)
{
    *out << ShowRow{show.id, show.name, show.createdAt, show.scheduledAt}.toString().toStdString();
}

inline void PrintTo(const SetlistItem& i, std::ostream* out)
{
    *out << SetlistItemRow{i.id, i.showId, i.trackId, i.position, i.presetId, i.bpm, i.musicalKey, i.tuning}.toString().toStdString();
}

}  // namespace quillo::app

namespace quillo::app::test {

inline bool waitUntil(const std::function<bool()>& condition, int seconds = 20)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The future's value (or its exception), with the events posted meanwhile delivered.
template <typename T>
T await(QFuture<T> future)
{
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); })) << "the song library did not answer";
    QCoreApplication::processEvents();
    if constexpr (std::is_void_v<T>) future.waitForFinished();
    else return future.result();
}

// Lets every job given so far run and every delivery they posted arrive.
inline void settle(SongLibraryDatabase& database)
{
    await(database.run<int>([](SongLibrarySession&) { return 0; }));
    QCoreApplication::processEvents();
}

// Runs Python's sqlite3 on `script`, with the file as sys.argv[1]; its standard output.
inline QString python(const QString& script, const QString& file)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The folder where the tests leave files for an outside reader.
inline QString samplesFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../samples");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

struct TempLibrary {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("quillo_music.sqlite")); }
    std::shared_ptr<SongLibraryDatabase> open(std::function<void(const std::string&)> afterStatement = {}) const
    {
        return std::make_shared<SongLibraryDatabase>(SongLibraryDatabase::Options{path(), std::move(afterStatement)});
    }
};

}  // namespace quillo::app::test

#pragma once
// Audio files written at test time with libsndfile, and waiting on futures
// while the event loop runs (continuations come back on the UI thread).
#include "features/song_audio/audio_playback_engine.h"
#include "features/song_audio/null_audio_output.h"
#include "qt/wait_until.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quillo::test {

// Writes interleaved samples; `format` is a libsndfile SF_FORMAT_* major|minor.
void writeSound(const QString& path, int format, int rate, int channels, const std::vector<float>& interleaved);
// A sine of `seconds` at `frequency`, amplitude 0.5, written in every channel.
void writeSine(const QString& path, int format, int rate, int channels, double seconds, double frequency);
// A mono 32-bit float WAV of the given samples (exact values through the engine at its rate).
void writeFloatWav(const QString& path, int rate, const std::vector<float>& samples);
std::vector<float> ramp(int frames, float step);
// A 16-bit mono WAV built byte by byte (any rate, even one no writer accepts):
// `frames` of a 440 Hz sine; its header declares `claimedFrames` (default: `frames`).
QByteArray pcmWav(int rate, int frames, std::int64_t claimedFrames = -1);

// Files that look like tracks and do not play, as a user may pick them, with
// the reason the decoder gives (the message names the file).
struct UnplayableFile {
    QString name;
    QString reason;
};
std::vector<UnplayableFile> writeUnplayableFiles(const QString& folder);
// Every folder and file under `folder` (hidden ones too) with the file's bytes.
std::map<QString, QByteArray> folderSnapshot(const QString& folder);
// The entries added, removed or changed between two snapshots, named.
QString snapshotDifference(const std::map<QString, QByteArray>& before, const std::map<QString, QByteArray>& after);
// `sql` run on the SQLite file `database` by Python's sqlite3; its rows, one a line.
QString pythonSqlite(const QString& database, const QString& sql);
void writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

// Runs the event loop until the future finishes (deadline: seconds, for busy machines).
template <typename T>
bool waitFor(const QFuture<T>& future, int milliseconds = 30000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!future.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return future.isFinished();
}

// An engine on the null backend with the manual clock, at 48 kHz.
struct NullEngine {
    app::NullAudioOutput* output = nullptr;  // valid while the engine runs
    std::unique_ptr<app::AudioPlaybackEngine> engine;
    NullEngine();
    app::AudioPlaybackEngine::OutputFactory factory();
    app::SoundId load(const QString& path);
    // Advances the clock and returns the left channel of what was mixed.
    std::vector<float> advanceLeft(int frames);
};

}  // namespace quillo::test

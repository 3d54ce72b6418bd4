/*
 * Writes test audio and fixture files, compares folder contents, reads SQLite through Python and
 * drives a playback engine on a null output. writeSine and writeFloatWav pass through writeSound
 * to libsndfile. pcmWav builds a 16-bit mono WAV by hand, and writeUnplayableFiles uses it with
 * writeBytes to lay out damaged files. folderSnapshot is meant to be taken before and after an
 * action, with snapshotDifference naming what moved between the two. NullEngine's factory stores
 * the output the engine creates, so output stays null until the engine has called it.
 */
#include "song_audio_fixtures.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quillo::test {

void writeSound(const QString& path, int format, int rate, int channels, const std::vector<float>& interleaved)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    // libsndfile reads rate, channels and format from info; on failure the reason comes from
    // sf_strerror(nullptr), the library's last global error.
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error(std::string("sf_open: ") + sf_strerror(nullptr));
    // The frame count is samples divided by channels, so 10 interleaved stereo floats write 5
    // frames.
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
}

void writeSine(const QString& path, int format, int rate, int channels, double seconds, double frequency)
{
    // Rounded, not truncated: 1.5 s at 44100 Hz gives 66150 frames.
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<float> samples(frames * channels);
    // Every channel of a frame gets the same sample, and the phase comes from the frame index
    // alone.
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] = 0.5f * float(std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate));
    writeSound(path, format, rate, channels, samples);
}

void writeFloatWav(const QString& path, int rate, const std::vector<float>& samples)
{
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, samples);
}

std::vector<float> ramp(int frames, float step)
{
    std::vector<float> samples(frames);
    // Starts at one step, not zero: ramp(3, 0.1f) gives 0.1, 0.2, 0.3.
    for (int i = 0; i < frames; ++i) samples[i] = step * float(i + 1);
    return samples;
}

QByteArray pcmWav(int rate, int frames, std::int64_t claimedFrames)
{
    const auto le = [](QByteArray& out, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xFF));
    };
    // Two bytes per mono 16-bit frame. A negative claim means the real count. A claim of 3 h at
    // 8000 Hz gives 172800000 bytes while only `frames` are written.
    const std::uint64_t dataBytes = 2 * std::uint64_t(claimedFrames < 0 ? frames : claimedFrames);
    QByteArray wav("RIFF");
    // The RIFF size covers all that follows it: 4 for "WAVE", 24 for the fmt chunk and 8 for the
    // data chunk header make 36. It is capped at the 4-byte field's maximum.
    le(wav, std::min<std::uint64_t>(36 + dataBytes, 0xFFFFFFFFu), 4);
    wav += "WAVEfmt ";
    le(wav, 16, 4);
    le(wav, 1, 2);  // PCM
    le(wav, 1, 2);  // mono
    // Byte rate is rate × block align (2), then block align 2 and 16 bits per sample.
    le(wav, std::uint64_t(rate), 4);
    le(wav, 2 * std::uint64_t(rate), 4);
    le(wav, 2, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, std::min<std::uint64_t>(dataBytes, 0xFFFFFFFFu), 4);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // Amplitude 8000 of 32767. The cast through int16 stores negative samples as their
        // two's-complement low bytes.
        le(wav, std::uint16_t(std::int16_t(std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * t)))), 2);
    }
    return wav;
}

std::vector<UnplayableFile> writeUnplayableFiles(const QString& folder)
{
    const auto at = [&folder](const char* name) { return folder + QLatin1Char('/') + QString::fromUtf8(name); };
    writeBytes(at("vazio.wav"), {});
    const QByteArray whole = pcmWav(44100, 44100);
    // The first third of a one-second WAV: 88244 bytes become 29414, while the header still
    // declares 88200 data bytes.
    writeBytes(at("cortada.wav"), whole.left(whole.size() / 3));
    writeBytes(at("letra da música.mp3"), "Asa Branca\nQuando olhei a terra ardendo\nQual fogueira de São João\n");
    // An ID3 tag and nothing after it: what a tagger leaves of a track whose audio was lost.
    const QByteArray title = QByteArray(1, '\x03') + "Asa Branca";  // UTF-8 text frame
    // Frame header: id, a 4-byte big-endian size with only its last byte set (11 here), two flag
    // bytes, then an encoding byte and the text.
    QByteArray frame = QByteArray("TIT2") + QByteArray(3, '\0') + char(title.size()) + QByteArray(2, '\0') + title;
    // Tag header: version 4, revision 0, no flags, then a size with only its last byte set (21).
    // This holds only while the frame stays under 128 bytes.
    QByteArray tagOnly = QByteArray("ID3") + char(4) + QByteArray(5, '\0') + char(frame.size()) + frame;
    writeBytes(at("sem quadros.mp3"), tagOnly);
    // A valid header whose data chunk is empty.
    writeBytes(at("dados zero.wav"), pcmWav(44100, 0));
    return {
        {QStringLiteral("vazio.wav"), QStringLiteral("o arquivo está vazio")},
        {QStringLiteral("cortada.wav"),
         QStringLiteral("arquivo truncado: o cabeçalho promete mais áudio do que o arquivo contém")},
        {QStringLiteral("letra da música.mp3"), QStringLiteral("formato de áudio não reconhecido ou arquivo corrompido")},
        {QStringLiteral("sem quadros.mp3"), QStringLiteral("formato de áudio não reconhecido ou arquivo corrompido")},
        {QStringLiteral("dados zero.wav"), QStringLiteral("o arquivo não contém áudio")},
    };
}

std::map<QString, QByteArray> folderSnapshot(const QString& folder)
{
    std::map<QString, QByteArray> snapshot;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are paths relative to the folder with their leading slash: "/tmp/x/a/b" under
        // "/tmp/x" becomes "/a/b". A file that cannot be read is stored as empty bytes.
        snapshot[path.mid(folder.size())] = it.fileInfo().isDir() ? QByteArray("<folder>") : readBytes(path);
    }
    return snapshot;
}

QString snapshotDifference(const std::map<QString, QByteArray>& before, const std::map<QString, QByteArray>& after)
{
    QStringList changes;
    // Removals and changes come first, in before's sorted path order, and additions follow.
    // Identical snapshots give an empty string.
    for (const auto& [path, bytes] : before) {
        const auto it = after.find(path);
        if (it == after.end()) changes << QStringLiteral("removed ") + path;
        else if (it->second != bytes) changes << QStringLiteral("changed ") + path;
    }
    for (const auto& [path, bytes] : after)
        if (!before.count(path)) changes << QStringLiteral("added ") + path;
    return changes.join(QStringLiteral(", "));
}

QString pythonSqlite(const QString& database, const QString& sql)
{
    QProcess python;
    // Opened through a URI with mode=ro, so the query cannot write the database. Each row's values
    // are joined with '|', one row per line.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sqlite3,sys\n"
                                                       "c=sqlite3.connect('file:'+sys.argv[1]+'?mode=ro',uri=True)\n"
                                                       "for r in c.execute(sys.argv[2]): print('|'.join(map(str,r)))"),
                  database, sql});
    // A timeout after 60 s or a nonzero exit returns text starting with "python failed: " instead
    // of rows.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncates an existing file, and a short write throws too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// output is declared before engine, so it is already null when the engine calls the factory.
NullEngine::NullEngine() : engine(std::make_unique<app::AudioPlaybackEngine>(factory())) {}

app::AudioPlaybackEngine::OutputFactory NullEngine::factory()
{
    // Captures this, so the NullEngine must stay where it was built for as long as the engine may
    // create an output.
    return [this] {
        auto made = std::make_unique<app::NullAudioOutput>();
        output = made.get();
        return made;
    };
}

app::SoundId NullEngine::load(const QString& path)
{
    auto future = engine->loadSound(path);
    if (!waitFor(future)) throw std::runtime_error("load did not finish");
    return future.result();
}

std::vector<float> NullEngine::advanceLeft(int frames)
{
    // Cleared first so only the frames advanced here are returned.
    output->clearRecording();
    output->advance(frames);
    std::vector<float> left;
    // Reads the recording as two interleaved channels and keeps the even indices: 4 frames are 8
    // floats, and indices 0, 2, 4 and 6 are kept.
    for (std::size_t i = 0; i < output->recorded().size(); i += 2) left.push_back(output->recorded()[i]);
    return left;
}

}  // namespace quillo::test

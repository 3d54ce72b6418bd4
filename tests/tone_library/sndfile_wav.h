#pragma once
// Test helper: WAV bytes written by libsndfile, a writer that is not ours.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <vector>

namespace quillo::app::test {

// subtype: SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT …; samples
// interleaved. Empty bytes when libsndfile refused.
inline QByteArray sndfileWav(const std::vector<double>& interleaved, int channels, int rate, int subtype)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("written.wav")).toLocal8Bit();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* file = sf_open(path.constData(), SFM_WRITE, &info);
    if (!file) return {};
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    const bool written = sf_writef_double(file, interleaved.data(), frames) == frames;
    sf_close(file);
    QFile f(QString::fromLocal8Bit(path));
    if (!written || !f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Overwrites the RIFF size and the data chunk's size, as a streaming writer
// that never came back to fill them leaves them.
inline QByteArray withSizes(QByteArray bytes, std::uint32_t riffSize, std::uint32_t dataSize)
{
    const auto put = [&](qsizetype at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(4, riffSize);
    put(bytes.indexOf("data") + 4, dataSize);
    return bytes;
}

}  // namespace quillo::app::test

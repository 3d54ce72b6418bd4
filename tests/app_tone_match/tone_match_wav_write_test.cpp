// The writer of saved clones and previews: the exact layout, read back by
// libsndfile; the keep-level chunk that the tone library's converter looks
// for; and a write that fails leaving the file that was there.
#include "features/tone_match/infrastructure/tone_match_wav.h"
#include "features/tone_library/infrastructure/ir_converter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace quillo::app;

namespace {

// Reads four bytes from at, shifting in the last one first, so the lowest address ends up least
// significant.
std::uint32_t le32At(const QByteArray& b, int at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Deterministic noise in [-1, 1) (top 24 bits over 2^23, minus 1), decaying as exp(-i/900), with
// the first sample forced to 1.0.
std::vector<float> impulseResponse(int n)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    std::uint32_t noise = 7;
    for (int i = 0; i < n; ++i) {
        noise = noise * 1664525u + 1013904223u;
        x[static_cast<std::size_t>(i)] =
            static_cast<float>((static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * std::exp(-i / 900.0));
    }
    x[0] = 1.0f;
    return x;
}

struct SndRead {
    SF_INFO info{};
    std::vector<float> samples;
};

// On open failure info stays zeroed and samples stays empty, so the later comparisons fail rather
// than crash.
SndRead readWithSndfile(const QString& path)
{
    SndRead r;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &r.info);
    if (file == nullptr) return r;
    r.samples.resize(static_cast<std::size_t>(r.info.frames * r.info.channels));
    sf_read_float(file, r.samples.data(), static_cast<sf_count_t>(r.samples.size()));
    sf_close(file);
    return r;
}

}  // namespace

TEST(ToneMatchWavWrite, LayoutWithAndWithoutTheKeepLevelChunkReadBackUnchanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<float> ir = impulseResponse(8192);
    struct Case {
        bool keepLevel;
        qsizetype size;
        int dataAt;
    };
    // 8192 floats make 32768 data bytes; with the 44-byte header that is 32812. The keep-level
    // chunk adds 16, giving 32828 and moving data from offset 36 to 52.
    for (const Case c : {Case{true, 32828, 52}, Case{false, 32812, 36}}) {
        SCOPED_TRACE(c.keepLevel);
        const QString path = dir.filePath(c.keepLevel ? QStringLiteral("clone.wav") : QStringLiteral("preview.wav"));
        ToneMatchWav::writeFloatMono(path, ir, c.keepLevel);
        const QByteArray b = fileBytes(path);
        ASSERT_EQ(b.size(), c.size);
        EXPECT_EQ(b.left(4), "RIFF");
        EXPECT_EQ(le32At(b, 4), static_cast<std::uint32_t>(c.size - 8));
        EXPECT_EQ(b.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32At(b, 16), 16u);
        EXPECT_EQ(b.mid(20, 4), QByteArray("\x03\0\x01\0", 4));  // IEEE float, one channel
        EXPECT_EQ(le32At(b, 24), 48000u);
        // The byte rate is 48000 × 4 = 192000.
        EXPECT_EQ(le32At(b, 28), 192000u);
        EXPECT_EQ(b.mid(32, 4), QByteArray("\x04\0\x20\0", 4));  // block align 4, 32 bits
        if (c.keepLevel) {
            EXPECT_EQ(b.mid(36, 16), QByteArray("qltm\x08\0\0\0KEEPLVL1", 16));
        }
        EXPECT_EQ(b.mid(c.dataAt, 4), "data");
        EXPECT_EQ(le32At(b, c.dataAt + 4), 4u * 8192);
        // The converter's marker check must find the chunk in the clone and not in the preview.
        EXPECT_EQ(hasCloneKeepLevelMarker(b), c.keepLevel);

        const SndRead back = readWithSndfile(path);
        EXPECT_EQ(back.info.samplerate, 48000);
        EXPECT_EQ(back.info.channels, 1);
        EXPECT_EQ(back.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // Float samples are compared exactly, so every written value must come back unchanged
        // through both readers.
        EXPECT_EQ(back.samples, ir);
        EXPECT_EQ(ToneMatchWav::read(path).samples, ir);  // and our own reader skips the chunk
    }
    // Only the two outputs remain, so a successful write leaves no temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"clone.wav", "preview.wav"}));  // no leftovers
}

TEST(ToneMatchWavWrite, NoSamplesIsAHeaderAlone)
{
    // An empty sample list still gives a full 44-byte header and a zero-length data chunk, which
    // decodes to nothing at 48000 Hz.
    const QByteArray b = ToneMatchWav::encodeFloatMono({}, false);
    ASSERT_EQ(b.size(), 44);
    const ToneMatchAudio back = ToneMatchWav::decode(b);
    EXPECT_TRUE(back.samples.empty());
    EXPECT_EQ(back.sampleRate, 48000.0);
}

TEST(ToneMatchWavWrite, AWriteThatFailsLeavesTheFileThatWasThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("clone.wav"));
    const std::vector<float> first = impulseResponse(100);
    ToneMatchWav::writeFloatMono(path, first, true);

    // A second write replaces the file whole.
    const std::vector<float> second(50, 0.25f);
    ToneMatchWav::writeFloatMono(path, second, false);
    EXPECT_EQ(ToneMatchWav::read(path).samples, second);

    // The temporary file cannot be made (a folder stands in its place): an error, the old file intact.
    const QByteArray before = fileBytes(path);
    // The writer first writes to the path plus ".tmp", as the error message shows. A folder at
    // that name makes this step fail before the existing file is touched.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("clone.wav.tmp")));
    try {
        ToneMatchWav::writeFloatMono(path, first, true);
        ADD_FAILURE() << "the write did not fail";
    } catch (const ToneMatchFileError& e) {
        EXPECT_NE(std::string(e.what()).find("clone.wav.tmp"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fileBytes(path), before);

    // A folder that is not there.
    EXPECT_THROW(ToneMatchWav::writeFloatMono(dir.filePath(QStringLiteral("no/such/clone.wav")), first), ToneMatchFileError);
}

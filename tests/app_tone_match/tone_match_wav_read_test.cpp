// The reader of the match features: files written by libsndfile decode to what
// libsndfile itself reads from them; damaged and hostile files get their exact
// message, never a crash (this program also runs under ASan and UBSan); long
// files are cut at the limit the caller gives.
#include "features/tone_match/infrastructure/tone_match_wav.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

using namespace quillo::app;

namespace {

// --- Hand-made files ------------------------------------------------------------------

void putLe(QByteArray& out, std::uint32_t value, int bytes)
{
    // Writes the low byte first, as RIFF stores numbers: 0x1234 over two bytes becomes 0x34, then
    // 0x12.
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The declared size may differ from the payload, so a test can forge a chunk that lies about its
// length. An odd payload gets one pad byte, which the declared size does not count.
QByteArray chunk(const char* id, const QByteArray& payload, std::uint32_t declaredSize)
{
    QByteArray out(id, 4);
    putLe(out, declaredSize, 4);
    out += payload;
    if (payload.size() % 2) out.append('\0');
    return out;
}

QByteArray chunk(const char* id, const QByteArray& payload)
{
    // The honest form: the declared size is the payload's own.
    return chunk(id, payload, static_cast<std::uint32_t>(payload.size()));
}

QByteArray fmtPayload(int tag, int channels, std::uint32_t rate, int bits)
{
    QByteArray f;
    // A 16-byte fmt payload. For 2 channels of 16 bits the block align is 2 × 16 / 8 = 4, and at
    // 44100 Hz the byte rate is 176400.
    const int blockAlign = channels * bits / 8;
    putLe(f, static_cast<std::uint32_t>(tag), 2);
    putLe(f, static_cast<std::uint32_t>(channels), 2);
    putLe(f, rate, 4);
    putLe(f, rate * static_cast<std::uint32_t>(blockAlign), 4);
    putLe(f, static_cast<std::uint32_t>(blockAlign), 2);
    putLe(f, static_cast<std::uint32_t>(bits), 2);
    return f;
}

QByteArray wave(const QByteArray& chunks)
{
    QByteArray out("RIFF");
    // The RIFF size counts the four-byte form id plus the chunks, but not the RIFF id and size
    // fields themselves.
    putLe(out, static_cast<std::uint32_t>(4 + chunks.size()), 4);
    return out + "WAVE" + chunks;
}

QByteArray pcm16(std::initializer_list<int> values)
{
    QByteArray out;
    // Casting through uint16 stores negatives in two's complement, so -32768 becomes 0x8000.
    for (int v : values) putLe(out, static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)), 2);
    return out;
}

// Folds either outcome into one string, "decoded N" with the sample count or the exception's
// message, so a table compares one value. Any other exception type escapes and fails the test.
std::string refusal(const QByteArray& bytes)
{
    try {
        const ToneMatchAudio audio = ToneMatchWav::decode(bytes);
        return "decoded " + std::to_string(audio.samples.size());
    } catch (const ToneMatchWavException& e) {
        return e.what();
    }
}

// --- libsndfile as the independent writer and reader ------------------------------------

struct SndFormat {
    const char* name;
    int format;
    int channels;
    int rate;
    double lsb;  // one step of the stored samples, as libsndfile scales them
};

void writeWithSndfile(const QString& path, const SndFormat& f, int frames)
{
    // libsndfile picks the on-disk layout from format, rate and channel count; frames counts
    // per-channel frames, not samples.
    SF_INFO info{};
    info.samplerate = f.rate;
    info.channels = f.channels;
    info.format = f.format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<double> interleaved(static_cast<std::size_t>(frames * f.channels));
    // A fixed seed makes the file identical on every run.
    std::uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < f.channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits of the generator over 2^24 fall in [0, 1); centred and scaled, the
            // noise stays within ±0.1. Added to the 0.7 sine, the signal stays below 0.8 and never
            // clips.
            const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.2;
            // Channels differ, so an average that is not an average shows.
            interleaved[static_cast<std::size_t>(i * f.channels + c)] =
                0.7 * std::sin(2.0 * std::numbers::pi * (220.0 * (c + 1)) * i / f.rate) + n;
        }
    }
    EXPECT_EQ(sf_writef_double(file, interleaved.data(), frames), frames);
    sf_close(file);
}

// libsndfile's own read of the file, channels averaged.
std::vector<double> readWithSndfile(const QString& path, int* rate)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    // On failure the vector is empty and *rate is left as it was, so the caller's size check
    // fails.
    if (file == nullptr) return {};
    std::vector<double> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_double(file, interleaved.data(), info.frames);
    sf_close(file);
    *rate = info.samplerate;
    std::vector<double> mono(static_cast<std::size_t>(info.frames));
    for (sf_count_t i = 0; i < info.frames; ++i) {
        double sum = 0;
        for (int c = 0; c < info.channels; ++c) sum += interleaved[static_cast<std::size_t>(i * info.channels + c)];
        // Each frame becomes the plain mean of its channels, the same reduction the decoder is
        // expected to make.
        mono[static_cast<std::size_t>(i)] = sum / info.channels;
    }
    return mono;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(ToneMatchWavRead, FilesWrittenByLibsndfileDecodeToLibsndfilesOwnRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const double floatStep = std::ldexp(1.0, -23);  // what a float result can hold near full scale
    // Each format is held to one step of what it stores. The float step is used for 32-bit PCM,
    // float and double, because the decoder returns float samples and cannot be finer than that.
    const SndFormat formats[] = {
        {"pcm16_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1.0 / 32768},
        {"pcm16_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, 1.0 / 32768},
        {"pcm24_extensible_stereo", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, 96000, 1.0 / 8388608},
        {"pcm24_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 22050, 1.0 / 8388608},
        {"pcm32_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 48000, floatStep},
        {"float_stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, floatStep},
        {"float_extensible_mono", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 1, 32000, floatStep},
        {"double_stereo", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 88200, floatStep},
        {"pcm16_six_channels", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 48000, 1.0 / 32768},
    };
    for (const SndFormat& f : formats) {
        SCOPED_TRACE(f.name);
        const QString path = dir.filePath(QString::fromLatin1(f.name) + QStringLiteral(".wav"));
        // Each format gets the same 3001 frames, so every comparison covers the same signal.
        writeWithSndfile(path, f, 3001);
        int rate = 0;
        const std::vector<double> expected = readWithSndfile(path, &rate);
        ASSERT_EQ(expected.size(), 3001u);
        // Byte 20 is the low byte of the format tag (12 bytes of RIFF header plus the fmt chunk's
        // 8). 0xFE there confirms libsndfile wrote the extensible form rather than a plain one.
        if ((f.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX) {
            ASSERT_EQ(static_cast<unsigned char>(fileBytes(path)[20]), 0xFEu);  // the extensible tag
        }

        // The file reader and the in-memory decoder must agree exactly, and both must match
        // libsndfile's averaged read to within one step.
        const ToneMatchAudio fromFile = ToneMatchWav::read(path);
        const ToneMatchAudio fromBytes = ToneMatchWav::decode(fileBytes(path));
        EXPECT_EQ(fromFile.sampleRate, rate);
        EXPECT_EQ(fromFile.samples, fromBytes.samples);
        EXPECT_EQ(fromFile.sampleRate, fromBytes.sampleRate);
        ASSERT_EQ(fromFile.samples.size(), expected.size());
        double worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(fromFile.samples[i] - expected[i]));
        EXPECT_LE(worst, f.lsb);
    }
}

TEST(ToneMatchWavRead, DamagedAndUnsupportedFilesAreRefusedWithTheirMessage)
{
    const QByteArray fmt16 = chunk("fmt ", fmtPayload(1, 1, 48000, 16));
    const QByteArray someData = chunk("data", pcm16({1, 2, 3, 4}));
    QByteArray extensibleShort = fmtPayload(0xFFFE, 1, 48000, 24);
    extensibleShort += QByteArray(8, '\0');  // 24 bytes: too short to hold a sub-format
    QByteArray extensibleCut = fmtPayload(0xFFFE, 1, 48000, 24);
    extensibleCut += QByteArray(2, '\0');  // cbSize, then the file ends inside the sub-format

    // The four shared messages come from the decoder's own constants; unsupported formats instead
    // name their bits and tag in the message.
    const std::string cut = ToneMatchWav::kCutHeader;
    const std::string notWav = ToneMatchWav::kNotWav;
    const std::string noFormat = ToneMatchWav::kNoFormat;
    const std::string noData = ToneMatchWav::kNoData;
    struct Case {
        const char* name;
        QByteArray bytes;
        std::string expected;
    };
    // 43 bytes is one short of the 44 that a fmt chunk and an empty data chunk take, and counts as
    // not a WAV, not as a cut header. Data found before any fmt does not count, so fmt must come
    // first. The short extensible payload is 16 + 8 = 24 bytes, and its tag 0xFFFE prints as
    // 65534. Skipping the chunk that claims 4 GB lands past the end, so the data after it is never
    // reached. The cut extensible fmt declares 40 bytes but holds 18.
    const Case cases[] = {
        {"43 bytes", wave(fmt16 + chunk("data", {})).left(43), notWav},
        {"empty", QByteArray(), notWav},
        {"RIFX", QByteArray("RIFX") + wave(fmt16 + someData).mid(4), notWav},
        {"AVI instead of WAVE", wave(fmt16 + someData).replace(8, 4, "AVI "), notWav},
        {"no fmt chunk", wave(chunk("LIST", QByteArray(24, 'x')) + someData), noFormat},
        {"fmt after data", wave(someData + chunk("LIST", QByteArray(24, 'x')) + fmt16), noFormat},
        {"0 channels", wave(chunk("fmt ", fmtPayload(1, 0, 48000, 16)) + someData), noFormat},
        {"8-bit PCM", wave(chunk("fmt ", fmtPayload(1, 1, 8000, 8)) + someData),
         "Formato de WAV não suportado (8 bits, tipo 1)."},
        {"16-bit float", wave(chunk("fmt ", fmtPayload(3, 1, 48000, 16)) + someData),
         "Formato de WAV não suportado (16 bits, tipo 3)."},
        {"24-bit float", wave(chunk("fmt ", fmtPayload(3, 1, 48000, 24)) + someData),
         "Formato de WAV não suportado (24 bits, tipo 3)."},
        {"format 2", wave(chunk("fmt ", fmtPayload(2, 1, 48000, 16)) + someData),
         "Formato de WAV não suportado (16 bits, tipo 2)."},
        {"extensible without room for its sub-format", wave(chunk("fmt ", extensibleShort) + someData),
         "Formato de WAV não suportado (24 bits, tipo 65534)."},
        {"no data chunk", wave(fmt16 + chunk("LIST", QByteArray(30, 'x'))), noData},
        {"a chunk claiming 4 GB before the data", wave(fmt16 + chunk("junk", QByteArray(8, 'x'), 0xFFFFFFFF) + someData),
         noData},
        {"fmt cut by the end of the file", wave(chunk("LIST", QByteArray(20, 'x')) + QByteArray("fmt ") +
                                                    QByteArray("\x10\0\0\0\x01\0\x01\0", 8)),
         cut},
        {"fmt declaring fewer than 16 bytes", wave(chunk("fmt ", fmtPayload(1, 1, 48000, 16).left(8)) + someData), cut},
        {"extensible cut inside its sub-format",
         wave(chunk("LIST", QByteArray(4, 'x')) + chunk("fmt ", extensibleCut, 40)), cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.bytes), c.expected);
    }
}

TEST(ToneMatchWavRead, EveryCutOfAGoodFileIsDecodedOrRefusedNeverReadPast)
{
    // A 24-bit stereo extensible payload. After the 16 fmt bytes come cbSize 22, 24 valid bits,
    // channel mask 3 and a 16-byte sub-format, 40 bytes in all.
    QByteArray extensible = fmtPayload(0xFFFE, 2, 44100, 24);
    putLe(extensible, 22, 2);
    putLe(extensible, 24, 2);
    putLe(extensible, 3, 4);
    extensible += pcm16({1, 0}) + QByteArray("\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 12);
    // A 5-byte LIST chunk, padded to 6, comes first so that skipping and padding run before fmt.
    // The 240 data bytes are 40 frames of 6 bytes (two channels of 3).
    const QByteArray full = wave(chunk("LIST", QByteArray(5, 'x')) + chunk("fmt ", extensible) +
                                 chunk("data", QByteArray(6 * 40, '\x11')));
    const ToneMatchAudio whole = ToneMatchWav::decode(full);
    ASSERT_EQ(whole.samples.size(), 40u);
    // Every prefix, from empty to whole, must either decode or give one of three known messages.
    // No cut may make the decoder read past the bytes it was given, which the sanitizers would
    // report.
    for (qsizetype n = 0; n <= full.size(); ++n) {
        const std::string outcome = refusal(full.left(n));
        const bool known = outcome.rfind("decoded ", 0) == 0 || outcome == ToneMatchWav::kNotWav ||
                           outcome == ToneMatchWav::kCutHeader || outcome == ToneMatchWav::kNoData;
        EXPECT_TRUE(known) << n << ": " << outcome;
    }
    // Any one byte of the header changed: still a known outcome.
    for (qsizetype at = 0; at < full.size() - 6 * 40; ++at) {
        for (const char value : {'\0', '\x7F', '\xFF'}) {
            QByteArray bad = full;
            bad[at] = value;
            // Only ToneMatchWavException may leave decode; any other exception fails
            // EXPECT_NO_THROW, and a crash fails the run.
            EXPECT_NO_THROW({
                try {
                    ToneMatchWav::decode(bad);
                } catch (const ToneMatchWavException&) {
                }
            }) << at;
        }
    }
}

TEST(ToneMatchWavRead, LengthRules)
{
    const QByteArray fmt16Stereo = chunk("fmt ", fmtPayload(1, 2, 44100, 16));

    // The smallest file: a format and an empty data chunk give no samples at the declared rate.
    const ToneMatchAudio empty = ToneMatchWav::decode(wave(chunk("fmt ", fmtPayload(1, 1, 22050, 16)) + chunk("data", {})));
    EXPECT_TRUE(empty.samples.empty());
    EXPECT_EQ(empty.sampleRate, 22050.0);

    // Stereo is averaged; a data size beyond the file is cut to the bytes there, and a partial frame dropped.
    QByteArray beyond = wave(fmt16Stereo + chunk("data", pcm16({16384, 0, -32768, -32768}) + QByteArray(3, '\x7F'), 1000));
    beyond.chop(1);  // the pad byte the chunk helper added for the odd payload
    const ToneMatchAudio cut = ToneMatchWav::decode(beyond);
    ASSERT_EQ(cut.samples.size(), 2u);
    // Frame one averages 16384 and 0 to 8192, and 8192 / 32768 = 0.25. Frame two averages two
    // -32768s to -1.0.
    EXPECT_FLOAT_EQ(cut.samples[0], 0.25f);
    EXPECT_FLOAT_EQ(cut.samples[1], -1.0f);

    // An odd-sized chunk is followed by its pad byte before the next chunk id.
    const QByteArray oddFmt = fmtPayload(1, 1, 8000, 16) + QByteArray(1, '\x55');
    // The fmt payload is 17 bytes, so a pad byte follows it. Unless the pad is skipped, the next
    // chunk id is read one byte early and the data chunk is misread.
    const ToneMatchAudio padded = ToneMatchWav::decode(wave(chunk("fmt ", oddFmt) + chunk("data", pcm16({-16384}))));
    ASSERT_EQ(padded.samples.size(), 1u);
    EXPECT_EQ(padded.sampleRate, 8000.0);
    // -16384 / 32768 = -0.5.
    EXPECT_FLOAT_EQ(padded.samples[0], -0.5f);

    // A later fmt chunk overrides an earlier one.
    const ToneMatchAudio later = ToneMatchWav::decode(
        wave(chunk("fmt ", fmtPayload(1, 1, 8000, 8)) + chunk("fmt ", fmtPayload(1, 1, 16000, 16)) +
             chunk("data", pcm16({8192, 8192}))));
    EXPECT_EQ(later.sampleRate, 16000.0);
    EXPECT_EQ(later.samples.size(), 2u);

    // The limit is round(maxSeconds × rate) frames, both in memory and from a file.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 3 × 44100 frames of 4 bytes each (16-bit stereo): exactly three seconds.
    const QByteArray threeSeconds = wave(fmt16Stereo + chunk("data", QByteArray(3 * 44100 * 4, '\x01')));
    const QString path = dir.filePath(QStringLiteral("three.wav"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(threeSeconds);
    out.close();
    struct Limit {
        double seconds;
        std::size_t frames;
    };
    // Frames are round(seconds × 44100): 1.5 gives 66150, 0.00001 gives 0.441 and so 0, and 0.001
    // gives 44.1 and so 44. 300 s asks for more than the file holds and gets all of it. Zero,
    // negative and NaN give nothing.
    for (const Limit l : {Limit{300, 3 * 44100}, Limit{1.5, 66150}, Limit{0.00001, 0}, Limit{1e-3, 44}, Limit{0, 0},
                          Limit{-1, 0}, Limit{std::nan(""), 0}}) {
        SCOPED_TRACE(l.seconds);
        EXPECT_EQ(ToneMatchWav::decode(threeSeconds, l.seconds).samples.size(), l.frames);
        EXPECT_EQ(ToneMatchWav::read(path, l.seconds).samples.size(), l.frames);
    }
    // With no limit, the whole file is read.
    EXPECT_EQ(ToneMatchWav::read(path).samples.size(), 3u * 44100);
}

TEST(ToneMatchWavRead, AFileThatCannotBeOpenedIsAFileError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The missing file's error names the file and carries the system's reason. Opening a folder is
    // also a file error rather than a format error.
    try {
        ToneMatchWav::read(dir.filePath(QStringLiteral("missing.wav")));
        FAIL() << "read a missing file";
    } catch (const ToneMatchFileError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.wav: No such file or directory"), std::string::npos) << e.what();
    }
    EXPECT_THROW(ToneMatchWav::read(dir.path()), ToneMatchFileError);  // a folder
}

// The WAV impulse-response analyzer: structure failures, decoding, the
// measurements, the findings in their order under both engine profiles, and the
// content fingerprint. Files are built byte by byte.
#include "features/tone_library/infrastructure/wav_ir_analyzer.h"

#include "finding_codes.h"
#include "sndfile_wav.h"
#include "wav_bytes.h"

#include <QStringList>
#include <QTemporaryDir>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace quillo::app::test {
namespace {

// Interleaves two channels as L, R, L, R. The loop runs over left's length, so right must be at
// least as long.
std::vector<double> stereoOf(const std::vector<double>& left, const std::vector<double>& right)
{
    std::vector<double> out;
    for (size_t i = 0; i < left.size(); ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
    return out;
}

// One table row holds the file bytes, the finding codes expected in order, and the engine profile
// to judge against (the current one by default).
struct WavCase {
    const char* name;
    QByteArray bytes;
    QStringList codes;             // in order
    // An empty string means the messages are not checked.
    const char* inMessage = "";    // part of the first finding's message, when given
    // hasInfo also covers the fingerprint and a single onDecoded call: the table expects all three
    // or none.
    bool hasInfo = true;
    const QuilloEngineProfile* profile = &currentEngineProfile;
};

class WavIrAnalyzerTable : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavIrAnalyzerTable, RaisesTheFindingsInOrder)
{
    const WavCase& c = GetParam();
    int decodedCalls = 0;
    const WavIrAnalysisResult r =
        analyzeWavIr(c.bytes, *c.profile, [&](const std::vector<double>&, std::int64_t) { ++decodedCalls; });
    EXPECT_EQ(codesOf(r.findings), c.codes);
    EXPECT_EQ(r.info.has_value(), c.hasInfo);
    EXPECT_EQ(r.fingerprint.has_value(), c.hasInfo);
    EXPECT_EQ(decodedCalls, c.hasInfo ? 1 : 0) << "onDecoded once for a decodable file, never otherwise";
    if (*c.inMessage != '\0') {
        ASSERT_FALSE(r.findings.empty());
        bool found = false;
        // The text may be in any finding, not only the first.
        for (const ToneFinding& f : r.findings) found = found || f.message.contains(QString::fromUtf8(c.inMessage));
        EXPECT_TRUE(found) << c.inMessage << " in " << r.findings.front().message.toStdString();
    }
}

// 4000 frames at 48 kHz last about 83 ms, and the plain 16-bit mono row expects no findings for
// it.
const std::vector<double> kIr = decayingIr(4000);

INSTANTIATE_TEST_SUITE_P(Files, WavIrAnalyzerTable, ::testing::Values(
    WavCase{"Plain48kMono16", plainWav(kIr, 1, 48000, 16), {}},
    WavCase{"Float32", plainWav(kIr, 1, 48000, 32, true), {}},
    WavCase{"TooShort", QByteArray("RIFF\x04\0\0\0WAV", 11), {"wav_too_short"}, "", false},
    WavCase{"Rifx", WavBytes().header("RIFX").fmt(1, 1, 48000, 16).data(pcmBytes(kIr, 16)).bytes(), {"wav_variant"}, "RIFX", false},
    WavCase{"Rf64", WavBytes().header("RF64").bytes(), {"wav_variant"}, "RF64", false},
    WavCase{"NotWave", WavBytes().header("RIFF", "AVI ").bytes(), {"not_wav"}, "", false},
    WavCase{"NothingAfterHeader", WavBytes().bytes(), {"wav_missing_chunk"}, "", false},
    WavCase{"EmptyData", WavBytes().fmt(1, 1, 48000, 16).data("").bytes(), {"wav_empty"}, "", false},
    WavCase{"Fmt14", WavBytes().fmt(1, 1, 48000, 16, 0, 14).data(pcmBytes(kIr, 16)).bytes(), {"wav_fmt_invalid"}, "", false},
    WavCase{"NoData", WavBytes().fmt(1, 1, 48000, 16).bytes(), {"wav_missing_chunk"}, "", false},
    WavCase{"DataOnly", WavBytes().data(pcmBytes(kIr, 16)).bytes(), {"wav_missing_chunk"}, "", false},
    WavCase{"OddListBeforeData",
            WavBytes().fmt(1, 1, 48000, 16).chunk("LIST", "abcde").data(pcmBytes(kIr, 16)).bytes(), {}},
    WavCase{"ExtensiblePcm16",
            WavBytes().fmt(0xFFFE, 1, 48000, 16, 0, 40, 1).data(pcmBytes(kIr, 16)).bytes(),
            {"ir_convert_format"}, "PCM 16 bits (WAV estendido)"},
    WavCase{"ExtensiblePcm16Plain",
            WavBytes().fmt(0xFFFE, 1, 48000, 16, 0, 40, 1).data(pcmBytes(kIr, 16)).bytes(),
            {"ir_format_engine"}, "PCM 16 bits (WAV estendido)", true, &plainEngineProfile},
    WavCase{"ExtensibleWithoutSubFormat",
            WavBytes().fmt(0xFFFE, 1, 48000, 16, 0, 18).data(pcmBytes(kIr, 16)).bytes(),
            {"wav_codec"}, "formato de áudio código 0 (comprimido ou especial)", false},
    WavCase{"Adpcm", WavBytes().fmt(2, 1, 48000, 4, 1).data("abcd").bytes(), {"wav_codec"},
            "formato de áudio código 2", false},
    WavCase{"Pcm12", WavBytes().fmt(1, 1, 48000, 12, 2).data("abcd").bytes(), {"wav_codec"}, "PCM de 12 bits", false},
    WavCase{"Float16", WavBytes().fmt(3, 1, 48000, 16).data("abcd").bytes(), {"wav_codec"}, "float de 16 bits", false},
    WavCase{"NoChannels", WavBytes().fmt(1, 0, 48000, 16, 2).data("abcd").bytes(), {"wav_no_channels"}, "", false},
    WavCase{"BlockAlign", WavBytes().fmt(1, 2, 48000, 16, 2).data("abcd").bytes(), {"wav_block_align"}, "", false},
    WavCase{"RateLow", WavBytes().fmt(1, 1, 7999, 16).data("abcd").bytes(), {"wav_rate_invalid"}, "7999 Hz", false},
    WavCase{"RateHigh", WavBytes().fmt(1, 1, 384001, 16).data("abcd").bytes(), {"wav_rate_invalid"}, "384001 Hz", false},
    WavCase{"Pcm8", plainWav(kIr, 1, 48000, 8), {"ir_convert_format", "ir_low_bits"}, "PCM 8 bits"},
    WavCase{"Pcm24", plainWav(kIr, 1, 48000, 24), {"ir_convert_format"}, "PCM 24 bits"},
    WavCase{"Pcm32", plainWav(kIr, 1, 48000, 32), {"ir_convert_format"}, "PCM 32 bits"},
    WavCase{"Float64", plainWav(kIr, 1, 48000, 64, true), {"ir_convert_format"}, "Float 64 bits"},
    WavCase{"Rate44k7526", plainWav(decayingIr(7526), 1, 44100, 16), {"ir_resample"}, "44,1 kHz"},
    WavCase{"Rate44k7527", plainWav(decayingIr(7527), 1, 44100, 16), {"ir_resample", "ir_truncate"}, "44,1 kHz"},
    WavCase{"Rate44kPlain", plainWav(decayingIr(7527), 1, 44100, 16), {"ir_rate_engine", "ir_too_long"}, "171 ms",
            true, &plainEngineProfile},
    WavCase{"LongAt48k", plainWav(decayingIr(12000), 1, 48000, 16), {"ir_truncate"}, "250 ms"},
    WavCase{"VeryShort", plainWav(decayingIr(50, 0.05), 1, 48000, 16), {"ir_very_short"}, "1,04 ms"},
    WavCase{"Stereo", plainWav(stereoOf(kIr, kIr), 2, 48000, 16), {"ir_stereo"}},
    WavCase{"ThreeChannels", WavBytes().fmt(1, 3, 48000, 16).data(pcmBytes(decayingIr(3 * 4000), 16)).bytes(),
            {"ir_multichannel"}, "3 canais"},
    WavCase{"CancellingStereo", plainWav(stereoOf(kIr, [] { auto r = kIr; for (double& x : r) x = -x; return r; }()), 2, 48000, 16),
            {"ir_silent", "ir_stereo"}},
    WavCase{"LeadingSilence", plainWav(decayingIr(4000, 0.5, 100), 1, 48000, 16), {"ir_leading_silence"}, "2,1 ms"},
    WavCase{"LeadingSilencePlain", plainWav(decayingIr(4000, 0.5, 100), 1, 48000, 16), {"ir_leading_silence"},
            "atrasa a guitarra", true, &plainEngineProfile},
    WavCase{"ShortLeadingSilence", plainWav(decayingIr(4000, 0.5, 90), 1, 48000, 16), {}},
    WavCase{"Clipped", plainWav(decayingIr(4000, 1.0), 1, 48000, 16), {"ir_clipped"}, "1 amostra(s)"},
    WavCase{"FloatOver0dB", plainWav(decayingIr(4000, 2.0), 1, 48000, 32, true), {"ir_over_0dbfs"}, "+6,0 dBFS"},
    WavCase{"Dc", plainWav(std::vector<double>(4000, 0.02), 1, 48000, 16), {"ir_dc"}},
    WavCase{"Truncated", WavBytes().fmt(1, 1, 48000, 16).data(pcmBytes(decayingIr(300), 16), 1000).bytes(),
            {"wav_truncated"}, "declara 1000 bytes de áudio e tem 600"}
), [](const auto& info) { return std::string(info.param.name); });

TEST(WavIrAnalyzer, MeasuresTheDecodedMonoMix)
{
    // 10 zero frames, then a stereo pair whose mean is 0.25, then one at -1/+1.
    std::vector<double> left(200, 0.0), right(200, 0.0);
    left[10] = 0.5;
    right[11] = -1.0;
    left[11] = 1.0;
    std::vector<double> mono;
    const auto r = analyzeWavIr(plainWav(stereoOf(left, right), 2, 48000, 16), currentEngineProfile,
                                [&](const std::vector<double>& samples, std::int64_t rate) {
                                    mono = samples;
                                    EXPECT_EQ(rate, 48000);
                                });
    ASSERT_TRUE(r.info);
    ASSERT_EQ(mono.size(), 200u);
    EXPECT_DOUBLE_EQ(mono[10], 0.25);
    // +1.0 is stored as 32767 and decodes to 32767/32768, while -1.0 is exactly -32768. So this
    // frame's mean is slightly below zero, not zero.
    EXPECT_NEAR(mono[11], (32767.0 / 32768 - 1.0) / 2, 1e-12);
    const IrTechnicalInfo& info = *r.info;
    EXPECT_EQ(info.formatLabel, QStringLiteral("PCM 16 bits"));
    EXPECT_EQ(info.formatTag, 1);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, 200);
    // The clamped +1.0 and the -1.0 both count, one sample in each channel.
    EXPECT_EQ(info.clippedSamples, 2) << "the full-scale samples of both channels count";
    // The peak is taken on the mono mix: 0.25 beats |mono[11]| ≈ 1.5e-5, which gives about -12.04
    // dBFS.
    EXPECT_NEAR(info.peakDbfs, 20 * std::log10(0.25), 1e-9);
    // 10 silent frames at 48 kHz are about 0.208 ms.
    EXPECT_NEAR(info.leadingSilenceMs, 10 * 1000.0 / 48000, 1e-12);
    // The DC offset is the mean of the mono mix over all 200 frames.
    EXPECT_NEAR(info.dcOffset, (0.25 + mono[11]) / 200, 1e-12);
    EXPECT_DOUBLE_EQ(info.energyBeyondLimitPercent, 0.0);
    EXPECT_FALSE(info.dataTruncated);
}

TEST(WavIrAnalyzer, EnergyBeyondTheLimit)
{
    // At 96 kHz the limit is 16384 frames: equal energy on both sides gives 50 %.
    std::vector<double> x(20000, 0.0);
    // Equal impulses at frame 100 and at 16384, the first frame beyond the limit, split the energy
    // evenly.
    x[100] = 0.5;
    x[16384] = 0.5;
    const auto r = analyzeWavIr(plainWav(x, 1, 96000, 32, true), currentEngineProfile);
    ASSERT_TRUE(r.info);
    EXPECT_DOUBLE_EQ(r.info->energyBeyondLimitPercent, 50.0);
    QStringList codes = codesOf(r.findings);
    ASSERT_TRUE(codes.contains("ir_truncate"));
    // The share is shown with one decimal and a comma.
    EXPECT_TRUE(r.findings[codes.indexOf("ir_truncate")].message.contains(QStringLiteral("Fica de fora 50,0%")));

    // Energy goes with the square of the amplitude: 0.00000025 against 0.25 is about 1e-6 of the
    // total.
    x[16384] = 0.0005;  // 1e-4 % of the energy
    const auto tiny = analyzeWavIr(plainWav(x, 1, 96000, 32, true), currentEngineProfile);
    codes = codesOf(tiny.findings);
    // ir_truncate is still raised for a tiny share, and only its wording changes.
    EXPECT_TRUE(tiny.findings[codes.indexOf("ir_truncate")].message.contains(QStringLiteral("menos de 0,01%")));
}

TEST(WavIrAnalyzer, NonFiniteFloatSamplesDecodeAsZero)
{
    std::vector<double> x = decayingIr(1000);
    x[500] = std::nan("");
    // NaN and infinity stored in a 32-bit float file.
    x[501] = INFINITY;
    std::vector<double> mono;
    analyzeWavIr(plainWav(x, 1, 48000, 32, true), currentEngineProfile,
                 [&](const std::vector<double>& samples, std::int64_t) { mono = samples; });
    ASSERT_EQ(mono.size(), 1000u);
    // Invalid samples decode as 0.0 in the mono mix.
    EXPECT_EQ(mono[500], 0.0);
    EXPECT_EQ(mono[501], 0.0);
}

TEST(WavIrAnalyzer, NonFiniteSamplesAreNamedWithTheirCount)
{
    // Written by libsndfile as 32-bit float, stereo: 4 samples, 3 frames.
    std::vector<double> x = decayingIr(2 * 2000);
    x[600] = std::nan("");
    x[601] = std::nan("");
    x[1001] = std::nan("");
    x[1500] = -INFINITY;
    // Samples 600 and 601 fill one frame, 1001 is in frame 500 and 1500 is in frame 750. The
    // message counts the 4 samples, not the 3 frames.
    const QByteArray bytes = sndfileWav(x, 2, 48000, SF_FORMAT_FLOAT);
    ASSERT_FALSE(bytes.isEmpty());
    const auto r = analyzeWavIr(bytes, currentEngineProfile);
    const QStringList codes = codesOf(r.findings);
    ASSERT_TRUE(codes.contains("ir_non_finite")) << codes.join(' ').toStdString();
    const ToneFinding& f = r.findings[codes.indexOf("ir_non_finite")];
    EXPECT_EQ(f.severity, ToneFindingSeverity::limitation);
    EXPECT_EQ(f.message, QStringLiteral("4 amostra(s) inválida(s) (NaN ou infinito) substituída(s) por silêncio."));
    // The frame count stays at 2000 because invalid samples are replaced, not dropped.
    EXPECT_EQ(r.info ? r.info->frames : 0, 2000);

    const auto clean = analyzeWavIr(sndfileWav(decayingIr(2 * 2000), 2, 48000, SF_FORMAT_FLOAT), currentEngineProfile);
    EXPECT_FALSE(codesOf(clean.findings).contains("ir_non_finite"));
}

// Recorders and streaming writers leave the sizes unfilled; the samples are
// all there and are read to the end of the file. A file cut short of a
// plausible size stays refused.
TEST(WavIrAnalyzer, UnfilledSizesReadToTheEndOfTheFile)
{
    // The right channel starts 7 frames late, so the two channels differ.
    const std::vector<double> left = decayingIr(3000, 0.6), right = decayingIr(3000, 0.4, 7);
    const QByteArray written = sndfileWav(stereoOf(left, right), 2, 44100, SF_FORMAT_PCM_24);
    ASSERT_FALSE(written.isEmpty());
    std::vector<double> whole;
    analyzeWavIr(written, currentEngineProfile, [&](const std::vector<double>& s, std::int64_t) { whole = s; });
    ASSERT_EQ(whole.size(), 3000u);

    // 3000 frames × 2 channels × 3 bytes gives the 18000 data bytes named in the message below.
    const qsizetype dataBytes = 3000 * 6;
    // The size values 0, 0x7FFFFFF0 and 0xFFFFFFFF all raise wav_sizes_unfilled and still decode
    // all 3000 frames. Three extra bytes, half of a 6-byte frame, are ignored. Cutting 9000 bytes
    // off the data leaves 1500 frames and raises wav_truncated.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList codes;
        std::int64_t frames;
    } cases[] = {
        {"zero", withSizes(written, 0, 0), {"wav_sizes_unfilled", "ir_convert_format", "ir_resample", "ir_stereo"}, 3000},
        {"0x7FFFFFF0", withSizes(written, 0x7FFFFFF0, 0x7FFFFFF0 - 36), {"wav_sizes_unfilled", "ir_convert_format", "ir_resample", "ir_stereo"}, 3000},
        {"0xFFFFFFFF", withSizes(written, 0xFFFFFFFF, 0xFFFFFFFF), {"wav_sizes_unfilled", "ir_convert_format", "ir_resample", "ir_stereo"}, 3000},
        {"0xFFFFFFFF with half a frame more", withSizes(written, 0xFFFFFFFF, 0xFFFFFFFF) + QByteArray("\x01\x02\x03", 3),
         {"wav_sizes_unfilled", "ir_convert_format", "ir_resample", "ir_stereo"}, 3000},
        {"filled sizes", written, {"ir_convert_format", "ir_resample", "ir_stereo"}, 3000},
        {"cut in half", written.left(written.size() - dataBytes / 2), {"wav_truncated", "ir_convert_format", "ir_resample", "ir_stereo"}, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> mono;
        const auto r = analyzeWavIr(c.bytes, currentEngineProfile,
                                    [&](const std::vector<double>& s, std::int64_t) { mono = s; });
        EXPECT_EQ(codesOf(r.findings), c.codes);
        ASSERT_TRUE(r.info);
        EXPECT_EQ(r.info->frames, c.frames);
        EXPECT_EQ(r.info->dataTruncated, c.codes.contains("wav_truncated"));
        ASSERT_EQ(mono.size(), static_cast<std::size_t>(c.frames));
        // Each decode must match the full-file decode sample for sample, over the frames it read.
        EXPECT_TRUE(std::equal(mono.begin(), mono.end(), whole.begin()));
    }
    // cases[5] is the cut-in-half row, so its place in the array matters.
    const auto cut = analyzeWavIr(cases[5].bytes, currentEngineProfile);
    EXPECT_EQ(cut.findings.front().message,
              QStringLiteral("O arquivo está incompleto: declara 18000 bytes de áudio e tem 9000."));
    // Unfilled sizes are reported at info level only.
    EXPECT_EQ(analyzeWavIr(cases[0].bytes, currentEngineProfile).findings.front().severity, ToneFindingSeverity::info);
    // A real, empty data chunk followed by another chunk is not a placeholder.
    EXPECT_EQ(codesOf(analyzeWavIr(WavBytes().fmt(1, 1, 48000, 16).data("").chunk("LIST", "abcd").bytes(),
                                   currentEngineProfile)
                          .findings),
              QStringList{"wav_empty"});
}

TEST(WavIrAnalyzer, AHugeDeclaredSizeReadsOnlyWhatIsThere)
{
    // Declared sizes never size anything: a 4 GB data chunk in a small file is
    // an unfilled size, read to the end, and a 4 GB chunk before it ends the walk.
    const auto r = analyzeWavIr(WavBytes().fmt(1, 1, 48000, 16).data(pcmBytes(kIr, 16), 0xFFFFFFFF).bytes(),
                                currentEngineProfile);
    ASSERT_TRUE(r.info);
    EXPECT_EQ(r.info->frames, 4000);
    // Only the unfilled-size finding is raised; the real 4000 frames are not called truncated.
    EXPECT_EQ(codesOf(r.findings), QStringList{"wav_sizes_unfilled"});
    const auto skipped = analyzeWavIr(
        WavBytes().fmt(1, 1, 48000, 16).chunk("junk", "x", 0xFFFFFFF0).data(pcmBytes(kIr, 16)).bytes(),
        currentEngineProfile);
    // The junk chunk's declared size runs far past the end of the file, so the walk stops before
    // the data chunk and reports it missing.
    EXPECT_EQ(codesOf(skipped.findings), QStringList{"wav_missing_chunk"});
}

TEST(WavIrAnalyzer, TheFingerprintFollowsTheSoundNotTheFile)
{
    // Values on the 24-bit grid survive every encoding below exactly.
    std::vector<double> x = decayingIr(3000);
    // Values on the 24-bit grid fit exactly in a float's 24-bit significand, so PCM 24 and float
    // 32 store the same numbers.
    for (double& v : x) v = std::round(v * 8388608.0) / 8388608.0;
    const auto fingerprint = [](const QByteArray& bytes) {
        return analyzeWavIr(bytes, currentEngineProfile).fingerprint.value_or(QString());
    };
    const QString pcm24 = fingerprint(plainWav(x, 1, 48000, 24));
    // The fingerprint is "ir:" followed by 64 characters.
    ASSERT_TRUE(pcm24.startsWith(QStringLiteral("ir:")) && pcm24.size() == 3 + 64) << pcm24.toStdString();
    // Two identical channels mix down to the same mono signal, so the fingerprint matches the mono
    // file.
    EXPECT_EQ(fingerprint(plainWav(stereoOf(x, x), 2, 48000, 32, true)), pcm24);
    // Extra chunks before and after the format chunk leave the fingerprint unchanged.
    EXPECT_EQ(fingerprint(WavBytes().chunk("LIST", "odd").fmt(1, 1, 48000, 24).chunk("cue ", "1234")
                              .data(pcmBytes(x, 24)).bytes()),
              pcm24);
    // One frame fewer gives a different fingerprint.
    x.pop_back();
    EXPECT_NE(fingerprint(plainWav(x, 1, 48000, 24)), pcm24);
}

// Files written by libsndfile in every format it and we share: the decoded mono
// mix matches what was written, to the format's resolution.
TEST(WavIrAnalyzer, ReadsWhatLibsndfileWrites)
{
    struct Format {
        int subtype;
        std::int64_t bits;
        bool isFloat;
        double step;  // one quantisation step
    };
    // The tolerance is one quantisation step for each integer width, and a small fixed bound for
    // each float width.
    const Format formats[] = {{SF_FORMAT_PCM_U8, 8, false, 1.0 / 128}, {SF_FORMAT_PCM_16, 16, false, 1.0 / 32768},
                              {SF_FORMAT_PCM_24, 24, false, 1.0 / 8388608}, {SF_FORMAT_PCM_32, 32, false, 0x1p-31},
                              {SF_FORMAT_FLOAT, 32, true, 1e-7}, {SF_FORMAT_DOUBLE, 64, true, 1e-15}};
    const std::vector<double> left = decayingIr(3000, 0.7);
    const std::vector<double> right = decayingIr(3000, 0.3, 20);
    const std::vector<double> frames = stereoOf(left, right);
    QTemporaryDir dir;
    for (const Format& f : formats) {
        SCOPED_TRACE(f.bits);
        // Each format reuses the same path, so each pass overwrites the last file.
        const QByteArray path = dir.filePath(QStringLiteral("ir.wav")).toLocal8Bit();
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | f.subtype;
        SNDFILE* file = sf_open(path.constData(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // sf_writef_double counts frames, so 3000 frames take all 6000 interleaved samples.
        ASSERT_EQ(sf_writef_double(file, frames.data(), 3000), 3000);
        sf_close(file);
        QFile written(QString::fromLocal8Bit(path));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));

        std::vector<double> mono;
        const auto r = analyzeWavIr(written.readAll(), currentEngineProfile,
                                    [&](const std::vector<double>& samples, std::int64_t) { mono = samples; });
        ASSERT_TRUE(r.info) << codesOf(r.findings).join(' ').toStdString();
        EXPECT_EQ(r.info->bitsPerSample, f.bits);
        EXPECT_EQ(r.info->isFloat, f.isFloat);
        EXPECT_EQ(r.info->channels, 2);
        EXPECT_EQ(r.info->sampleRate, 44100);
        ASSERT_EQ(mono.size(), 3000u);
        double worst = 0.0;
        // The reference is the mean of the two written channels, the same mix the analyzer
        // decodes.
        for (size_t k = 0; k < mono.size(); ++k) worst = std::max(worst, std::fabs(mono[k] - (left[k] + right[k]) / 2));
        EXPECT_LE(worst, f.step) << "decoded against written";
    }
}

TEST(WavIrAnalyzer, FourCc)
{
    // Seven bytes, so a four-character code fits at offsets 0 to 3.
    const QByteArray bytes("RIFFabc");
    EXPECT_EQ(wavFourCc(bytes, 0), QStringLiteral("RIFF"));
    EXPECT_EQ(wavFourCc(bytes, 3), QStringLiteral("Fabc"));
    // Offset 4 would need an eighth byte, so the result is an empty string.
    EXPECT_EQ(wavFourCc(bytes, 4), QString());
}

}  // namespace
}  // namespace quillo::app::test

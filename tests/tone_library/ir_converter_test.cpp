/*
 * Checks the conversion of impulse-response WAV files into the engine's copy: 48 kHz mono float,
 * leading silence trimmed, cut to at most 8192 frames with a fade, and its energy brought to the
 * engine norm. Each copy is read back by libsndfile rather than the project's own reader, and some
 * are loaded into the engine itself. Further tests drive the sinc resampler and the Bessel helper
 * directly, check that the analyser's leading-silence finding and the converter's trim agree, and
 * check that the engine copy written through the library store survives a failed conversion.
 */
#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_library/infrastructure/ir_converter.h"
#include "features/tone_library/infrastructure/tone_engine_copy.h"
#include "features/tone_library/infrastructure/tone_library_file_error.h"
#include "features/tone_library/infrastructure/wav_ir_analyzer.h"
#include "finding_codes.h"
#include "library_folder.h"
#include "sndfile_wav.h"
#include "wav_bytes.h"

#include <quillo_engine.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>

namespace quillo::app {
namespace {

using test::plainWav;
using test::WavBytes;

// libsndfile reads the copy back: a reader that is not ours.
struct ReadBack {
    int rate = 0, channels = 0, format = 0;
    std::vector<float> samples;
};

// Writes the bytes to a temporary file because sf_open reads from a path; on open failure the
// check is recorded and an empty ReadBack (rate 0, no samples) is returned, so callers' size
// assertions fail instead of crashing.
ReadBack readWithSndfile(const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.wav"));
    test::writeFile(path, bytes);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    ReadBack r;
    if (!file) return r;
    r.rate = info.samplerate;
    r.channels = info.channels;
    r.format = info.format;
    // Sized frames × channels because sf_readf_float fills interleaved frames.
    r.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, r.samples.data(), info.frames);
    sf_close(file);
    return r;
}

// Euclidean norm in double, compared against the engine's IR energy norm.
double l2(const std::vector<float>& x)
{
    double e = 0.0;
    for (float v : x) e += double(v) * v;
    return std::sqrt(e);
}

std::vector<double> sine(double hz, double rate, std::size_t n, double amplitude)
{
    std::vector<double> x(n);
    for (std::size_t k = 0; k < n; ++k) x[k] = amplitude * std::sin(2.0 * std::numbers::pi * hz * double(k) / rate);
    return x;
}

// A signal that never decays: +a, −a, … so the fade is plain to see.
std::vector<double> alternating(std::size_t n, std::size_t leadingZeros = 0, double a = 0.5)
{
    std::vector<double> x(n, 0.0);
    for (std::size_t k = leadingZeros; k < n; ++k) x[k] = (k % 2 == 0) ? a : -a;
    return x;
}

// A mono 32-bit float WAV at 48 kHz, the copy's own format, so no rate step is expected.
QByteArray float48k(const std::vector<double>& x) { return plainWav(x, 1, 48000, 32, true); }

TEST(IrConverter, ShortMonoFileAtTheEngineRateOnlyGetsItsLevel)
{
    // 4000 frames is under the 8192 limit, already at the engine's rate and without leading
    // silence, so only the level step is reported. The size is 44 header bytes plus 4 bytes per
    // float frame.
    const auto r = convertIrForEngine(float48k(test::decayingIr(4000)));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.steps.size(), 1);
    EXPECT_TRUE(r.steps[0].startsWith(QStringLiteral("Nível igualado aos gabinetes da QUILLO ("))) << r.steps[0].toStdString();
    EXPECT_EQ(r.frames, 4000);
    EXPECT_EQ(r.trimmedMs, 0.0);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.sourceSampleRate, 48000);
    EXPECT_EQ(r.bytes.size(), 44 + 4 * 4000);
}

TEST(IrConverter, TrimAndCutBoundaries)
{
    struct Case {
        const char* what;
        std::size_t frames, leadingZeros;
        std::int64_t expectedFrames;
        double trimmedMs;
        bool truncated;
        const char* cutStep;  // nullptr: no cut step
    };
    // The table marks the boundaries. With 100 leading zeros, 12 stay as pre-roll, so 88 go: 88 /
    // 48 = 1.83 ms, shown as 1,8. 90 zeros (1.875 ms) are kept. Lengths up to 8216 frames are
    // faded down to 8192 without a reported cut, while 8217 reports one, both lengths rounding to
    // 171 ms.
    const Case cases[] = {
        {"100 silent samples: 88 go", 4000, 100, 4000 - 88, 88 * 1000.0 / 48000, false, nullptr},
        {"90 silent samples (1.875 ms) stay", 4000, 90, 4000, 0.0, false, nullptr},
        {"8192 frames: faded, no step", 8192, 0, 8192, 0.0, false, nullptr},
        {"8200 frames: faded, no step", 8200, 0, 8192, 0.0, false, nullptr},
        {"8216 frames: faded, no step", 8216, 0, 8192, 0.0, false, nullptr},
        {"8217 frames: cut and said", 8217, 0, 8192, 0.0, true, "Cortado de 171 ms para 171 ms com fade no fim."},
        {"12000 frames", 12000, 0, 8192, 0.0, true, "Cortado de 250 ms para 171 ms com fade no fim."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto input = alternating(c.frames, c.leadingZeros);
        const auto r = convertIrForEngine(float48k(input));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.frames, c.expectedFrames);
        EXPECT_DOUBLE_EQ(r.trimmedMs, c.trimmedMs);
        EXPECT_EQ(r.truncated, c.truncated);
        // Only the 100-zero case trims, so the trim step's text carries its 1,8 ms.
        EXPECT_EQ(r.steps.contains(QStringLiteral("Silêncio inicial removido (1,8 ms).")), c.trimmedMs > 0);
        // Joining the cut steps gives an empty text when there is none, which equals the "" used
        // for a nullptr cutStep.
        EXPECT_EQ(r.steps.filter(QStringLiteral("Cortado")).join(QString()), QString::fromUtf8(c.cutStep ? c.cutStep : ""));

        const ReadBack copy = readWithSndfile(r.bytes);
        ASSERT_EQ(copy.samples.size(), std::size_t(c.expectedFrames));
        // In a trimmed copy, frame k comes from input sample k + 88.
        const std::size_t start = c.trimmedMs > 0 ? 88 : 0;
        // Turning gainDb back into a linear factor lets each copy sample be predicted from the
        // input.
        const double gain = std::pow(10.0, r.gainDb / 20.0);
        // Only inputs with at least 8192 frames after their zeros reach the length limit and get
        // the fade.
        if (c.frames - c.leadingZeros >= 8192) {
            // A 256-sample linear fade whose last sample is exactly zero.
            EXPECT_EQ(copy.samples[8191], 0.0f);
            for (int j : {0, 100, 254}) {
                // The fade spans frames 7936 to 8191 (8192 − 256) with weight 1 − j/255. So j = 0
                // keeps the full level, j = 254 leaves 1/255, and j = 255 is the zero at 8191.
                const double expected = input[start + 7936 + std::size_t(j)] * gain * (1.0 - j / 255.0);
                EXPECT_NEAR(copy.samples[7936 + std::size_t(j)], expected, 1e-6) << j;
            }
            // The frame just before the fade is scaled by the gain alone.
            EXPECT_NEAR(copy.samples[7935], input[start + 7935] * gain, 1e-6);
        } else {
            // 12 samples of pre-roll kept before the first audible one.
            EXPECT_NEAR(copy.samples[c.trimmedMs > 0 ? 12 : c.leadingZeros], input[c.leadingZeros] * gain, 1e-6);
        }
    }
}

// The leading-silence finding promises a trimmed copy; whatever the rate, the
// copy keeps that promise, and no promise is made that the copy would not keep.
TEST(IrConverter, TheLeadingSilenceFindingAndTheCopyAgree)
{
    // Three rates and durations on either side of 2 ms check that the rate is taken into account
    // both when the finding is made and when the copy is trimmed.
    for (const int rate : {44100, 48000, 96000}) {
        for (const double ms : {1.5, 2.0, 2.2, 3.0}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(ms) + " ms");
            // The epsilon keeps products that are whole in decimal, such as 2.0 ms × 48000 / 1000
            // = 96, from rounding up to 97 through floating-point error. 1.5 ms at 44.1 kHz gives
            // 66.15, so 67 zeros.
            const auto zeros = static_cast<std::size_t>(std::ceil(ms * rate / 1000.0 - 1e-9));
            // Each file carries a tenth of a second of decay after its zeros.
            const std::size_t frames = zeros + std::size_t(rate / 10);
            const QByteArray file = test::sndfileWav(test::decayingIr(frames, 0.5, zeros), 1, rate, SF_FORMAT_PCM_24);
            ASSERT_FALSE(file.isEmpty());
            const auto analysis = analyzeWavIr(file, currentEngineProfile);
            const bool promised = test::codesOf(analysis.findings).contains(QStringLiteral("ir_leading_silence"));
            // The finding is expected from 2 ms of silence on, so 1.5 ms is the one duration
            // without it.
            EXPECT_EQ(promised, ms >= 2.0);

            const auto r = convertIrForEngine(file);
            ASSERT_TRUE(r.ok()) << r.error.toStdString();
            EXPECT_EQ(r.trimmedMs > 0.0, promised) << r.steps.join(' ').toStdString();
            EXPECT_EQ(!r.steps.filter(QStringLiteral("Silêncio inicial removido")).isEmpty(), promised);
            // Read back by libsndfile: a trimmed copy starts within half a millisecond of the onset.
            const ReadBack copy = readWithSndfile(r.bytes);
            const std::vector<double> samples(copy.samples.begin(), copy.samples.end());
            // The copy is always at 48 kHz, so its remaining lead is converted to ms at that rate.
            const double leadMs = double(irLeadingSilenceFrames(samples)) * 1000.0 / 48000.0;
            // The ceiling of frames × 48000 / rate is the resampled length when nothing is
            // trimmed. For example, 67 + 4410 = 4477 frames at 44.1 kHz give 4873.
            const auto resampled = static_cast<std::int64_t>((frames * 48000 + std::size_t(rate) - 1) / std::size_t(rate));
            if (promised) EXPECT_LT(leadMs, 0.5);
            else EXPECT_EQ(r.frames, resampled) << "nothing cut from the start";
        }
    }
}

TEST(IrConverter, NonFiniteSamplesBecomeSilenceInTheCopy)
{
    std::vector<double> x = test::decayingIr(3000);
    // Adjacent and isolated NaNs, so both a run and single bad samples are covered.
    for (std::size_t k : {40, 41, 900, 2000}) x[k] = std::nan("");
    const QByteArray file = test::sndfileWav(x, 1, 48000, SF_FORMAT_FLOAT);
    const auto analysis = analyzeWavIr(file, currentEngineProfile);
    EXPECT_TRUE(test::codesOf(analysis.findings).contains(QStringLiteral("ir_non_finite")));
    const auto r = convertIrForEngine(file);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const ReadBack copy = readWithSndfile(r.bytes);
    // The length stays 3000, so replacing the NaNs neither trims nor cuts.
    ASSERT_EQ(copy.samples.size(), 3000u);
    for (std::size_t k : {40, 41, 900, 2000}) EXPECT_EQ(copy.samples[k], 0.0f) << k;
    EXPECT_TRUE(std::all_of(copy.samples.begin(), copy.samples.end(), [](float v) { return std::isfinite(v); }));
}

TEST(IrConverter, EveryUnmarkedCopyHasTheLevelOfTheBuiltInCabinetsAndLoadsInTheEngine)
{
    struct Source {
        const char* what;
        QByteArray bytes;
        std::int64_t rate;
    };
    std::vector<double> stereo;
    // Interleaved stereo whose right channel is half the left; the copy is then checked to be
    // mono.
    for (double v : test::decayingIr(6000, 0.9)) stereo.insert(stereo.end(), {v, 0.5 * v});
    // The sources vary rate, sample format, channel count, length and level, so every path into
    // the copy must land on the same energy.
    const Source sources[] = {
        {"48 kHz float, quiet", float48k(test::decayingIr(3000, 0.01)), 48000},
        {"44.1 kHz PCM 24 stereo", plainWav(stereo, 2, 44100, 24), 44100},
        {"96 kHz PCM 16, long", plainWav(test::decayingIr(40000, 0.7, 500), 1, 96000, 16), 96000},
        {"88.2 kHz float 64", plainWav(test::decayingIr(9000, 2.0), 1, 88200, 64, true), 88200},
        {"44.1 kHz PCM 8", plainWav(test::decayingIr(2000, 0.8), 1, 44100, 8), 44100},
    };
    QuilloEngine* engine = quillo_engine_create();
    ASSERT_NE(engine, nullptr);
    // The engine is prepared at 48 kHz, the rate every copy is written at.
    quillo_engine_prepare(engine, 48000.0, 256, 2);
    QTemporaryDir dir;
    int n = 0;
    for (const Source& s : sources) {
        SCOPED_TRACE(s.what);
        const auto r = convertIrForEngine(s.bytes);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.sourceSampleRate, s.rate);
        EXPECT_LE(r.frames, 8192);
        EXPECT_EQ(r.bytes.size(), 44 + 4 * r.frames);
        const ReadBack copy = readWithSndfile(r.bytes);
        EXPECT_EQ(copy.rate, 48000);
        EXPECT_EQ(copy.channels, 1);
        EXPECT_EQ(copy.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // Whatever the source level, from a 0.01 to a 2.0 peak, the copy's energy lands on the
        // engine norm.
        EXPECT_NEAR(l2(copy.samples), kEngineIrEnergyNorm, 1e-6);
        if (s.rate != 48000) {
            EXPECT_TRUE(r.steps.value(0).startsWith(QStringLiteral("Taxa convertida de "))) << r.steps.value(0).toStdString();
        }

        // Each copy gets its own file name, so each load reads the copy just written.
        const QString path = dir.filePath(QStringLiteral("copy%1.wav").arg(++n));
        test::writeFile(path, r.bytes);
        EXPECT_TRUE(quillo_engine_load_cabinet_ir_utf8(engine, path.toUtf8().constData()));
    }
    quillo_engine_destroy(engine);
}

TEST(IrConverter, FirstStepNamesTheSourceRate)
{
    const auto r = convertIrForEngine(plainWav(test::decayingIr(44100), 1, 44100, 16));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.steps.value(0), QStringLiteral("Taxa convertida de 44,1 kHz para 48 kHz."));
    // 44100 frames at 44.1 kHz last 1000 ms, and after resampling the 8192-frame limit is 8192 /
    // 48 = 170.7 ms, shown as 171.
    EXPECT_EQ(r.steps.value(1), QStringLiteral("Cortado de 1000 ms para 171 ms com fade no fim."));
}

TEST(IrConverter, KeepLevelMarkerCountsOnlyBeforeTheData)
{
    const auto input = test::decayingIr(3000, 0.3);
    // The marker chunk's payload starts with the KEEPLVL1 tag.
    const std::string marker = std::string("KEEPLVL1") + std::string(8, '\0');
    // The same marker is placed once before the data chunk and once after it, and only the first
    // placement counts.
    const QByteArray before =
        WavBytes().fmt(3, 1, 48000, 32).chunk("qltm", marker).data(test::floatBytes(input, 32)).bytes();
    const QByteArray after =
        WavBytes().fmt(3, 1, 48000, 32).data(test::floatBytes(input, 32)).chunk("qltm", marker).bytes();
    EXPECT_TRUE(hasCloneKeepLevelMarker(before));
    EXPECT_FALSE(hasCloneKeepLevelMarker(after));
    // A tag without its final character, before an empty data chunk, is not recognised either.
    EXPECT_FALSE(hasCloneKeepLevelMarker(WavBytes().fmt(3, 1, 48000, 32).chunk("qltm", "KEEPLVL").data("").bytes()));

    const auto kept = convertIrForEngine(before);
    ASSERT_TRUE(kept.ok());
    // A marked file gets no gain, so every sample must equal the input's float value exactly.
    EXPECT_EQ(kept.gainDb, 0.0);
    EXPECT_EQ(kept.steps, QStringList{QStringLiteral("Volume mantido: clone do CLONAR TOM (o volume já foi igualado no cálculo).")});
    const ReadBack copy = readWithSndfile(kept.bytes);
    ASSERT_EQ(copy.samples.size(), input.size());
    for (std::size_t k = 0; k < input.size(); ++k) ASSERT_EQ(copy.samples[k], static_cast<float>(input[k])) << k;

    const auto normalised = convertIrForEngine(after);
    ASSERT_TRUE(normalised.ok());
    // The unmarked file with the same samples is normalised instead.
    EXPECT_NE(normalised.gainDb, 0.0);
    EXPECT_NEAR(l2(readWithSndfile(normalised.bytes).samples), kEngineIrEnergyNorm, 1e-6);
}

TEST(IrConverter, RefusesWhatCannotBecomeACopy)
{
    // An all-zero file has no level to match and is refused with a message.
    EXPECT_EQ(convertIrForEngine(float48k(std::vector<double>(4000, 0.0))).error,
              QStringLiteral("O arquivo está em silêncio. Não é um IR utilizável."));
    // Bytes that are not a WAV give an error and leave every other field empty or zero.
    const auto junk = convertIrForEngine(QByteArray("not a wav at all"));
    EXPECT_FALSE(junk.ok());
    EXPECT_TRUE(junk.bytes.isEmpty());
    EXPECT_TRUE(junk.steps.isEmpty());
    EXPECT_EQ(junk.frames, 0);
}

TEST(IrConverterResampler, ASineKeepsItsFrequencyAndLevel)
{
    const double amplitude = 0.5;
    const auto out = resampleSinc(sine(1000.0, 44100.0, 44100, amplitude), 44100);
    // One second at 44.1 kHz becomes one second at 48 kHz, which is 48000 samples.
    ASSERT_EQ(out.size(), 48000u);
    // Frequency from interpolated rising zero crossings, away from the ends.
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t k = 2000; k + 1 < 46000; ++k) {
        if (out[k] < 0.0 && out[k + 1] >= 0.0) {
            // Linear interpolation between the two samples around the sign change gives the
            // crossing's fractional position.
            const double t = double(k) + out[k] / (out[k] - out[k + 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    // The first and last crossings span crossings − 1 periods, so the frequency is that count over
    // the span in seconds at 48 kHz.
    const double hz = (crossings - 1) * 48000.0 / (last - first);
    EXPECT_NEAR(hz, 1000.0, 0.1);
    // RMS over a whole number of periods (48 samples each).
    double e = 0.0;
    // At 48 kHz a 1 kHz period is 48 samples, and 800 whole periods avoid any partial-cycle bias.
    for (std::size_t k = 2400; k < 2400 + 48 * 800; ++k) e += out[k] * out[k];
    // A sine's RMS times √2 is its peak, so dividing by the amplitude gives 0 dB when the level is
    // kept.
    const double levelDb = 20.0 * std::log10(std::sqrt(e / (48 * 800)) * std::sqrt(2.0) / amplitude);
    EXPECT_NEAR(levelDb, 0.0, 0.05);
}

TEST(IrConverterResampler, AToneAboveTheNewNyquistIsRemoved)
{
    // 30 kHz lies above the 24 kHz Nyquist of the 48 kHz output, so the resampler must bring it
    // down by more than 60 dB.
    const auto out = resampleSinc(sine(30000.0, 96000.0, 96000, 0.5), 96000);
    ASSERT_EQ(out.size(), 48000u);
    double e = 0.0;
    // 1000 samples at each end are left out of the measurement.
    for (std::size_t k = 1000; k < 47000; ++k) e += out[k] * out[k];
    const double rms = std::sqrt(e / 46000);
    EXPECT_LT(20.0 * std::log10(rms / (0.5 / std::sqrt(2.0))), -60.0);
}

TEST(IrConverterResampler, LengthAndDcGain)
{
    // (N × 48000 + rate − 1) / rate in 64 bits: 20 s at 44.1 kHz passes 2^31 on the way.
    const std::vector<double> twentySeconds(882000, 1.0);
    const auto out = resampleSinc(twentySeconds, 44100);
    ASSERT_EQ(out.size(), 960000u);
    // A constant input checks the DC gain at the start, the middle and the end.
    for (std::size_t k : {std::size_t(1000), std::size_t(480000), std::size_t(959000)}) EXPECT_NEAR(out[k], 1.0, 0.002) << k;
    // Lengths round up: 7 × 48000 / 44100 = 7.62 gives 8, and 1001 × 48000 / 96000 = 500.5 gives
    // 501.
    EXPECT_EQ(resampleSinc(std::vector<double>(7, 1.0), 44100).size(), 8u);
    EXPECT_EQ(resampleSinc(std::vector<double>(1001, 1.0), 96000).size(), 501u);
    // At 48 kHz the input comes back unchanged.
    EXPECT_EQ(resampleSinc(std::vector<double>(5, 0.25), 48000), std::vector<double>(5, 0.25));
}

TEST(IrConverter, BesselSeries)
{
    // I0(0) is exactly 1 because the series' first term is 1 and all the others vanish at zero.
    EXPECT_DOUBLE_EQ(besselI0(0.0), 1.0);
    EXPECT_NEAR(besselI0(1.0), 1.2660658777520082, 1e-12);
    EXPECT_NEAR(besselI0(9.0), 1093.5883545113747, 1e-8);
}

TEST(EngineCopy, WrittenThroughStagingAndFailuresLeaveTheOldCopy)
{
    QTemporaryDir dir;
    ToneLibraryStore store(dir.filePath(QStringLiteral("lib")));
    store.openAndLock();
    // A 64-character id for which no original has been stored yet.
    const QString id(64, QLatin1Char('a'));
    EXPECT_FALSE(makeEngineCopy(store, id).has_value());  // no stored original

    // 12000 frames at 44.1 kHz resample to about 13061, past the 8192 limit, so the copy is
    // truncated.
    const QByteArray original = plainWav(test::decayingIr(12000), 1, 44100, 24);
    test::writeFile(store.storedFile(id + QStringLiteral(".wav")), original);
    const auto c = makeEngineCopy(store, id);
    ASSERT_TRUE(c.has_value());
    const QByteArray written = test::readFile(store.convertedFile(id + QStringLiteral(".wav")));
    EXPECT_EQ(c->fileName, id + QStringLiteral(".wav"));
    // The reported hash is checked against the converted file actually on disk.
    EXPECT_EQ(c->sha256, test::sha256sum(store.convertedFile(c->fileName)));
    EXPECT_EQ(c->converterVersion, QStringLiteral("ir-converter-1"));
    EXPECT_EQ(written.size(), 44 + 4 * c->frames);
    EXPECT_EQ(c->sourceSampleRate, 44100);
    EXPECT_TRUE(c->truncated);
    // The copy's steps match converting the original directly.
    EXPECT_EQ(c->steps, convertIrForEngine(original).steps);
    // An empty staging folder shows that the temporary file was moved into place and not left
    // behind.
    EXPECT_TRUE(QDir(store.staging()).isEmpty());

    // The original turns silent: no copy, the earlier one untouched.
    test::writeFile(store.storedFile(id + QStringLiteral(".wav")), float48k(std::vector<double>(100, 0.0)));
    // The converter refuses silence, so no copy is made and the converted file keeps the earlier
    // bytes.
    EXPECT_FALSE(makeEngineCopy(store, id).has_value());
    EXPECT_EQ(test::readFile(store.convertedFile(id + QStringLiteral(".wav"))), written);

    // A rename that keeps failing is a file-system error, and the final name keeps the old copy.
    test::writeFile(store.storedFile(id + QStringLiteral(".wav")), original);
    // The hook throws at the rename step, standing for a file-system failure, and the error must
    // surface from makeEngineCopy.
    store.setFaultHook([](std::string_view step) {
        if (step == "replace:rename") throw ToneLibraryFileError("sem espaço");
    });
    EXPECT_THROW(makeEngineCopy(store, id), ToneLibraryFileError);
    // Clears the hook so the store no longer fails.
    store.setFaultHook({});
}

}  // namespace
}  // namespace quillo::app

namespace quillo::app {
namespace {

TEST(EngineCopy, ALibraryOpenedWithTheRealServicesMakesItsCopies)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("lib"));
    const QByteArray wav = plainWav(test::decayingIr(10000, 0.4, 300), 1, 44100, 24);
    // The id is the file's SHA-256 in hex, which also names the original and its record.
    const QString id = test::sha256Hex(wav);
    test::writeFile(root + QStringLiteral("/originais/") + id + QStringLiteral(".wav"), wav);
    // Only the original and its JSON record are written before opening, so the one rebuilt item
    // and its conversion must come from them.
    test::writeFile(root + QStringLiteral("/originais/") + id + QStringLiteral(".json"),
                    "{\"id\":\"" + id.toUtf8() + "\",\"storedFileName\":\"" + id.toUtf8() +
                        ".wav\",\"originalFileName\":\"Cab 4x12.wav\",\"sourcePath\":\"/x/Cab 4x12.wav\","
                        "\"importedAt\":\"2026-10-19T08:05:03.120Z\"}");
    auto library = ToneLibrary::open(root, toneLibraryServices(ToneIntelligence(std::nullopt)));
    EXPECT_EQ(library->openReport().rebuilt, 1);
    const auto item = library->itemById(id);
    ASSERT_TRUE(item);
    // The display name is the original file name without its extension.
    EXPECT_EQ(item->displayName, QStringLiteral("Cab 4x12"));
    EXPECT_EQ(item->analysis.kind, ToneFileKind::impulseResponse);
    EXPECT_EQ(item->analysis.verification, ToneVerificationLevel::structure);
    ASSERT_TRUE(item->conversion);
    EXPECT_EQ(item->conversion->sourceSampleRate, 44100);
    EXPECT_EQ(item->conversion->sha256, test::sha256sum(root + QStringLiteral("/convertidos/") + id + QStringLiteral(".wav")));
    // Waits for the close to finish before the temporary folder is removed at the end of the
    // scope.
    library->close().waitForFinished();
}

}  // namespace
}  // namespace quillo::app

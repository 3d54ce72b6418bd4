// The body clone builder: its length and level checks, the impulse response it
// makes from known recordings, and the WAV it writes, read back by libsndfile.
#include "features/body_clone/tamiro_clone.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace quillo::app {
namespace {

using Clone = QuilloTamiroClone;

// Deterministic noise. Microphones below use seed 8, so pickup and microphone are different noise
// unless copied.
std::vector<float> noise(std::size_t n, float level = 0.3f, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    std::vector<float> out(n);
    for (auto& v : out) v = dist(rng);
    return out;
}

struct LengthCase {
    const char* name;
    std::size_t pickupLength;
    std::size_t micLength;
    bool silentPickup;
    bool silentMic;
    double rate;
    bool ok;
    QString message;
};

TEST(TamiroCloneBuilder, LengthsLevelsAndRatesGiveTheirResults)
{
    // 8192 + 7·4096 = 36864 samples gives exactly 8 sections, the fewest accepted. 32768 gives 7
    // and is refused, and 32767, one sample less, counts as too short.
    const std::size_t eight = 8192 + 7 * 4096;
    const LengthCase cases[] = {
        {"one sample short", 32767, 48000, false, false, 48000, false, "Gravação curta demais."},
        {"shorter microphone counts", 96000, 32767, false, false, 48000, false, "Gravação curta demais."},
        {"seven frames", 32768, 32768, false, false, 48000, false,
         "Pouco som do violão na gravação (7 trechos). Toque mais forte e por mais tempo."},
        {"eight frames", eight, eight, false, false, 48000, true, "Imagem acústica calculada com 8 trechos do violão."},
        {"silent pickup", 96000, 96000, true, false, 48000, false,
         "Pouco som do violão na gravação (0 trechos). Toque mais forte e por mais tempo."},
        {"silent microphone", 96000, 96000, false, true, 48000, false,
         "O microfone não captou som. Confira a entrada do microfone."},
        {"44.1 kHz", 96000, 96000, false, false, 44100, true, "Imagem acústica calculada com 22 trechos do violão."},
        {"rate too low for the bins", 96000, 96000, false, false, 4000, false,
         "Taxa de amostragem inválida para a imagem acústica (4000 Hz)."},
        {"zero rate", 96000, 96000, false, false, 0, false,
         "Taxa de amostragem inválida para a imagem acústica (0 Hz)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The shorter of the two lengths decides. A silent pickup yields 0 sections, while a
        // silent microphone gets its own message.
        const auto pickup = c.silentPickup ? std::vector<float>(c.pickupLength, 0.0f) : noise(c.pickupLength);
        const auto mic = c.silentMic ? std::vector<float>(c.micLength, 0.0f) : noise(c.micLength, 0.3f, 8);
        const auto r = Clone::buildIr(pickup, mic, c.rate);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.ir.has_value(), c.ok);
        if (r.ir) {
            // Every accepted result has 4096 taps, at 44.1 kHz as well.
            EXPECT_EQ(r.ir->size(), 4096u);
        }
    }
}

TEST(TamiroCloneBuilder, NonFiniteInputOrRateIsRefused)
{
    auto pickup = noise(96000);
    const auto mic = noise(96000, 0.3f, 8);
    // A NaN or infinite rate is refused. A single infinite pickup sample gives the invalid-values
    // message.
    EXPECT_FALSE(Clone::buildIr(pickup, mic, std::numeric_limits<double>::quiet_NaN()).ok);
    EXPECT_FALSE(Clone::buildIr(pickup, mic, std::numeric_limits<double>::infinity()).ok);
    pickup[50000] = std::numeric_limits<float>::infinity();
    const auto r = Clone::buildIr(pickup, mic, 48000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "A gravação tem valores inválidos. Grave de novo.");
}

TEST(TamiroCloneBuilder, SameSignalGivesAUnitImpulseAtAnyLevel)
{
    const auto pickup = noise(48000 * 3);
    for (float gain : {1.0f, 0.5f}) {
        SCOPED_TRACE(gain);
        // The microphone is the pickup scaled by 0.5 or 1; the response still peaks at 1.0, so the
        // builder removes the overall level.
        std::vector<float> mic(pickup);
        for (auto& v : mic) v *= gain;
        const auto r = Clone::buildIr(pickup, mic, 48000);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_NEAR((*r.ir)[0], 1.0, 1e-3);
        double worst = 0;
        for (std::size_t i = 1; i < r.ir->size(); ++i) worst = std::max(worst, std::abs(double((*r.ir)[i])));
        EXPECT_LT(worst, 1e-3);
    }
}

// A peaking equaliser (+6 dB at 1 kHz) and a gentle high shelf cut: biquads,
// both minimum phase.
struct Biquad {
    double b0, b1, b2, a1, a2;
    std::complex<double> response(double f, double rate) const
    {
        // Evaluates H(z) on the unit circle, with z1 standing for z^-1 = e^{-jω}.
        const auto z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
        const auto z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }
};

Biquad peaking(double f0, double db, double q, double rate)
{
    // a = 10^(db/40), so that a² equals the gain at f0. w is the normalised angular frequency, and
    // alpha sets the width from q. b1 and a1 share the -2cos(w) term.
    const double a = std::pow(10.0, db / 40.0), w = 2 * std::numbers::pi * f0 / rate, alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha / a;
    return {(1 + alpha * a) / a0, -2 * std::cos(w) / a0, (1 - alpha * a) / a0, -2 * std::cos(w) / a0,
            (1 - alpha / a) / a0};
}

TEST(TamiroCloneBuilder, RecoversAKnownFilterWithinOneDecibel)
{
    const double rate = 48000;
    // A +6 dB peak at 1 kHz and a -5 dB peak at 6 kHz, applied one after the other to a copy of
    // the pickup.
    const Biquad filters[] = {peaking(1000, 6, 0.7, rate), peaking(6000, -5, 0.5, rate)};
    const auto pickup = noise(static_cast<std::size_t>(rate * 10));
    std::vector<float> mic(pickup);
    for (const auto& f : filters) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : mic) {
            const double x = v, y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            v = static_cast<float>(y);
        }
    }
    const auto r = Clone::buildIr(pickup, mic, rate);
    ASSERT_TRUE(r.ok) << r.message.toStdString();

    // The 4096 taps are zero-padded to 8192, so a bin is 48000 / 8192 ≈ 5.86 Hz.
    std::vector<std::complex<double>> spectrum(8192);
    for (int i = 0; i < 4096; ++i) spectrum[i] = (*r.ir)[i];
    Clone::fft(spectrum, false);
    auto filterDb = [&](double f) {
        double db = 0;
        for (const auto& b : filters) db += 20 * std::log10(std::abs(b.response(f, rate)));
        return db;
    };
    const double bin = rate / 8192;
    // The builder sets the median over 200 Hz - 4 kHz to 0 dB; do the same to the filter.
    std::vector<double> band;
    // Bins round(200/5.86) = 34 through round(4000/5.86) = 683.
    for (int k = static_cast<int>(std::lround(200 / bin)); k <= std::lround(4000 / bin); ++k) band.push_back(filterDb(k * bin));
    std::sort(band.begin(), band.end());
    // The median of the filter's dB over that band, subtracted so only the shape is compared, not
    // the level.
    const double reference = band[band.size() / 2];
    double worst = 0;
    // Checks from bin ceil(100/5.86) = 18 up to 10 kHz; every bin must be within 1 dB.
    for (int k = static_cast<int>(std::ceil(100 / bin)); k * bin <= 10000; ++k) {
        const double measured = 20 * std::log10(std::abs(spectrum[k]));
        worst = std::max(worst, std::abs(measured - (filterDb(k * bin) - reference)));
    }
    EXPECT_LT(worst, 1.0);
}

TEST(TamiroCloneBuilder, WavIsReadBackWithItsSizeAndFormat)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a/b/violao.wav";
    std::vector<float> samples(4096);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.01f * i) * 0.5f;
    Clone::saveWav(samples, 48000, path);
    // 44-byte header plus 4096 × 4-byte floats gives 16428. The missing folders a/b are created on
    // save.
    EXPECT_EQ(QFile(path).size(), 16428);
    EXPECT_FALSE(QFile::exists(path + ".tmp"));

    SF_INFO info{};
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 48000);
    ASSERT_EQ(info.frames, 4096);
    std::vector<float> back(4096);
    EXPECT_EQ(sf_readf_float(file, back.data(), 4096), 4096);
    sf_close(file);
    // 32-bit float samples come back bit-exact.
    EXPECT_EQ(back, samples);

    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray head = raw.read(44);
    EXPECT_EQ(head.mid(0, 4), "RIFF");
    // "data" at offset 36 means the header is exactly the 44 bytes, with no extra chunk.
    EXPECT_EQ(head.mid(36, 4), "data");  // no other chunk

    // Saving again replaces the file whole.
    Clone::saveWav(std::vector<float>(10, 0.25f), 44100, path);
    // 44 + 10 × 4 = 84 bytes: the old, longer file leaves nothing behind.
    EXPECT_EQ(QFile(path).size(), 84);
}

TEST(TamiroCloneBuilder, UnwritableFolderThrows)
{
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A file in place of the folder makes saveWav throw std::runtime_error rather than fail
    // quietly.
    EXPECT_THROW(Clone::saveWav(std::vector<float>(4, 0.0f), 48000, dir.path() + "/file/x.wav"), std::runtime_error);
}

}  // namespace
}  // namespace quillo::app

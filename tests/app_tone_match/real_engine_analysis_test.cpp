// The two analyses on their workers with the real engine library, on signals
// whose answer is known: a tone change the correction must undo, and a delay
// the effect analysis must find.
#include "features/tone_match/infrastructure/native_effect_match_analyzer.h"
#include "features/tone_match/infrastructure/native_tone_match_analyzer.h"
#include "features/tone_match/infrastructure/tone_match_wav.h"

#include "signal_kit.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quillo::app;
using quillo::test::DoubleBiquad;

namespace {

constexpr double kRate = 48000.0;

std::shared_ptr<EngineApi> realEngine()
{
    return EngineApi::open(QString::fromUtf8(QUILLO_REAL_ENGINE_PATH));
}

// The analyses can take long on a busy machine: wait for the result, not for a time.
template <typename T>
T resultWithin(QFuture<T> future, int seconds)
{
    const QDeadlineTimer deadline{std::chrono::seconds(seconds)};
    while (!future.isFinished() && !deadline.hasExpired()) QThread::msleep(20);
    EXPECT_TRUE(future.isFinished()) << "no result after " << seconds << " s";
    return future.result();
}

// y[n] = x[n] + mix · w[n], w[n] = x[n − D] + feedback · w[n − D]: a plain feedback delay.
std::vector<float> throughFeedbackDelay(const std::vector<float>& x, double ms, double feedback, double mix)
{
    const auto d = static_cast<std::size_t>(std::lround(ms * kRate / 1000.0));
    std::vector<float> wet(x.size(), 0.0f);
    std::vector<float> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        if (n >= d) wet[n] = static_cast<float>(x[n - d] + feedback * wet[n - d]);
        y[n] = static_cast<float>(x[n] + mix * wet[n]);
    }
    return y;
}

}  // namespace

TEST(RealEngineAnalysis, ToneMatchUndoesAPeakAndMergesWithTheCabinet)
{
    const std::vector<float> played = quillo::test::pinkNoise(10.0, kRate, 7);
    const std::vector<float> reference =
        quillo::test::filtered(played, DoubleBiquad(DoubleBiquad::kPeaking, 1000.0, 1.0, 6.0, kRate));
    ToneMatchRequest request;
    request.reference = reference;
    request.guitar = played;
    request.live = true;
    request.cabinet = ToneMatchWav::read(QStringLiteral(QUILLO_CABINET_IR_DIR "/default_cabinet.wav"), 1.0).samples;
    ASSERT_FALSE(request.cabinet->empty());

    const ToneMatchAnalysis a = resultWithin(nativeToneMatchAnalyzer(request, realEngine()), 300);
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    EXPECT_GT(a.errorBeforeDb, 0.0);
    EXPECT_LT(a.errorAfterDb, a.errorBeforeDb / 2.0);
    EXPECT_GT(a.improvement(), 0.5);
    ASSERT_TRUE(a.mergedIr);
    EXPECT_FALSE(a.mergedIr->empty());
    EXPECT_LE(a.mergedIr->size(), 8192u);
    ASSERT_TRUE(a.cutEnergyDb);

    // The filter made lifts 1 kHz over 100 Hz (where the peak adds next to nothing) by about its 6 dB.
    ASSERT_FALSE(a.frequencies.empty());
    ASSERT_EQ(a.realDb.size(), a.frequencies.size());
    const auto realAt = [&](double hz) {
        const auto nearest = std::min_element(a.frequencies.begin(), a.frequencies.end(), [hz](double p, double q) {
            return std::abs(std::log(p / hz)) < std::abs(std::log(q / hz));
        });
        return a.realDb[static_cast<std::size_t>(nearest - a.frequencies.begin())];
    };
    EXPECT_NEAR(realAt(1000.0) - realAt(100.0), 6.0, 1.5);
}

TEST(RealEngineAnalysis, EffectMatchFindsAFeedbackDelayInAPairedTake)
{
    const std::vector<float> played = quillo::test::pluckPhrase(20.0, kRate, 3, quillo::test::PhraseStyle::kBusy);
    EffectMatchRequest request;
    request.reference = throughFeedbackDelay(played, 375.0, 0.35, 0.3);
    request.guitar = played;
    request.live = true;

    const EffectMatchAnalysis a = resultWithin(nativeEffectMatchAnalyzer(request, realEngine()), 600);
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    EXPECT_TRUE(a.sameClock);
    ASSERT_TRUE(a.found.delayOn);
    EXPECT_GE(a.found.delayTimeMs, 370.0);
    EXPECT_LE(a.found.delayTimeMs, 380.0);
    EXPECT_GT(a.delayScore, 0.0);
}

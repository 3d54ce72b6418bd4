// The Stage Pro meters tick by tick: decay, hold, the limiter's "TETO", the
// beat flash, and the repaint gate that keeps an unchanged display still.
#include "features/stage_pro/stage_meter_state.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillo::app;

namespace {

QuilloStageMeters reading(QList<double> levels, QList<bool> clips = {})
{
    while (clips.size() < levels.size()) clips.append(false);
    return {clips, levels};
}

StageMeterState::Reading at(const QuilloStageMeters& meters, std::int64_t beat = 0, int inBar = 0, double ret = 0.0)
{
    return {&meters, ret, beat, inBar};
}

double db(double level) { return 20.0 * std::log10(level); }

TEST(StageMeterTick, TheLevelFallsAbout28DbAndTheHoldAbout5DbPerSecondOnceTheSignalStops)
{
    StageMeterState m;
    m.reset(2);
    const auto loud = reading({1.0, 0.5});
    m.tick(at(loud));
    EXPECT_DOUBLE_EQ(m.level(0), 1.0);
    EXPECT_DOUBLE_EQ(m.hold(1), 0.5);
    const auto silent = reading({0.0, 0.0});
    for (int t = 0; t < 12; ++t) m.tick(at(silent));  // 0.96 s
    EXPECT_NEAR(db(m.level(0)), 12 * -2.26, 0.1);
    EXPECT_NEAR(db(m.hold(0)), 12 * -0.428, 0.05);
    // A louder reading takes over at once.
    const auto again = reading({0.25, 0.0});
    m.tick(at(again));
    EXPECT_DOUBLE_EQ(m.level(0), 0.25);
}

TEST(StageMeterTick, OneLimiterReportShowsTetoForEighteenTicks)
{
    StageMeterState m;
    m.reset(1);
    const auto clipped = reading({0.9}, {true});
    const auto silent = reading({0.0});
    m.tick(at(clipped));
    int shown = m.limiterShown(0) ? 1 : 0;
    for (int t = 0; t < 30 && m.limiterShown(0); ++t) {
        m.tick(at(silent));
        if (m.limiterShown(0)) ++shown;
    }
    EXPECT_EQ(shown, 18);
    EXPECT_FALSE(m.limiterShown(0));
}

TEST(StageMeterTick, AShortReadLeavesTheOtherChannelsAsTheyWere)
{
    StageMeterState m;
    m.reset(4);
    const auto all = reading({0.5, 0.5, 0.5, 0.5});
    m.tick(at(all));
    const auto two = reading({0.1, 0.1});
    m.tick(at(two));
    EXPECT_DOUBLE_EQ(m.level(0), 0.5 * StageMeterState::kLevelDecay);
    EXPECT_DOUBLE_EQ(m.level(3), 0.5);  // not read: kept, not decayed
    // More channels read than the interface has: the extra ones are ignored.
    const auto six = reading({1, 1, 1, 1, 1, 1});
    m.tick(at(six));
    EXPECT_EQ(m.channels(), 4);
}

TEST(StageMeterTick, OnlyAVisibleChangeRaisesTheRepaintCount)
{
    StageMeterState m;
    m.reset(2);
    const auto silent = reading({0.0, 0.0});
    EXPECT_TRUE(m.tick(at(silent)));  // the first signature differs from the empty one
    const std::uint64_t after = m.repaintCount();
    EXPECT_FALSE(m.tick(at(silent)));
    EXPECT_EQ(m.repaintCount(), after);

    // A steady level repaints while the hold marker still falls, then stops.
    const auto steady = reading({0.5, 0.0});
    int repaints = 0;
    for (int t = 0; t < 5; ++t) repaints += m.tick(at(steady)) ? 1 : 0;
    EXPECT_EQ(repaints, 1);
    // A change below 0.1 dB shows nothing new.
    const auto nudged = reading({0.5 * 1.001, 0.0});
    EXPECT_FALSE(m.tick(at(nudged)));
}

TEST(StageMeterTick, ANewBeatLightsItsDotForTwoTicks)
{
    StageMeterState m;
    m.reset(0);
    const QuilloStageMeters none;
    m.tick(at(none, 0, 0));
    m.tick(at(none, 0, 0));
    m.tick(at(none, 0, 0));
    EXPECT_EQ(m.beatFlash(), 0);
    EXPECT_TRUE(m.tick(at(none, 1, 1)));
    EXPECT_EQ(m.beatInBar(), 1);
    EXPECT_EQ(m.beatFlash(), 2);
    m.tick(at(none, 1, 1));
    EXPECT_EQ(m.beatFlash(), 1);
    EXPECT_TRUE(m.tick(at(none, 1, 1)));  // the dot goes out: a visible change
    EXPECT_EQ(m.beatFlash(), 0);
}

}  // namespace

// A saved routing heard through the real engine on the virtual interface
// (QUILLO_AUDIO_HOST=virtual, its input silent): a PA on output 1 with the
// guitar off and a mono monitor on output 2 that plays only the click.
#include "live_test_support.h"
#include "qt/wait_until.h"

#include "engine_bridge/engine_bridge.h"
#include "features/stage_pro/stage_pro_store.h"
#include "shared/preferences_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace quillo::app;

namespace {

double dbfs(double peak) { return peak > 0.0 ? 20.0 * std::log10(peak) : -200.0; }

struct Peaks {
    double out1 = -200.0, out2 = -200.0;
};

// The loudest each output played over the next `beats` click beats; the
// meters are emptied first, so what was playing before is not counted.
Peaks peaksOverBeats(QuilloEngineBridge& bridge, int beats)
{
    bridge.readStageMeters();
    const int64_t first = bridge.stageClickBeatCount();
    Peaks peaks;
    const bool counted = quillo::test::waitUntil(
        [&] {
            const QuilloStageMeters meters = bridge.readStageMeters();
            if (meters.levels.size() >= 2) {
                peaks.out1 = std::max(peaks.out1, dbfs(meters.levels[0]));
                peaks.out2 = std::max(peaks.out2, dbfs(meters.levels[1]));
            }
            return bridge.stageClickBeatCount() >= first + beats;
        },
        20000);
    EXPECT_TRUE(counted) << "the click did not play " << beats << " beats";
    return peaks;
}

// Waits for the click to run, which it does only once the routing is in the engine.
void waitForTheClick(QuilloEngineBridge& bridge)
{
    EXPECT_TRUE(quillo::test::waitUntil([&] { return bridge.stageClickBeatCount() >= 1; }, 20000));
}

TEST(StageProRealEngine, TheSavedRoutingPlaysAfterTheStartAndAfterARestart)
{
    quillo::test::ScopedHome home;
    ::setenv("QUILLO_AUDIO_HOST", "virtual", 1);
    ::setenv("QUILLO_VIRTUAL_CLOCK", "own", 1);  // a late audio thread loses no input
    ::setenv("QUILLO_VIRTUAL_INPUT_DBFS", "silence", 1);
    PreferencesStore preferences(home.path() + "/preferences.json");

    StageOutput pa;
    pa.channel = 0;
    pa.channels = 1;
    pa.mode = StageMode::sum;
    pa.guitarDb = -100.0;
    StageOutput monitor;
    monitor.channel = 1;
    monitor.channels = 1;
    monitor.role = StageRole::monitor;
    monitor.mode = StageMode::mute;
    monitor.clickDb = -6.0;
    QuilloStageProStore::save(QStringLiteral("QUILLO Simulated Interface"),
                              StageProConfig{.enabled = true, .outputs = {pa, monitor}, .clickOn = true}, preferences);

    auto bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
    bridge->prepare();
    ASSERT_TRUE(bridge->startAudio());
    QuilloStageProStore::applySavedAfterStart(*bridge, preferences);
    waitForTheClick(*bridge);
    const Peaks started = peaksOverBeats(*bridge, 3);
    EXPECT_GT(started.out2, -30.0);
    EXPECT_LT(started.out1, -90.0);

    // What the latency dialog does: the engine keeps the routing by itself.
    bridge->stopAudio();
    ASSERT_TRUE(bridge->startAudio());
    waitForTheClick(*bridge);
    const Peaks restarted = peaksOverBeats(*bridge, 3);
    EXPECT_GT(restarted.out2, -30.0);
    EXPECT_LT(restarted.out1, -90.0);

    bridge->stopAudio();
    bridge->dispose();
    ::unsetenv("QUILLO_VIRTUAL_INPUT_DBFS");
    ::unsetenv("QUILLO_AUDIO_HOST");
}

}  // namespace

// The rig settings with the real engine library on the virtual interface
// (QUILLO_AUDIO_HOST=virtual): the calibration brings a test tone to -18 dBFS.
#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/rig/guitar_settings.h"
#include "shared/preferences_store.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace quillo::app {
namespace {

std::shared_ptr<EngineApi> realEngine()
{
    static const auto api = EngineApi::open(QUILLO_REAL_ENGINE_PATH);
    return api;
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::optional<QuilloCalibrationResult> calibrate(QuilloInputCalibration& calibration,
                                                 const std::shared_ptr<QuilloEngineBridge>& bridge, int ms)
{
    QEventLoop loop;
    QObject context;
    std::optional<QuilloCalibrationResult> result;
    calibration.calibrate(bridge, &context, [&](auto r) {
        result = r;
        loop.quit();
    }, ms);
    loop.exec();
    return result;
}

// The virtual interface playing its tone at `level` ("silence" for none), with the audio running.
std::shared_ptr<QuilloEngineBridge> engineHearing(const char* level)
{
    ::setenv("QUILLO_AUDIO_HOST", "virtual", 1);
    ::setenv("QUILLO_VIRTUAL_INPUT_DBFS", level, 1);
    std::shared_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(realEngine());
    bridge->prepare();
    if (!bridge->startAudio()) return nullptr;
    runEventLoop(300);  // the automatic input choice settles on the tone
    return bridge;
}

TEST(RealEngineCalibration, TheTestToneReadsAtMinus18AfterCalibration)
{
    struct Case {
        const char* level;
        std::optional<double> expectedTrim;
    };
    const Case cases[] = {{"silence", std::nullopt}, {"-30", 12.0}, {"-6", -12.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        QTemporaryDir folder;
        PreferencesStore preferences(folder.filePath("preferences.json"));
        preferences.setDouble(QuilloInputCalibration::kKey, 3.0);  // an earlier calibration's trim
        QuilloInputCalibration calibration(preferences);
        auto bridge = engineHearing(c.level);
        ASSERT_TRUE(bridge) << "the virtual interface did not start";
        calibration.applySaved(*bridge);
        runEventLoop(200);

        const auto result = calibrate(calibration, bridge, 1000);
        if (!c.expectedTrim) {
            EXPECT_FALSE(result.has_value());
            EXPECT_EQ(calibration.load(), 3.0) << "a quiet input leaves the trim";
        } else {
            ASSERT_TRUE(result.has_value());
            // The engine's input meter was seen reading the virtual tone 1 to 1.5 dB
            // above its nominal level, more on a loaded machine, so the margins are
            // wide; before the calibration the tone read 9 to 15 dB from the target.
            EXPECT_NEAR(result->trimDb, *c.expectedTrim, 2.5);
            EXPECT_EQ(calibration.load(), result->trimDb);
            runEventLoop(200);  // the trim's ramp
            bridge->takeInputPeakHold();
            runEventLoop(500);
            const double readDb = 20.0 * std::log10(bridge->takeInputPeakHold());
            EXPECT_NEAR(readDb, QuilloInputCalibration::kTargetDb, 2.5);
        }
        bridge->stopAudio();
        bridge->dispose();
    }
    ::unsetenv("QUILLO_VIRTUAL_INPUT_DBFS");
    ::unsetenv("QUILLO_AUDIO_HOST");
}

}  // namespace
}  // namespace quillo::app

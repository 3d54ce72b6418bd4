// The rig settings with the real engine library on the virtual interface
// (QUILLO_AUDIO_HOST=virtual): the calibration brings a test tone to -18 dBFS.
#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/rig/guitar_settings.h"
#include "shared/preferences_store.h"

#include "qt/wait_until.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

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

// The virtual interface playing its tone at `level` ("silence" for none), with
// the audio running and the automatic input choice settled on the tone's input.
std::shared_ptr<QuilloEngineBridge> engineHearing(const char* level)
{
    ::setenv("QUILLO_AUDIO_HOST", "virtual", 1);
    ::setenv("QUILLO_VIRTUAL_CLOCK", "own", 1);  // a late audio thread loses no input
    ::setenv("QUILLO_VIRTUAL_INPUT_DBFS", level, 1);
    std::shared_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(realEngine());
    bridge->prepare();
    if (!bridge->startAudio()) return nullptr;
    const int toneInput = std::string(level) == "silence" ? 0 : 1;
    if (!quillo::test::waitUntil([&] { return bridge->activeInputChannel() == toneInput; }, 10000)) return nullptr;
    return bridge;
}

// Waits (10 s at most) until the input meter's peak over a short stretch reads
// `db`; the last reading.
double meterSettlesAt(QuilloEngineBridge& bridge, double db)
{
    double read = -200.0;
    quillo::test::waitUntil(
        [&] {
            bridge.takeInputPeakHold();
            runEventLoop(60);
            read = 20.0 * std::log10(std::max(bridge.takeInputPeakHold(), 1e-10));
            return std::abs(read - db) <= 0.3;
        },
        10000);
    return read;
}

// The meter reads the tone as it comes in, within 0.3 dB, with the saved trim
// and after the calibration; the calibration finds the trim that brings the
// tone to -18 dBFS.
TEST(RealEngineCalibration, TheTestToneReadsAtMinus18AfterCalibration)
{
    struct Case {
        const char* level;
        std::optional<double> expectedTrim;
    };
    const Case cases[] = {{"silence", std::nullopt}, {"-30", 12.0}, {"-12", -6.0}, {"-6", -12.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        QTemporaryDir folder;
        PreferencesStore preferences(folder.filePath("preferences.json"));
        preferences.setDouble(QuilloInputCalibration::kKey, 3.0);  // an earlier calibration's trim
        QuilloInputCalibration calibration(preferences);
        auto bridge = engineHearing(c.level);
        ASSERT_TRUE(bridge) << "the virtual interface did not start or its input choice did not settle";
        calibration.applySaved(*bridge);
        if (c.expectedTrim) {
            const double nominal = std::stod(c.level);
            EXPECT_NEAR(meterSettlesAt(*bridge, nominal + 3.0), nominal + 3.0, 0.3) << "the saved trim's reading";
        }

        const auto result = calibrate(calibration, bridge, 1000);
        if (!c.expectedTrim) {
            EXPECT_FALSE(result.has_value());
            EXPECT_EQ(calibration.load(), 3.0) << "a quiet input leaves the trim";
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_NEAR(result->trimDb, *c.expectedTrim, 0.3);
            EXPECT_EQ(calibration.load(), result->trimDb);
            EXPECT_NEAR(meterSettlesAt(*bridge, QuilloInputCalibration::kTargetDb), QuilloInputCalibration::kTargetDb,
                        0.3);
        }
        bridge->stopAudio();
        bridge->dispose();
    }
    ::unsetenv("QUILLO_VIRTUAL_INPUT_DBFS");
    ::unsetenv("QUILLO_AUDIO_HOST");
}

}  // namespace
}  // namespace quillo::app

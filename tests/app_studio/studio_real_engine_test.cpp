// The Studio tab over the real engine on the virtual interface, after the live
// screen started the audio: the knobs, a module and the play switch are heard
// at the output, and a song board reaches the live cards.
#include "live_screen_fixture.h"
#include "processed_output_capture.h"
#include "qt/wait_until.h"
#include "studio_fixture.h"

#include "engine_bridge/engine_api.h"
#include "features/live_screen/live_os_screen.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillo::app;

namespace {

double largestBandChange(const std::vector<double>& a, const std::vector<double>& b)
{
    double most = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

TEST(StudioRealEngine, KnobsAModuleThePlaySwitchAndABoardAreHeard)
{
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    qputenv("QUILLO_VIRTUAL_CLOCK", "own");  // a late audio thread loses no input
    quillo::test::ScopedHome home;
    PreferencesStore preferences(home.path() + "/preferences.json");
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data");
    auto bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
    {
        LiveOsScreen live(quillo::test::quietLiveOptions([&]() -> QuilloEngineBridge& { return *bridge; }, preferences,
                                                         assets, home.path()),
                          {});
        live.resize(1000, 640);
        live.show();
        ASSERT_TRUE(quillo::test::waitUntil([&] { return live.controller().isStarted(); }, 20000));
        ASSERT_TRUE(bridge->audioRunning());

        StudioOptions options;
        options.bridge = [&]() -> QuilloEngineBridge& { return *bridge; };
        options.preferences = &preferences;
        options.assets = &assets;
        options.cabinetFolder = home.path() + "/cabinet_irs";
        StudioOsScreen studio(std::move(options));
        studio.resize(600, 900);
        studio.show();
        StudioController& c = studio.controller();
        EXPECT_EQ(studio.actionBar()->playText(), QStringLiteral("PAUSE"));  // the engine plays

        const auto capture = [&] {
            QTest::qWait(600);  // the change settles (ramps, compressor, reverb tail)
            quillo::test::ProcessedOutputCapture take(*bridge, 1.0);
            return take.finish();
        };
        // Two captures in a row that agree: a busy machine may still be settling during the first.
        const auto steady = [&](const std::function<double(const std::vector<float>&)>& measure) {
            double last = measure(capture());
            for (int tries = 0; tries < 5; ++tries) {
                const double next = measure(capture());
                if (std::abs(next - last) < 1.0) return next;
                last = next;
            }
            return last;
        };
        const auto level = [](const std::vector<float>& x) { return quillo::test::levelDb(x); };
        const auto shape = [&] {
            auto last = quillo::test::octaveBandsDb(capture());
            for (int tries = 0; tries < 5; ++tries) {
                auto next = quillo::test::octaveBandsDb(capture());
                if (largestBandChange(next, last) < 1.5) return next;
                last = std::move(next);
            }
            return last;
        };

        // The built-in presets play the acoustic rig with the amplifier off; the
        // knobs act on the amplifier, so the first card gets it on (as the block
        // editor would).
        const int withAmplifier = 0;
        quilloFactoryPresets()[0]->amplifierOn = true;
        c.selectPreset(withAmplifier);
        EXPECT_TRUE(c.module(QStringLiteral("amp")).enabled);

        c.applyQuickControlChange(QStringLiteral("MASTER"), 0.2);
        const double quiet = steady(level);
        c.applyQuickControlChange(QStringLiteral("MASTER"), 0.8);
        const double loud = steady(level);
        EXPECT_GT(loud - quiet, 6.0) << quiet << " → " << loud << " dBFS";

        c.applyQuickControlChange(QStringLiteral("GAIN"), 0.2);
        const auto soft = shape();
        c.applyQuickControlChange(QStringLiteral("GAIN"), 0.9);
        const auto hot = shape();
        EXPECT_GT(largestBandChange(soft, hot), 3.0)
            << testing::PrintToString(soft) << " → " << testing::PrintToString(hot);

        c.selectPreset(withAmplifier);
        const auto withAmp = shape();
        c.toggleModule(QStringLiteral("amp"));
        EXPECT_FALSE(c.module(QStringLiteral("amp")).enabled);
        const auto withoutAmp = shape();
        EXPECT_GT(largestBandChange(withAmp, withoutAmp), 3.0)
            << testing::PrintToString(withAmp) << " → " << testing::PrintToString(withoutAmp);
        c.selectPreset(withAmplifier);
        EXPECT_TRUE(c.module(QStringLiteral("amp")).enabled);
        const auto restored = shape();
        EXPECT_LT(largestBandChange(withAmp, restored), 0.5 * largestBandChange(withAmp, withoutAmp))
            << testing::PrintToString(withAmp) << " → " << testing::PrintToString(restored);

        // PLAY silences the output, PAUSE brings it back.
        QTest::mouseClick(studio.actionBar()->playSwitch(), Qt::LeftButton);
        EXPECT_EQ(studio.actionBar()->playText(), QStringLiteral("PLAY"));
        EXPECT_FALSE(bridge->audioRunning());
        bridge->takeOutputPeakHold();
        QTest::qWait(300);
        EXPECT_EQ(bridge->takeOutputPeakHold(), 0.0);
        QTest::mouseClick(studio.actionBar()->playSwitch(), Qt::LeftButton);
        EXPECT_EQ(studio.actionBar()->playText(), QStringLiteral("PAUSE"));
        double peak = 0.0;
        EXPECT_TRUE(quillo::test::waitUntil(
            [&] {
                peak = std::max(peak, bridge->takeOutputPeakHold());
                return peak > 0.01;
            },
            10000));

        // A board with an empty third slot: preset 3 stays, the others change,
        // and they are the live cards' own objects.
        const QuilloJson third = quilloFactoryPresets()[2]->toJson();
        QuilloSongBoard board;
        board.id = QStringLiteral("1");
        board.songName = QStringLiteral("Hosana");
        for (std::size_t i = 0; i < 8; ++i) {
            if (i == 2) continue;
            QuilloPresetValues v = originalFactoryPresetsCopy()[7];
            v.ampGain = 1.0 + static_cast<double>(i);
            board.songSlots[i] = QuilloSongSlot{QuilloSongPresetBaseSource::factory, "acoustic", "X", v};
        }
        c.applySongBoard(board);
        for (std::size_t i = 0; i < 8; ++i) {
            if (i == 2) {
                EXPECT_EQ(quilloFactoryPresets()[i]->toJson(), third);
                continue;
            }
            EXPECT_DOUBLE_EQ(quilloFactoryPresets()[i]->ampGain, 1.0 + static_cast<double>(i)) << i;
        }
        live.controller().tapCard(1);  // the live card plays the board's preset
        EXPECT_DOUBLE_EQ(QuilloPresetValues::lastApplied->ampGain, 2.0);
    }
    bridge->stopAudio();
    bridge->dispose();
    quillo::test::restoreLiveCards();
    qunsetenv("QUILLO_VIRTUAL_CLOCK");
    qunsetenv("QUILLO_AUDIO_HOST");
}

}  // namespace

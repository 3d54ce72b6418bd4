// The live header and the tuner page over the real engine on the virtual
// interface (QUILLO_AUDIO_HOST=virtual) playing a 110 Hz tone: the latency chip
// shows the engine's own figure, and the tuner page reads A2.
#include "live_screen_fixture.h"
#include "live_test_support.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/live_screen/live_os_screen.h"
#include "features/live_screen/live_panel.h"
#include "features/live_screen/live_status_chips.h"
#include "features/live_screen/tuner/tuner_screen.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillo::app;

namespace {

TEST(LiveHeaderRealEngine, TheLatencyChipShowsTheEnginesFigureAndTheTunerReadsA2)
{
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    qputenv("QUILLO_VIRTUAL_CLOCK", "own");  // a late audio thread loses no input
    qputenv("QUILLO_VIRTUAL_INPUT_HZ", "110");
    quillo::test::ScopedHome home;
    PreferencesStore preferences(home.path() + "/preferences.json");
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data");
    auto bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
    {
        std::vector<QWidget*> pages;
        auto o = quillo::test::quietLiveOptions([&]() -> QuilloEngineBridge& { return *bridge; }, preferences, assets,
                                                home.path());
        o.pushPage = [&pages](QWidget* page, std::function<void()>) {
            page->resize(1280, 720);
            page->show();
            pages.push_back(page);
        };
        LiveOsScreen screen(std::move(o), {});
        screen.resize(1280, 720);
        screen.show();
        for (int i = 0; i < 50 && !screen.controller().isStarted(); ++i) QTest::qWait(20);
        ASSERT_TRUE(screen.controller().isStarted());

        // The figure the engine reports, one period in and one out.
        const auto stage = bridge->stageInfo();
        ASSERT_TRUE(stage.has_value());
        ASSERT_GT(stage->sampleRate, 0);
        const double ms = stage->periodFrames * 2000.0 / stage->sampleRate;
        LatencyChip& chip = *screen.header()->latencyChip();
        chip.refresh();
        const QString expected = QStringLiteral("~%1 ms").arg(ms < 10 ? QString::number(ms, 'f', 1) : QString::number(std::lround(ms)));
        EXPECT_EQ(chip.latencyLabel()->text(), expected) << stage->periodFrames << " frames at " << stage->sampleRate;
        EXPECT_TRUE(chip.modeLabel()->text() == QStringLiteral("ESTÁVEL (ALSA)") ||
                    chip.modeLabel()->text() == QStringLiteral("RÁPIDO (ALSA)"))
            << chip.modeLabel()->text().toStdString();

        screen.header()->tunerButton()->click();
        ASSERT_EQ(pages.size(), 1u);
        auto* tuner = qobject_cast<QuilloTunerScreen*>(pages[0]);
        ASSERT_NE(tuner, nullptr);
        // A few readings on the settled tone. A loaded machine drops a period now
        // and then, which spoils the reading that spans it, so wait for a
        // settled reading rather than for a fixed time.
        QTest::qWait(500);
        quillo::test::waitUntil([&] { return tuner->view().valid && std::abs(tuner->view().cents) <= 1.0; }, 10000);
        const TunerView v = tuner->view();
        ASSERT_TRUE(v.valid);
        EXPECT_EQ(v.name, QStringLiteral("A2"));
        EXPECT_LE(std::abs(v.cents), 1.0) << v.cents;
        EXPECT_EQ(tuner->noteLabel()->text(), QStringLiteral("A2"));
        EXPECT_EQ(tuner->statusLabel()->text(), QStringLiteral("AFINADO"));
        EXPECT_TRUE(tuner->frequencyLabel()->text().startsWith(QStringLiteral("110."))) << tuner->frequencyLabel()->text().toStdString();
        quillo::test::grabPng(*tuner, "tuner_real_engine_a2", QSize(1280, 720));

        delete tuner;
    }
    bridge->stopAudio();
    bridge->dispose();
    qunsetenv("QUILLO_VIRTUAL_INPUT_HZ");
    qunsetenv("QUILLO_AUDIO_HOST");
}

}  // namespace

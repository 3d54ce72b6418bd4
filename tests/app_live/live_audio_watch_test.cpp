// The watch on the audio dropping out and what the live header makes of it:
// the decision over generated reopen schedules, the calm-down, a new start,
// and the screen through the recording stand-in engine.
#include "live_screen_fixture.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "features/live_screen/live_audio_watch.h"
#include "features/live_screen/live_os_screen.h"
#include "features/live_screen/live_panel.h"
#include "features/live_screen/live_status_chips.h"

#include <QLabel>
#include <QPushButton>

#include <deque>
#include <random>
#include <stdexcept>

using namespace quillo::app;
using quillo::test::ManualTimer;

namespace {

// A watch whose reading, clock and timer the test holds.
struct WatchRig {
    int count = 0;
    qint64 now = 0;
    bool failing = false;
    ManualTimer* timer = nullptr;
    LiveAudioWatch watch{LiveAudioWatch::Hooks{
        [this] {
            if (failing) throw std::runtime_error("bridge gone");
            return count;
        },
        [this] { return now; },
        [this] {
            auto t = std::make_unique<ManualTimer>();
            timer = t.get();
            return t;
        }}};
    // One reading at `atMs` with `connections`.
    void read(qint64 atMs, int connections)
    {
        now = atMs;
        count = connections;
        ASSERT_TRUE(timer->fire());
    }
};

TEST(LiveAudioWatch, OverGeneratedReopenSchedulesItWarnsOnlyOnMoreThanTwoInAMinuteAndClearsAfterAQuietOne)
{
    std::mt19937 random(109);
    for (int schedule = 0; schedule < 200; ++schedule) {
        SCOPED_TRACE(schedule);
        WatchRig rig;
        rig.watch.start();
        EXPECT_EQ(rig.timer->interval, LiveAudioWatch::kPollMs);
        // Bursts and quiet spells: per one-second reading, a chance of reopens
        // that itself drifts, so some schedules cross the line and some do not.
        std::deque<qint64> seen;  // the reopens the test made, by reading time
        int connections = 1;
        double chance = std::uniform_real_distribution<double>(0.0, 0.12)(random);
        bool wasDropping = false;
        for (qint64 t = 1000; t <= 600000; t += 1000) {
            if (t % 30000 == 0) chance = std::uniform_real_distribution<double>(0.0, 0.12)(random);
            int reopens = 0;
            while (reopens < 3 && std::bernoulli_distribution(chance)(random)) ++reopens;
            connections += reopens;
            for (int i = 0; i < reopens; ++i) seen.push_back(t);
            rig.read(t, connections);
            while (!seen.empty() && t - seen.front() >= LiveAudioWatch::kWindowMs) seen.pop_front();
            const int inMinute = static_cast<int>(seen.size());
            const bool dropping = rig.watch.dropping();
            ASSERT_EQ(rig.watch.recentReopens(), inMinute) << "at " << t;
            if (inMinute > LiveAudioWatch::kReopensTolerated) {
                ASSERT_TRUE(dropping) << "at " << t;
            }
            if (inMinute == 0) {
                ASSERT_FALSE(dropping) << "at " << t;
            }
            if (dropping && !wasDropping) {
                ASSERT_GT(inMinute, LiveAudioWatch::kReopensTolerated) << "at " << t;
            }
            wasDropping = dropping;
        }
    }
}

TEST(LiveAudioWatch, TheWarningStaysUntilAQuietMinuteAndANewStartOrAStopBeginsAfresh)
{
    WatchRig rig;
    int changes = 0;
    QObject::connect(&rig.watch, &LiveAudioWatch::changed, [&] { ++changes; });
    rig.watch.start();
    rig.read(1000, 1);  // the start's own open is no reopen
    EXPECT_EQ(rig.watch.recentReopens(), 0);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(rig.watch.warningText().isEmpty());

    rig.read(5000, 4);  // three reopens between two readings
    ASSERT_TRUE(rig.watch.dropping());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(LiveAudioWatch::badgeText(), QStringLiteral("ÁUDIO CAINDO"));
    EXPECT_EQ(rig.watch.warningText(),
              QStringLiteral("O áudio caiu e voltou 3 vezes no último minuto. Tente: feche outros programas que usam o "
                             "som, confira o cabo da interface ou escolha outra saída em Ajustes > Áudio."));

    rig.read(40000, 5);  // one more while the first three still count
    rig.read(65000, 5);  // the first three leave the minute; the fourth keeps the warning
    EXPECT_TRUE(rig.watch.dropping());
    EXPECT_EQ(rig.watch.recentReopens(), 1);
    EXPECT_TRUE(rig.watch.warningText().startsWith(QStringLiteral("O áudio caiu e voltou 1 vez no último minuto.")));
    rig.read(99999, 5);
    EXPECT_TRUE(rig.watch.dropping());
    rig.read(100000, 5);  // a whole minute without a reopen
    EXPECT_FALSE(rig.watch.dropping());
    EXPECT_TRUE(rig.watch.warningText().isEmpty());

    // A reading that fails keeps what was shown.
    rig.read(101000, 8);
    ASSERT_TRUE(rig.watch.dropping());
    rig.failing = true;
    rig.read(200000, 8);
    EXPECT_TRUE(rig.watch.dropping());
    rig.failing = false;

    // A restart of the audio (the count back to its first open) begins afresh,
    // and so does a stop.
    rig.read(201000, 1);
    EXPECT_FALSE(rig.watch.dropping());
    EXPECT_EQ(rig.watch.recentReopens(), 0);
    rig.read(202000, 4);
    ASSERT_TRUE(rig.watch.dropping());
    rig.read(203000, 0);
    EXPECT_FALSE(rig.watch.dropping());
    rig.read(204000, 1);  // started again: its first open is no reopen
    EXPECT_EQ(rig.watch.recentReopens(), 0);

    rig.watch.stop();
    EXPECT_FALSE(rig.timer->fire());
}

class LiveAudioWatchScreenTest : public quillo::test::LiveScreenFixture {};

TEST_F(LiveAudioWatchScreenTest, TheHeaderSaysTheAudioKeepsDroppingAndGoesBackToLiveOnceItCalms)
{
    fake.script("connections", "1");
    LiveOsScreen screen(options(), {});
    screen.resize(1280, 720);
    screen.show();
    quillo::test::waitUntil([&] { return screen.controller().isStarted(); }, 5000);
    ASSERT_TRUE(screen.controller().isStarted());
    ASSERT_NE(audioWatchTimer, nullptr);
    ASSERT_TRUE(audioWatchTimer->isActive());
    QLabel& badge = *screen.header()->liveBadge();
    EXPECT_EQ(badge.text(), QStringLiteral("LIVE"));
    EXPECT_FALSE(screen.audioBanner()->isVisible());

    watchNowMs = 2000;
    fake.script("connections", "3");
    audioWatchTimer->fire();
    EXPECT_EQ(badge.text(), QStringLiteral("LIVE")) << "two reopens are tolerated";

    watchNowMs = 3000;
    fake.script("connections", "4");
    audioWatchTimer->fire();
    EXPECT_EQ(badge.text(), QStringLiteral("ÁUDIO CAINDO"));
    const QString warning = screen.controller().audioWatch().warningText();
    EXPECT_EQ(screen.header()->liveBadgeFrame()->toolTip(), warning);
    EXPECT_TRUE(screen.audioBanner()->isVisible());
    EXPECT_EQ(screen.audioBannerTitle()->text(), QStringLiteral("ÁUDIO CAINDO"));
    EXPECT_EQ(screen.audioBannerText()->text(), warning);
    EXPECT_FALSE(screen.retryAudioButton()->isVisible()) << "the running engine reconnects by itself";
    EXPECT_NE(screen.header()->levelChip()->textLabel()->text(), QStringLiteral("SAÍDA OFF"));
    // The longer badge and the banner in the smallest window the screen is laid out for.
    quillo::test::grabPng(screen, "live_audio_dropping_small", QSize(1100, 680));
    screen.resize(1280, 720);

    watchNowMs = 3000 + LiveAudioWatch::kWindowMs;
    audioWatchTimer->fire();
    EXPECT_EQ(badge.text(), QStringLiteral("LIVE"));
    EXPECT_FALSE(screen.audioBanner()->isVisible());
    EXPECT_TRUE(screen.header()->liveBadgeFrame()->toolTip().isEmpty());
}

}  // namespace

// The watch on the audio stopping or dropping out and what the live header
// makes of it: the decisions over generated stall and reopen schedules, the
// calm-down, a new start, the notice each state gives, and the screen through
// the recording stand-in engine.
#include "live_audio_banner.h"
#include "live_screen_fixture.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "features/live_screen/live_audio_watch.h"
#include "features/live_screen/live_os_screen.h"
#include "features/live_screen/live_panel.h"
#include "features/live_screen/live_screen_controller.h"
#include "features/live_screen/live_status_chips.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <deque>
#include <optional>
#include <random>
#include <stdexcept>

using namespace quillo::app;
using quillo::test::ManualTimer;

namespace {

// A watch whose readings, clock and timer the test holds.
struct WatchRig {
    int count = 0;
    int stall = 0;
    qint64 now = 0;
    bool failing = false;
    ManualTimer* timer = nullptr;
    LiveAudioWatch watch{LiveAudioWatch::Hooks{
        [this] {
            if (failing) throw std::runtime_error("bridge gone");
            return count;
        },
        [this] { return stall; },
        [this] { return now; },
        [this] {
            auto t = std::make_unique<ManualTimer>();
            timer = t.get();
            return t;
        }}};
    // One reading at `atMs` with `connections` and `stallMs`.
    void read(qint64 atMs, int connections, int stallMs = 0)
    {
        now = atMs;
        count = connections;
        stall = stallMs;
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

// Sound that stops and comes back as the driver reports it: the stall reading
// is the time since the stream last moved audio (a period or so while sound
// flows), read about once a second by a timer that may run up to 400 ms late.
// Short gaps (one reopen), outages of seconds and outages that never end.
TEST(LiveAudioWatch, OverGeneratedOutagesItSaysDownWithinThreeSecondsAndNeverWhileSoundFlowsOrOverAShortGap)
{
    std::mt19937 random(2718);
    const auto uniform = [&](qint64 lo, qint64 hi) { return std::uniform_int_distribution<qint64>(lo, hi)(random); };
    const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    constexpr qint64 kEnd = 300000;
    int longOutages = 0;
    for (int schedule = 0; schedule < 200; ++schedule) {
        SCOPED_TRACE(schedule);
        struct Outage {
            qint64 from, to;
        };
        std::vector<Outage> outages;
        for (qint64 t = uniform(2000, 40000); t < kEnd; t += uniform(2000, 40000)) {
            const qint64 length = chance(0.4) ? uniform(20, 1400) : chance(0.1) ? kEnd : uniform(1600, 20000);
            outages.push_back({t, t + length});
            t += length;
        }
        WatchRig rig;
        rig.watch.start();
        std::optional<qint64> downSince;  // when the watch first said down in this outage
        for (qint64 t = 1000; t < kEnd; t += uniform(1000, 1400)) {
            SCOPED_TRACE(t);
            const auto in = std::find_if(outages.begin(), outages.end(), [&](const Outage& o) { return o.from <= t && t < o.to; });
            const int ended = static_cast<int>(std::count_if(outages.begin(), outages.end(), [&](const Outage& o) { return o.to <= t; }));
            const qint64 stopped = in != outages.end() ? t - in->from : 0;
            // Each outage that ended was a reopen; sound that flows moved a moment ago.
            rig.read(t, 1 + ended, static_cast<int>(in != outages.end() ? stopped : uniform(0, 40)));
            const bool down = rig.watch.down();
            if (in == outages.end() || stopped < 1500) {
                ASSERT_FALSE(down) << "sound stopped " << stopped << " ms ago";
                downSince.reset();
                continue;
            }
            if (stopped >= 3000) ASSERT_TRUE(down) << "sound stopped " << stopped << " ms ago";
            if (down && !downSince) {
                downSince = t;
                ASSERT_LE(t - in->from, 3000);
                if (in->to - in->from >= 3000) ++longOutages;
            }
            // No sound outranks sound that keeps dropping.
            if (down) {
                ASSERT_EQ(rig.watch.badgeText(), QStringLiteral("ÁUDIO PAROU"));
                ASSERT_EQ(liveAudioNotice({}, rig.watch).state, LiveAudioNotice::State::down);
            }
        }
    }
    EXPECT_GT(longOutages, 200) << "the schedules must hold outages long enough to be shown";
}

// What the header badge and the banner say in each state, most urgent first:
// an engine that is off can neither stall nor drop; down outranks dropping.
TEST(LiveAudioNotice, EachStateGivesItsBadgeBannerTipAndRetryMostUrgentFirst)
{
    const QString noInterface = QStringLiteral("Nenhuma interface de áudio encontrada.");
    const QString downText = QStringLiteral(
        "O áudio parou: a interface ou o servidor de som não responde. Tentando reconectar… Tente: confira o cabo da "
        "interface, reinicie o som do sistema ou escolha outra saída em Ajustes > Áudio.");
    const QString droppingText = QStringLiteral(
        "O áudio caiu e voltou 3 vezes no último minuto. Tente: feche outros programas que usam o som, confira o cabo "
        "da interface ou escolha outra saída em Ajustes > Áudio.");
    using State = LiveAudioNotice::State;
    const struct {
        QString offReason;
        int connections, stallMs;
        State state;
        QString badge, text, toolTip;
        bool retry;
    } rows[] = {
        {noInterface, 4, 9000, State::off, QStringLiteral("SEM ÁUDIO"), noInterface, noInterface, true},
        {liveAudioPausedReason(), 1, 0, State::off, QStringLiteral("SEM ÁUDIO"), liveAudioPausedReason(),
         liveAudioPausedReason(), true},
        {{}, 4, 9000, State::down, QStringLiteral("ÁUDIO PAROU"), downText, downText, false},
        {{}, 1, 2500, State::down, QStringLiteral("ÁUDIO PAROU"), downText, downText, false},
        {{}, 4, 20, State::dropping, QStringLiteral("ÁUDIO CAINDO"), droppingText, droppingText, false},
        {{}, 1, 20, State::live, QStringLiteral("LIVE"), {}, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.badge.toStdString() + " " + std::to_string(row.stallMs));
        WatchRig rig;
        rig.watch.start();
        rig.read(1000, 1);
        rig.read(2000, row.connections, row.stallMs);
        const LiveAudioNotice notice = liveAudioNotice(row.offReason, rig.watch);
        EXPECT_EQ(notice.state, row.state);
        EXPECT_EQ(notice.badge, row.badge);
        EXPECT_EQ(notice.text, row.text);
        EXPECT_EQ(notice.toolTip, row.toolTip);
        EXPECT_EQ(notice.retry, row.retry);
    }
}

TEST(LiveAudioWatch, DownHoldsWhileTheStreamBarelyMovesAndEndsOnceSoundFlows)
{
    WatchRig rig;
    int changes = 0;
    QObject::connect(&rig.watch, &LiveAudioWatch::changed, [&] { ++changes; });
    rig.watch.start();
    rig.read(1000, 1, 2400);
    ASSERT_TRUE(rig.watch.down());
    EXPECT_EQ(changes, 1);
    rig.read(2000, 1, 900);  // moved a moment, stuck again: still no sound to speak of
    EXPECT_TRUE(rig.watch.down());
    rig.failing = true;  // a reading that fails keeps what was shown
    rig.read(3000, 1, 0);
    EXPECT_TRUE(rig.watch.down());
    rig.failing = false;
    rig.read(4000, 2, 30);  // reopened and flowing
    EXPECT_FALSE(rig.watch.down());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(rig.watch.badgeText().isEmpty());
    rig.read(5000, 2, 4000);
    ASSERT_TRUE(rig.watch.down());
    rig.read(6000, 0, 0);  // stopped: nothing is down
    EXPECT_FALSE(rig.watch.down());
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
    EXPECT_EQ(rig.watch.badgeText(), QStringLiteral("ÁUDIO CAINDO"));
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
    quillo::test::settle();
    quillo::test::expectAudioBannerFits(screen);
    // The longer badge and the banner in the smallest window the screen is laid out for.
    quillo::test::grabPng(screen, "live_audio_dropping_small", QSize(1100, 680));
    quillo::test::expectAudioBannerFits(screen);
    screen.resize(1280, 720);

    watchNowMs = 3000 + LiveAudioWatch::kWindowMs;
    audioWatchTimer->fire();
    EXPECT_EQ(badge.text(), QStringLiteral("LIVE"));
    EXPECT_FALSE(screen.audioBanner()->isVisible());
    EXPECT_TRUE(screen.header()->liveBadgeFrame()->toolTip().isEmpty());
}

TEST_F(LiveAudioWatchScreenTest, TheHeaderSaysTheAudioStoppedOverAnyDropOutsAndGoesBackOnceSoundFlows)
{
    fake.script("connections", "1");
    LiveOsScreen screen(options(), {});
    screen.resize(1280, 720);
    screen.show();
    ASSERT_TRUE(quillo::test::waitUntil([&] { return screen.controller().isStarted(); }, 5000));
    QLabel& badge = *screen.header()->liveBadge();
    const auto tick = [&](qint64 atMs, const char* connections, const char* stallMs) {
        watchNowMs = atMs;
        fake.script("connections", connections);
        fake.script("stall_ms", stallMs);
        audioWatchTimer->fire();
        quillo::test::settle();
    };

    tick(1000, "1", "1200");  // a gap a reopen covers
    EXPECT_EQ(badge.text(), QStringLiteral("LIVE"));
    tick(2000, "1", "2200");
    EXPECT_EQ(badge.text(), QStringLiteral("ÁUDIO PAROU"));
    const QString stopped = screen.controller().audioWatch().warningText();
    EXPECT_TRUE(stopped.startsWith(QStringLiteral("O áudio parou:"))) << stopped.toStdString();
    EXPECT_EQ(screen.header()->liveBadgeFrame()->toolTip(), stopped);
    ASSERT_TRUE(screen.audioBanner()->isVisible());
    EXPECT_EQ(screen.audioBannerTitle()->text(), QStringLiteral("ÁUDIO PAROU"));
    EXPECT_EQ(screen.audioBannerText()->text(), stopped);
    EXPECT_FALSE(screen.retryAudioButton()->isVisible()) << "the running engine is retrying by itself";
    EXPECT_EQ(screen.header()->levelChip()->textLabel()->text(), QStringLiteral("SAÍDA OFF"))
        << "nothing comes out while the audio is down";
    quillo::test::expectAudioBannerFits(screen);
    quillo::test::grabPng(screen, "live_audio_down", QSize(1280, 720));
    quillo::test::expectAudioBannerFits(screen);

    tick(3000, "4", "9000");  // reopens while still silent: no sound is the news
    EXPECT_EQ(badge.text(), QStringLiteral("ÁUDIO PAROU"));
    EXPECT_EQ(screen.audioBannerText()->text(), stopped);
    tick(4000, "5", "15");  // back, after more than two reopens
    EXPECT_EQ(badge.text(), QStringLiteral("ÁUDIO CAINDO"));
    EXPECT_NE(screen.header()->levelChip()->textLabel()->text(), QStringLiteral("SAÍDA OFF"));
    EXPECT_EQ(screen.audioBannerTitle()->text(), QStringLiteral("ÁUDIO CAINDO"));
    tick(4000 + LiveAudioWatch::kWindowMs, "5", "15");
    EXPECT_EQ(badge.text(), QStringLiteral("LIVE"));
    EXPECT_FALSE(screen.audioBanner()->isVisible());
    EXPECT_TRUE(screen.header()->liveBadgeFrame()->toolTip().isEmpty());
}

TEST_F(LiveAudioWatchScreenTest, AStartWhoseStreamsOpenLaterGetsItsStageRoutingOnceTheyOpen)
{
    // A sound server that hangs: the start returns before any interface opened.
    fake.script("connections", "0");
    stageProFits = false;
    LiveOsScreen screen(options(), {});
    screen.show();
    ASSERT_TRUE(quillo::test::waitUntil([&] { return screen.controller().isStarted(); }, 5000));
    EXPECT_EQ(stageProCalls, 1);
    watchNowMs = 1000;
    audioWatchTimer->fire();
    EXPECT_EQ(stageProCalls, 1) << "nothing opened yet";

    stageProFits = true;
    fake.script("connections", "1");
    watchNowMs = 2000;
    audioWatchTimer->fire();
    EXPECT_EQ(stageProCalls, 2) << "the routing follows the first open";
    fake.script("connections", "2");  // a reopen is no new start
    watchNowMs = 3000;
    audioWatchTimer->fire();
    EXPECT_EQ(stageProCalls, 2);
}

}  // namespace

// The desktop program on a sound server of the test's own, as in
// rig_on_sound_server_test.cpp (ALSA's `default` the server's plug-in, Ajustes
// on "Automático", a tone into the default input, the default output's monitor
// recorded), its window on an X display of its own at 1280 x 720, and the
// server killed under it (kill -9) while it plays: restarted 3 s later, as a
// desktop's "restart the sound" does, or never. QUILLO_TEST_SOUND_SERVER picks
// the server; under CI a missing server, plug-in or X server is a failure.
//
// The header badge is read through the test hook (QUILLO_TEST_STEPS): it says
// "LIVE" while the rig plays and something else while the audio is down.
#include "qt/wait_until.h"
#include "rig_window_fixture.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace quillo::app {
namespace {

using test::SoundServerKind;
using test::waitUntil;

class ServerKilledUnderRigTest : public RigWindowTest {
protected:
    ServerKilledUnderRigTest() : RigWindowTest(QStringLiteral("server_killed")) {}

    // The server killed under the playing rig; its clients go with it. The run's time of the kill.
    qint64 killServer()
    {
        const qint64 killedAt = m_rig.now();
        m_server.kill();
        m_tone.reset();
        m_recording.reset();
        return killedAt;
    }
};

TEST_F(ServerKilledUnderRigTest, TheRigComesBackAndSaysSoWhenTheServerIsRestarted)
{
    const QString restarting = snapshot(QStringLiteral("restarting"));
    ASSERT_NO_FATAL_FAILURE(startPlaying(QStringLiteral("watch=LIVE; audio; gone=LIVE; shot=%1").arg(restarting)));
    const QStringList before = connections(m_rig.home());

    // Down for 3 s, then the server answers again as it was.
    const qint64 killedAt = killServer();
    waitUntil([&] { return m_rig.now() >= killedAt + 3000; }, 10000);
    const QString problem = m_server.restart();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const qint64 answeredAt = m_rig.now();
    ASSERT_NO_FATAL_FAILURE(startClients());
    const qint64 clientsAt = m_rig.now();

    // The rig heard again, then 10 s of it. A monitor recorded from its start
    // can take seconds to deliver its first frames (PulseAudio's idle null
    // sink does): the rig's return is placed by its frame in the recording.
    std::int64_t onset = -1;
    waitUntil([&] { return (onset = firstHeardBlock(m_recording->left(0), 0, m_level)) >= 0; },
              int(std::max<qint64>(answeredAt + 30000 - m_rig.now(), 0)));
    const qint64 heardAt = m_recordingFrom + onset * 1000 / kRate;
    constexpr int kAfterSeconds = 10;
    const bool recorded = onset >= 0 && waitUntil([&] { return m_recording->frames() >= onset + kAfterSeconds * kRate; }, 60000);
    // The badge has had those 10 s to say LIVE again.
    const std::optional<qint64> wentAt = badge(false, killedAt);
    const std::optional<qint64> cameAt = wentAt ? badge(true, *wentAt) : std::nullopt;
    const QStringList after = connections(m_rig.home());

    double silentPercent = 100.0;
    if (recorded) {
        const std::vector<float> x = m_recording->left(onset);
        const auto rms = blockRms(x, 0, std::size_t(kAfterSeconds) * kRate, kRate / 1000);
        const SilentRuns runs = silentRuns(rms, m_level * 0.01);
        silentPercent = runs.percent();
        std::printf("after the rig came back: %d silent gap(s), the longest %d ms at %zu ms\n", runs.gaps, runs.longest,
                    runs.longestAt);
    }
    const auto seconds = [](std::optional<qint64> ms) { return ms ? double(*ms) / 1000.0 : -1.0; };
    std::printf("%s: killed at %.3f s; the badge left LIVE %.3f s after; the server answered %.3f s after the kill, "
                "the tone and recorder were back %.3f s after that; the rig heard %.3f s after the server answered, "
                "%.2f %% of the next %d s in silent 1-ms blocks; LIVE again %.3f s after the server answered; "
                "%lld connection(s) before, %lld after\n",
                qPrintable(m_server.name()), seconds(killedAt), seconds(wentAt ? *wentAt - killedAt : std::optional<qint64>()),
                seconds(answeredAt - killedAt), seconds(clientsAt - answeredAt),
                seconds(onset >= 0 ? heardAt - answeredAt : std::optional<qint64>()), silentPercent, kAfterSeconds,
                seconds(cameAt ? *cameAt - answeredAt : std::optional<qint64>()), static_cast<long long>(before.size()),
                static_cast<long long>(after.size()));
    for (const QString& line : after) std::printf("  %s\n", qPrintable(line));

    ASSERT_TRUE(wentAt.has_value()) << "the badge said LIVE all along";
    EXPECT_LE(*wentAt - killedAt, 3000) << "the badge left LIVE late";
    const QStringList cut = reportList(restarting, QStringLiteral("cutTexts"));
    EXPECT_TRUE(cut.isEmpty()) << "cut at 1280 x 720: " << cut.join(QStringLiteral(" | ")).toStdString();
    ASSERT_GE(onset, 0) << "the rig was never heard again";
    EXPECT_LE(heardAt - answeredAt, 5000) << "the rig came back late";
    EXPECT_LE(silentPercent, 1.0) << "silent 1-ms blocks after the rig came back";
    EXPECT_TRUE(cameAt.has_value()) << "the badge did not say LIVE again";
    EXPECT_GT(after.size(), before.size()) << "no reopen in the audio log";
    // A server gone is not one too slow for the low-latency period: the same buffer again.
    if (m_server.kind() == SoundServerKind::PipeWireAlsa && after.size() > before.size()) {
        EXPECT_EQ(bufferFramesOf(after.last()), bufferFramesOf(before.last()));
    }
}

TEST_F(ServerKilledUnderRigTest, WhileTheServerStaysGoneTheRigSaysSoAndEveryControlAnswers)
{
    const QString live = snapshot(QStringLiteral("live")), gone = snapshot(QStringLiteral("gone")),
                  paused = snapshot(QStringLiteral("paused_back_on_live"));
    // The presses wait for the test: each "at=" reports where to click, the step after it is the answer.
    ASSERT_NO_FATAL_FAILURE(startPlaying(QStringLiteral("watch=LIVE; audio; text=LIVE; shot=%1; gone=LIVE; shot=%2; "
                                                        "at=Studio; text=STUDIO; at=PAUSE; text=PLAY; at=Live; audio; gone=LIVE; shot=%3")
                                             .arg(live, gone, paused)));

    const qint64 killedAt = killServer();
    const bool left = waitUntil([&] { return badge(false, killedAt).has_value(); }, 10000);
    ASSERT_TRUE(left) << "the badge still says LIVE 10 s after the kill";
    const qint64 wentAt = *badge(false, killedAt);
    EXPECT_LE(wentAt - killedAt, 3000) << "the badge left LIVE late";
    ASSERT_TRUE(waitUntil([&] { return m_rig.reachedAt(QStringLiteral("shot=") + gone).has_value(); }, 10000));

    // Down for good: the processor time a retry costs, over 5 s.
    const double cpuFrom = processorSeconds(m_rig.pid());
    const qint64 heldFrom = m_rig.now();
    waitUntil([&] { return m_rig.now() >= heldFrom + 5000; }, 20000);
    const double cpuPercent = 100.0 * (processorSeconds(m_rig.pid()) - cpuFrom) / ((m_rig.now() - heldFrom) / 1000.0);
    const bool cameBack = badge(true, wentAt).has_value();

    // The screen while down: no LIVE, and a banner that says what to try (a long text the healthy screen had not).
    const QStringList healthy = textsIn(live), down = textsIn(gone);
    QStringList added;
    for (const QString& text : down)
        if (!healthy.contains(text)) added << text;
    const bool banner = std::any_of(added.begin(), added.end(), [](const QString& t) { return t.size() >= 40; });

    const qint64 studioAt = press(QStringLiteral("Studio"));
    const qint64 studio = answerTo(studioAt, QStringLiteral("text=STUDIO"));
    const qint64 pauseAt = press(QStringLiteral("PAUSE"));
    const qint64 pause = answerTo(pauseAt, QStringLiteral("text=PLAY"));
    const qint64 liveAt = press(QStringLiteral("Live"));
    const qint64 back = answerTo(liveAt, QStringLiteral("audio"), 2);
    // Back from Studio, where PAUSE stopped the audio, with the server still gone: not LIVE for long.
    const std::optional<qint64> returnedAt = m_rig.reachedAt(QStringLiteral("audio"), nullptr, 2);
    if (returnedAt) waitUntil([&] { return m_rig.now() > *returnedAt + 3000; }, 10000);
    const bool liveWhenBack = returnedAt && badgeLiveAt(*returnedAt + 3000);
    const QString closing = m_display.close(kTitle);
    const qint64 closedAt = m_rig.now();
    waitUntil([&] { return !m_rig.running(); }, 10000);
    const qint64 closed = m_rig.running() ? -1 : m_rig.now() - closedAt;

    std::printf("%s: the badge left LIVE %.3f s after the kill%s; the program used %.1f %% of a core over 5 s down; "
                "texts added while down: %s\n",
                qPrintable(m_server.name()), (wentAt - killedAt) / 1000.0, cameBack ? " and came back" : "", cpuPercent,
                qPrintable(added.join(QStringLiteral(" | "))));
    std::printf("answers: Studio tab %lld ms, PAUSE %lld ms, Live tab %lld ms, close %lld ms (-1: none)\n",
                static_cast<long long>(studio), static_cast<long long>(pause), static_cast<long long>(back),
                static_cast<long long>(closed));
    EXPECT_FALSE(cameBack) << "the badge said LIVE again with no server";
    EXPECT_FALSE(down.contains(kLive)) << down.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(banner) << "no banner: " << down.join(QStringLiteral(" | ")).toStdString();
    const QStringList cut = reportList(gone, QStringLiteral("cutTexts"));
    EXPECT_TRUE(cut.isEmpty()) << "cut at 1280 x 720: " << cut.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(liveWhenBack) << "3 s back on the live screen (the audio paused in Studio, the server gone) the badge says LIVE";
    EXPECT_LE(cpuPercent, 25.0) << "the program keeps a core busy while the server is gone";
    for (const auto& [what, ms] : {std::pair{"the Studio tab", studio}, std::pair{"PAUSE", pause},
                                   std::pair{"the Live tab", back}, std::pair{"closing the window", closed}}) {
        EXPECT_GE(ms, 0) << what << " never answered";
        EXPECT_LE(ms, 1000) << what << " answered late";
    }
    EXPECT_TRUE(closing.isEmpty()) << closing.toStdString();
    EXPECT_TRUE(m_rig.exitedCleanly()) << "the program did not end cleanly once closed:\n"
                                       << m_rig.standardError().toStdString();
}

}  // namespace
}  // namespace quillo::app

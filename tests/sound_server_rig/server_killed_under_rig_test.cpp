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
#include "rig_program.h"
#include "skip_program.h"
#include "sound_server/private_sound_server.h"
#include "x_display.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace quillo::app {
namespace {

using test::PrivateSoundServer;
using test::SoundServerKind;
using test::waitUntil;
constexpr int kRate = PrivateSoundServer::kRate;
constexpr double kToneHz = 220.0;
constexpr double kToneDbfs = -12.0;
const QString kTitle = QStringLiteral("QUILLO Tamiro");
const QString kLive = QStringLiteral("LIVE");
// How long the tests hear the rig play before the kill: past the first seconds
// after a start, when the driver still watches whether the server keeps up.
constexpr int kPlayingMs = 6000;
// The rig's level is measured over the last of them.
constexpr int kLevelMs = 2000;

// The RMS of x[from, from + frames).
double rmsOf(const std::vector<float>& x, std::size_t from, std::size_t frames)
{
    const auto rms = blockRms(x, from, std::min(x.size(), from + frames), int(frames));
    return rms.empty() ? 0.0 : rms.front();
}

// The program's processor time so far (user and system, all its threads), in seconds.
double processorSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0.0;
    // After the name in parentheses: the state is field 3, utime and stime fields 14 and 15.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0.0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// A list of the snapshot's report: "texts" (what the page shows), "cutTexts" (labels too short for their lines).
QStringList reportList(const QString& prefix, const QString& key)
{
    QFile file(prefix + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList texts;
    for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object()[key].toArray()) texts << v.toString();
    return texts;
}

QStringList textsIn(const QString& prefix) { return reportList(prefix, QStringLiteral("texts")); }

// A server this machine does not have skips the whole program (a failure under
// CI); one it has that does not start fails the test.
class AvailableServer : public ::testing::Environment {
public:
    void SetUp() override
    {
        const QString absent = PrivateSoundServer().unavailable(true);
        if (absent.isEmpty()) return;
        if (test::missingServerFails()) FAIL() << absent.toStdString();
        QUILLO_SKIP_PROGRAM(absent.toStdString());
    }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new AvailableServer);

class ServerKilledUnderRigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString problem = m_server.start();
        if (problem.isEmpty()) problem = m_server.writeAlsaConfiguration(m_rig.home());
        if (problem.isEmpty()) problem = m_display.start(1280, 720);
        ASSERT_TRUE(problem.isEmpty()) << m_server.name().toStdString() << ": " << problem.toStdString();
        std::printf("server: %s\n", qPrintable(m_server.name()));
    }

    void TearDown() override
    {
        if (HasFailure())
            std::printf("the rig's audio log:\n%s\n", qPrintable(logLines(m_rig.home(), QString()).join('\n')));
    }

    // Where the snapshot `name` goes (<prefix>.png and .json).
    static QString snapshot(const QString& name)
    {
        const QString folder = QStringLiteral(QUILLO_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        const QString kind = qEnvironmentVariable("QUILLO_TEST_SOUND_SERVER", QStringLiteral("pulseaudio"));
        const QString prefix = folder + QStringLiteral("/server_killed_%1_%2").arg(kind, name);
        QFile::remove(prefix + QStringLiteral(".png"));
        QFile::remove(prefix + QStringLiteral(".json"));
        return prefix;
    }

    // The tone in and the monitor recorded: both clients of the server.
    void startClients()
    {
        m_tone = std::make_unique<test::ToneFeed>();
        const QString problem = m_tone->start(kToneHz, kToneDbfs, 120.0);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        m_recording = std::make_unique<test::MonitorRecording>();
        m_recordingFrom = m_rig.now();
        ASSERT_TRUE(m_recording->start()) << "the default output's monitor cannot be recorded";
    }

    // The program started with the hook's `steps`, heard playing the tone for
    // kPlayingMs; m_level is the RMS of their last kLevelMs at the monitor.
    void startPlaying(const QString& steps)
    {
        ASSERT_NO_FATAL_FAILURE(startClients());
        ProgramOptions options;
        options.display = m_display.name();
        options.steps = steps;
        const QString problem = m_rig.start(m_server, options);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        ASSERT_TRUE(m_rig.waitForConnection()) << "the rig never connected:\n" << m_rig.standardError().toStdString();
        ASSERT_TRUE(waitUntil([&] { return m_rig.reachedAt(QStringLiteral("audio")).has_value() || !m_rig.running(); },
                              kStartDeadlineMs) &&
                    m_rig.running())
            << "the live screen never ran its start:\n" << m_rig.standardError().toStdString();
        const std::int64_t from = m_recording->frames();
        const std::int64_t frames = std::int64_t(kPlayingMs) * kRate / 1000;
        ASSERT_TRUE(waitUntil([&] { return m_recording->frames() >= from + frames; }, 60000));
        const std::int64_t levelFrames = std::int64_t(kLevelMs) * kRate / 1000;
        m_level = rmsOf(m_recording->left(from + frames - levelFrames), 0, std::size_t(levelFrames));
        std::printf("the rig plays at %.1f dBFS RMS; %s\n", dbfs(m_level), qPrintable(connections(m_rig.home()).last()));
        ASSERT_GT(dbfs(m_level), -60.0) << "the rig is not heard at the monitor";
    }

    // The server killed under the playing rig; its clients go with it. The run's time of the kill.
    qint64 killServer()
    {
        const qint64 killedAt = m_rig.now();
        m_server.kill();
        m_tone.reset();
        m_recording.reset();
        return killedAt;
    }

    // When the hook saw the badge's "LIVE" come (`shown`) or go at `after` or later; nothing when not yet.
    std::optional<qint64> badge(bool shown, qint64 after)
    {
        const QString line = QStringLiteral("watch=LIVE ") + (shown ? QStringLiteral("shown") : QStringLiteral("gone"));
        for (const auto& [at, said] : m_rig.stepLines())
            if (at >= after && said == line) return at;
        return std::nullopt;
    }

    // Whether the badge said "LIVE" at `at`, by the hook's last watch line before.
    bool badgeLiveAt(qint64 at)
    {
        bool live = false;
        for (const auto& [when, said] : m_rig.stepLines())
            if (when <= at && said.startsWith(QStringLiteral("watch=LIVE "))) live = said.endsWith(QStringLiteral(" shown"));
        return live;
    }

    // Clicks what the hook placed with its step "at=<text>". The run's time when the button was up, or -1.
    qint64 press(const QString& text)
    {
        QString said;
        if (!waitUntil([&] { return m_rig.reachedAt(QStringLiteral("at=") + text, &said).has_value(); }, 30000)) {
            ADD_FAILURE() << "\"" << text.toStdString() << "\" never showed to be pressed";
            return -1;
        }
        const QStringList xy = said.split(QLatin1Char(' '));
        const QString problem = m_display.click(kTitle, xy.value(0).toInt(), xy.value(1).toInt());
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        return problem.isEmpty() ? m_rig.now() : -1;
    }

    // How long after `pressedAt` the hook reached its `nth` `step`; -1 when not within 10 s.
    qint64 answerTo(qint64 pressedAt, const QString& step, int nth = 1)
    {
        std::optional<qint64> at;
        waitUntil([&] { return (at = m_rig.reachedAt(step, nullptr, nth)).has_value(); }, 10000);
        return at && pressedAt >= 0 ? *at - pressedAt : -1;
    }

    PrivateSoundServer m_server;
    test::XDisplay m_display;
    std::unique_ptr<test::ToneFeed> m_tone;
    std::unique_ptr<test::MonitorRecording> m_recording;
    ProgramRun m_rig;  // declared last: it ends before the clients, display and server it uses
    double m_level = 0.0;
    qint64 m_recordingFrom = 0;  // when the recorder was started, on the run's clock
};

// The first 20-ms block from `from` on within 20 dB of `level`; -1 when none.
std::int64_t firstHeardBlock(const std::vector<float>& x, std::size_t from, double level)
{
    constexpr std::size_t kBlock = kRate / 50;
    for (std::size_t at = from; at + kBlock <= x.size(); at += kBlock)
        if (rmsOf(x, at, kBlock) >= level * 0.1) return std::int64_t(at);
    return -1;
}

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

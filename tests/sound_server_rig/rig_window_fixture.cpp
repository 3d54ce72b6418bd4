/*
 * Shared helpers and the fixture for window tests run against a private sound server. The helpers
 * measure recorded audio, read a process's processor time from /proc and read a snapshot's JSON
 * report. A global environment checks once, before any test, that the server exists. Each test
 * then starts the server, ALSA's configuration and an X display in SetUp. startClients or
 * startPlaying bring up the tone and the monitor recording, and badge, press and answerTo read
 * back the times in the hook's step lines.
 */
#include "rig_window_fixture.h"

#include "qt/wait_until.h"
#include "skip_program.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace quillo::app {

using test::PrivateSoundServer;
using test::waitUntil;

double rmsOf(const std::vector<float>& x, std::size_t from, std::size_t frames)
{
    // The block size is the whole span, so the first block's RMS is the answer. The end is clamped
    // to the samples there are, and an empty result gives 0.
    const auto rms = blockRms(x, from, std::min(x.size(), from + frames), int(frames));
    return rms.empty() ? 0.0 : rms.front();
}

std::int64_t firstHeardBlock(const std::vector<float>& x, std::size_t from, double level)
{
    // kRate / 50 frames is 20 ms. Only whole blocks are tried, so a shorter tail is never tested.
    constexpr std::size_t kBlock = kRate / 50;
    for (std::size_t at = from; at + kBlock <= x.size(); at += kBlock)
        if (rmsOf(x, at, kBlock) >= level * 0.1) return std::int64_t(at);
    return -1;
}

double processorSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0.0;
    // After the name in parentheses: the state is field 3, utime and stime fields 14 and 15.
    const QByteArray line = stat.readAll();
    // The search uses the last ')' because the process name inside the parentheses may itself hold
    // ')' or spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0.0;
    // utime and stime are in clock ticks, so dividing by _SC_CLK_TCK gives seconds.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

QStringList reportList(const QString& prefix, const QString& key)
{
    QFile file(prefix + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList texts;
    // A missing key or a non-array gives an empty list. Entries that are not strings come out as
    // empty strings.
    for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object()[key].toArray()) texts << v.toString();
    return texts;
}

namespace {

// A server this machine does not have skips the whole program (a failure under
// CI); one it has that does not start fails the test.
class AvailableServer : public ::testing::Environment {
public:
    void SetUp() override
    {
        // An empty answer means the server is present.
        const QString absent = PrivateSoundServer().unavailable(true);
        if (absent.isEmpty()) return;
        // FAIL() returns from SetUp, so the skip below runs only when a missing server is not to
        // fail.
        if (test::missingServerFails()) FAIL() << absent.toStdString();
        QUILLO_SKIP_PROGRAM(absent.toStdString());
    }
};
// Registering at static initialisation makes Google Test run this check once, before every test in
// the program; Google Test owns the object.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new AvailableServer);

}  // namespace

void RigWindowTest::SetUp()
{
    // Each step runs only if the ones before it succeeded, and the first problem is reported.
    QString problem = m_server.start();
    if (problem.isEmpty()) problem = m_server.writeAlsaConfiguration(m_rig.home());
    if (problem.isEmpty()) problem = m_display.start(1280, 720);
    ASSERT_TRUE(problem.isEmpty()) << m_server.name().toStdString() << ": " << problem.toStdString();
    std::printf("server: %s\n", qPrintable(m_server.name()));
}

void RigWindowTest::TearDown()
{
    if (HasFailure())
        std::printf("the rig's audio log:\n%s\n", qPrintable(logLines(m_rig.home(), QString()).join('\n')));
}

QString RigWindowTest::snapshot(const QString& name) const
{
    const QString folder = QStringLiteral(QUILLO_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString kind = qEnvironmentVariable("QUILLO_TEST_SOUND_SERVER", QStringLiteral("pulseaudio"));
    // For example, stem "server_killed", server "pulseaudio" and name "gone" give
    // <folder>/server_killed_pulseaudio_gone.
    const QString prefix = folder + QStringLiteral("/%1_%2_%3").arg(m_snapshotStem, kind, name);
    // Old files are removed so that a check never reads a snapshot from an earlier run.
    QFile::remove(prefix + QStringLiteral(".png"));
    QFile::remove(prefix + QStringLiteral(".json"));
    return prefix;
}

void RigWindowTest::writeTone()
{
    m_tone = std::make_unique<test::ToneFeed>();
    const QString problem = m_tone->write(kToneHz, kToneDbfs, 120.0);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
}

void RigWindowTest::startClients()
{
    // A tone already written by writeTone() is reused rather than written again.
    if (!m_tone) {
        ASSERT_NO_FATAL_FAILURE(writeTone());
    }
    const QString problem = m_tone->play();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    m_recording = std::make_unique<test::MonitorRecording>();
    // This is taken just before the recorder starts, so recorded frame n maps to m_recordingFrom +
    // n * 1000 / kRate ms.
    m_recordingFrom = m_rig.now();
    ASSERT_TRUE(m_recording->start()) << "the default output's monitor cannot be recorded: "
                                      << m_recording->complaint().toStdString() << "; the server's processes ended: "
                                      << m_server.ended().toStdString();
}

void RigWindowTest::startPlaying(const QString& steps)
{
    ASSERT_NO_FATAL_FAILURE(startClients());
    ProgramOptions options;
    options.display = m_display.name();
    options.steps = steps;
    const QString problem = m_rig.start(m_server, options);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    ASSERT_TRUE(m_rig.waitForConnection()) << "the rig never connected:\n" << m_rig.standardError().toStdString();
    // The wait also ends if the program exits, so a crash is caught at once instead of waiting out
    // the deadline.
    ASSERT_TRUE(waitUntil([&] { return m_rig.reachedAt(QStringLiteral("audio")).has_value() || !m_rig.running(); },
                          kStartDeadlineMs) &&
                m_rig.running())
        << "the live screen never ran its start:\n" << m_rig.standardError().toStdString();
    const std::int64_t from = m_recording->frames();
    const std::int64_t frames = std::int64_t(kPlayingMs) * kRate / 1000;
    ASSERT_TRUE(waitUntil([&] { return m_recording->frames() >= from + frames; }, 60000));
    const std::int64_t levelFrames = std::int64_t(kLevelMs) * kRate / 1000;
    // With 6000 and 2000 ms, the frames measured run from from + 4 s to from + 6 s of the
    // recording.
    m_level = rmsOf(m_recording->left(from + frames - levelFrames), 0, std::size_t(levelFrames));
    std::printf("the rig plays at %.1f dBFS RMS; %s\n", dbfs(m_level), qPrintable(connections(m_rig.home()).last()));
    ASSERT_GT(dbfs(m_level), -60.0) << "the rig is not heard at the monitor";
}

std::optional<qint64> RigWindowTest::badge(bool shown, qint64 after)
{
    const QString line = QStringLiteral("watch=LIVE ") + (shown ? QStringLiteral("shown") : QStringLiteral("gone"));
    for (const auto& [at, said] : m_rig.stepLines())
        if (at >= after && said == line) return at;
    return std::nullopt;
}

bool RigWindowTest::badgeLiveAt(qint64 at)
{
    bool live = false;
    for (const auto& [when, said] : m_rig.stepLines())
        if (when <= at && said.startsWith(QStringLiteral("watch=LIVE "))) live = said.endsWith(QStringLiteral(" shown"));
    return live;
}

qint64 RigWindowTest::press(const QString& text, int withinMs)
{
    QString said;
    if (!waitUntil([&] { return m_rig.reachedAt(QStringLiteral("at=") + text, &said).has_value(); }, withinMs)) {
        ADD_FAILURE() << "\"" << text.toStdString() << "\" never showed to be pressed";
        return -1;
    }
    // The hook's text after "at=<text>" holds "x y"; a missing part reads as 0.
    const QStringList xy = said.split(QLatin1Char(' '));
    const QString problem = m_display.click(kTitle, xy.value(0).toInt(), xy.value(1).toInt());
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    return problem.isEmpty() ? m_rig.now() : -1;
}

qint64 RigWindowTest::answerTo(qint64 pressedAt, const QString& step, int nth)
{
    std::optional<qint64> at;
    // The wait's result is ignored. `at` keeps the last lookup, so a step not reached leaves it
    // empty and gives -1.
    waitUntil([&] { return (at = m_rig.reachedAt(step, nullptr, nth)).has_value(); }, 10000);
    return at && pressedAt >= 0 ? *at - pressedAt : -1;
}

}  // namespace quillo::app

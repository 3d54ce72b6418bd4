// The desktop program on a sound server of the test's own, as in
// server_killed_under_rig_test.cpp, with the server hung under it: alive, its
// sockets open, answering nothing (SIGSTOP), until it goes on (SIGCONT). Hung
// from before the program starts, or for a minute while the rig plays. The
// window must answer all along, the program must not pile up threads and
// descriptors on a server that does not answer, and the rig must be heard
// within seconds of the server answering again. QUILLO_TEST_SOUND_SERVER picks
// the server; under CI a missing server, plug-in or X server is a failure.
#include "qt/wait_until.h"
#include "rig_window_fixture.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>

namespace quillo::app {
namespace {

using test::waitUntil;

// A press on the window while the server hangs is answered within this.
constexpr qint64 kAnswerWithinMs = 2000;
// The rig is heard again within this of the server answering.
constexpr qint64 kBackWithinMs = 5000;

// The number of entries in /proc/<pid>/<folder> ("task": threads, "fd": open
// descriptors); -1 once the process is gone.
int procEntries(qint64 pid, const char* folder)
{
    const QByteArray path = QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(folder)).toUtf8();
    DIR* dir = ::opendir(path.constData());
    if (dir == nullptr) return -1;
    int entries = 0;
    while (const dirent* entry = ::readdir(dir)) entries += entry->d_name[0] != '.';
    ::closedir(dir);
    return entries;
}

struct Counts {
    int threads = -1;
    int fds = -1;
};

Counts countsOf(qint64 pid) { return {procEntries(pid, "task"), procEntries(pid, "fd")}; }

// What the program's main thread (the window's) is doing, as the kernel tells:
// its state (R running, S sleeping, D in the kernel), the kernel function it
// waits in and its system call's number.
QString mainThreadState(qint64 pid)
{
    const QString task = QStringLiteral("/proc/%1/task/%1/").arg(pid);
    const auto read = [&](const char* name) {
        QFile file(task + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    };
    const QByteArray stat = read("stat");
    const qsizetype close = stat.lastIndexOf(')');
    const char state = close >= 0 && close + 2 < stat.size() ? stat[close + 2] : '?';
    return QStringLiteral("%1 in %2, system call %3")
        .arg(QLatin1Char(state))
        .arg(QString::fromLatin1(read("wchan")), QString::fromLatin1(read("syscall").split(' ').value(0)));
}

double seconds(qint64 ms) { return ms < 0 ? -1.0 : double(ms) / 1000.0; }

// What the header badge says: the rig plays, or why not. The hook reports each
// as it comes and goes (badgeWatches()).
const QStringList kBadges{QStringLiteral("LIVE"), QStringLiteral("ÁUDIO PAROU"), QStringLiteral("ÁUDIO CAINDO"), QStringLiteral("SEM ÁUDIO")};

QString badgeWatches()
{
    QStringList steps;
    for (const QString& text : kBadges) steps << QStringLiteral("watch=") + text;
    return steps.join(QStringLiteral("; "));
}

class ServerHungUnderRigTest : public RigWindowTest {
protected:
    ServerHungUnderRigTest() : RigWindowTest(QStringLiteral("server_hung")) {}

    void TearDown() override
    {
        // A server a failed test left hung would hold up the program's end.
        m_server.thaw();
        RigWindowTest::TearDown();
    }

    // How long after `pressedAt` the hook reached its `nth` `step`; -1 when not
    // within 10 s or nothing was pressed.
    qint64 answerToPress(qint64 pressedAt, const QString& step, int nth = 1)
    {
        return pressedAt < 0 ? -1 : answerTo(pressedAt, step, nth);
    }

    // Waits until the run's clock reaches `at`.
    void waitFor(qint64 at)
    {
        waitUntil([&] { return m_rig.now() >= at; }, int(std::max<qint64>(at - m_rig.now(), 0)) + 10000);
    }

    // The tone (written ahead) and the recorder started once the server
    // answers again, tried again until `until` (the run's clock) while the
    // server turns them away: PipeWire's PulseAudio server, busy on its thaw
    // with what queued up while it hung, has answered a client with
    // "Connection terminated". The tries it took, or -1 with the last problem.
    int startClientsAgain(qint64 until, QString* problem)
    {
        for (int tries = 1;; ++tries) {
            m_recording.reset();
            *problem = m_tone->playing() ? QString() : m_tone->play();
            if (problem->isEmpty()) {
                m_recording = std::make_unique<test::MonitorRecording>();
                m_recordingFrom = m_rig.now();
                if (!m_recording->start())
                    *problem = QStringLiteral("the default output's monitor cannot be recorded: ") + m_recording->complaint();
                else if (!m_tone->playing())
                    *problem = QStringLiteral("pacat ended");
            }
            if (problem->isEmpty()) return tries;
            if (m_rig.now() >= until) return -1;
            waitFor(m_rig.now() + 500);
        }
    }

    // Waits until `at` (the run's clock) for the rig at the monitor recorded
    // since m_recordingFrom, at 20 dB below `level` or more: the frame it was
    // first heard at, or -1. A monitor recorded from its start can take
    // seconds to deliver its first frames (PulseAudio's idle null sink does):
    // the rig's return is placed by its frame in the recording.
    std::int64_t heardBy(qint64 at, double level)
    {
        std::int64_t onset = -1;
        waitUntil([&] { return (onset = firstHeardBlock(m_recording->left(0), 0, level)) >= 0; },
                  int(std::max<qint64>(at - m_rig.now(), 0)));
        return onset;
    }
    qint64 heardAtTime(std::int64_t onset) const { return m_recordingFrom + onset * 1000 / kRate; }

    // What the badge said at `at`, by the hook's watch lines until then ("" before any).
    QString badgeAt(qint64 at)
    {
        QStringList shown;
        for (const auto& [when, said] : m_rig.stepLines()) {
            if (when > at) break;
            for (const QString& text : kBadges) {
                if (said == QStringLiteral("watch=%1 shown").arg(text) && !shown.contains(text)) shown << text;
                if (said == QStringLiteral("watch=%1 gone").arg(text)) shown.removeAll(text);
            }
        }
        return shown.join(QStringLiteral(" + "));
    }
};

TEST_F(ServerHungUnderRigTest, StartedWhileTheServerHangsTheWindowAnswersAndTheRigPlaysOnceItAnswers)
{
    // Hung from before the program starts until 20 s after its window showed.
    constexpr qint64 kHungMs = 20000;
    // Showing the window to having run the live screen's start (the engine
    // prepared, the audio started or found missing): a couple of seconds of
    // waiting on the server at most, and the preparation on a busy machine.
    constexpr qint64 kStartWithinMs = 5000;
    const QString hung = snapshot(QStringLiteral("started_hung"));
    // The tone and the recorder can only start once the server answers.
    ASSERT_NO_FATAL_FAILURE(writeTone());
    m_server.freeze();
    // The live screen's own start, made while the server hangs; then the window is pressed.
    ProgramOptions options;
    options.display = m_display.name();
    options.steps = badgeWatches() +
                    QStringLiteral("; audio; gone=LIVE; shot=%1; at=Studio; text=STUDIO; at=Live; audio").arg(hung);
    const QString problem = m_rig.start(m_server, options);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    // The X server's view: the window mapped, whether or not its thread answers.
    ASSERT_TRUE(waitUntil([&] { return m_display.shows(kTitle) || !m_rig.running(); }, kStartDeadlineMs) && m_rig.running())
        << "the window never showed:\n" << m_rig.standardError().toStdString();
    const qint64 shownAt = m_rig.now();
    const qint64 thawAt = shownAt + kHungMs;
    const auto until = [&](qint64 at) { return int(std::max<qint64>(at - m_rig.now(), 0)); };

    // The start while hung; what the main thread does if it has not run it in time.
    QString mainThread;
    const bool started = waitUntil(
        [&] {
            if (mainThread.isEmpty() && m_rig.now() >= shownAt + kStartWithinMs) mainThread = mainThreadState(m_rig.pid());
            return m_rig.reachedAt(QStringLiteral("audio")).has_value();
        },
        until(thawAt - 6000));
    const std::optional<qint64> startedAt = m_rig.reachedAt(QStringLiteral("audio"));
    waitUntil([&] { return m_rig.reachedAt(QStringLiteral("shot=") + hung).has_value(); }, until(thawAt - 6000));
    const std::optional<qint64> wentAt = m_rig.reachedAt(QStringLiteral("gone=LIVE"));
    const QStringList hungTexts = textsIn(hung);

    // A tab and back while hung, back on the screen whose start ran.
    const qint64 studioAt = press(QStringLiteral("Studio"), until(thawAt - 4000));
    const qint64 studio = answerToPress(studioAt, QStringLiteral("text=STUDIO"));
    const qint64 liveAt = press(QStringLiteral("Live"), until(thawAt - 2000));
    const qint64 back = answerToPress(liveAt, QStringLiteral("audio"), 2);
    // The screen shown again has had a few seconds to read the audio's state.
    waitFor(std::max(thawAt, back >= 0 ? liveAt + back + 5000 : 0));
    const bool liveWhileHung = badgeLiveAt(m_rig.now());

    // The server answers; the tone and the recorder could only start now.
    m_server.thaw();
    const qint64 answeredAt = m_rig.now();
    QString clientProblem;
    const int clientTries = startClientsAgain(answeredAt + 20000, &clientProblem);
    ASSERT_GT(clientTries, 0) << clientProblem.toStdString() << "; the server's processes ended: "
                              << m_server.ended().toStdString();
    const qint64 clientsAt = m_rig.now();
    // Heard at all (-60 dBFS), then its level over 2 s from 2 s on, and the onset at 20 dB below it.
    std::int64_t onset = heardBy(answeredAt + 30000, 0.01);
    double level = 0.0;
    if (onset >= 0 && waitUntil([&] { return m_recording->frames() >= onset + 4 * kRate; }, 60000)) {
        level = rmsOf(m_recording->left(onset + 2 * kRate), 0, 2 * kRate);
        onset = firstHeardBlock(m_recording->left(0), 0, level);
    }
    const qint64 heardAt = heardAtTime(onset);
    waitUntil([&] { return badgeLiveAt(m_rig.now()); }, until(std::max(answeredAt + 15000, m_rig.now())));
    const std::optional<qint64> cameAt = badge(true, answeredAt);
    const QString badgeAtEnd = badgeAt(m_rig.now());
    const qint64 endAt = m_rig.now();

    std::printf("%s, started while hung: the window showed %.3f s after the start; the live screen's start ran %.3f s "
                "after it showed%s%s; the badge left LIVE %.3f s after it showed; answers while hung: Studio tab %lld ms, "
                "Live tab %lld ms (-1: none); the server hung %.3f s after the window showed; the tone and recorder back "
                "%.3f s after it answered (%d tries); the rig heard %.3f s after it answered, at %.1f dBFS RMS; LIVE again %.3f s "
                "after it answered; the badge %.3f s after it answered: %s\n",
                qPrintable(m_server.name()), seconds(shownAt), seconds(startedAt ? *startedAt - shownAt : -1),
                mainThread.isEmpty() ? "" : "; main thread 5 s after the window showed: ", qPrintable(mainThread),
                seconds(wentAt ? *wentAt - shownAt : -1), static_cast<long long>(studio), static_cast<long long>(back),
                seconds(answeredAt - shownAt), seconds(clientsAt - answeredAt), clientTries,
                seconds(onset >= 0 ? heardAt - answeredAt : -1), dbfs(level),
                seconds(cameAt ? *cameAt - answeredAt : -1), seconds(endAt - answeredAt), qPrintable(badgeAtEnd));
    std::printf("  the live screen while hung: %s\n", qPrintable(hungTexts.join(QStringLiteral(" | "))));
    ASSERT_TRUE(m_rig.running()) << "the program " << m_rig.howItEnded().toStdString() << ":\n"
                                 << m_rig.standardError().toStdString();

    EXPECT_TRUE(started && *startedAt - shownAt <= kStartWithinMs)
        << "the window's thread waited on the hung server: the live screen's start ran "
        << seconds(startedAt ? *startedAt - shownAt : -1) << " s after the window showed (-1: not while hung)";
    for (const auto& [what, ms] : {std::pair{"the Studio tab", studio}, std::pair{"the Live tab", back}}) {
        EXPECT_GE(ms, 0) << what << " never answered while the server hung";
        EXPECT_LE(ms, kAnswerWithinMs) << what << " answered late while the server hung";
    }
    EXPECT_TRUE(wentAt && *wentAt < answeredAt) << "the badge said LIVE while the server hung";
    EXPECT_FALSE(liveWhileHung) << "back on the live screen while the server hung, the badge says LIVE";
    EXPECT_FALSE(hungTexts.contains(kLive)) << hungTexts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(hungTexts.contains(QStringLiteral("ÁUDIO PAROU")) || hungTexts.contains(QStringLiteral("SEM ÁUDIO")))
        << "the live screen while hung: " << hungTexts.join(QStringLiteral(" | ")).toStdString();
    ASSERT_GE(onset, 0) << "the rig was never heard once the server answered";
    EXPECT_LE(heardAt - answeredAt, kBackWithinMs) << "the rig played late once the server answered";
    EXPECT_TRUE(badgeAtEnd == kLive) << "the badge did not say LIVE again: " << badgeAtEnd.toStdString();
}

TEST_F(ServerHungUnderRigTest, HungAMinuteUnderThePlayingRigNothingPilesUpAndTheRigComesBack)
{
    constexpr qint64 kHungMs = 60000;
    constexpr qint64 kPressAfterMs = 15000;  // into the hang: a program that piles up threads has begun by then
    constexpr qint64 kSettledMs = 20000;     // after the server answers, the counts are read again
    constexpr int kMoreThreads = 6, kMoreFds = 18, kThreadsLeft = 2;
    // The presses wait for the test: each "at=" reports where to click, the step after it is the answer.
    ASSERT_NO_FATAL_FAILURE(startPlaying(badgeWatches() + QStringLiteral("; audio; at=Studio; text=STUDIO; at=Live; audio")));
    const qint64 pid = m_rig.pid();
    const Counts before = countsOf(pid);

    // The tone and the recorder could neither feed nor record while it hangs:
    // they go, to start again once it answers.
    m_recording.reset();
    ASSERT_NO_FATAL_FAILURE(writeTone());
    m_server.freeze();
    const qint64 frozenAt = m_rig.now();
    Counts most = before;
    QString mainThread;
    qint64 studio = -1, back = -1;
    std::optional<qint64> studioAt;
    for (qint64 sampleAt = frozenAt; m_rig.now() < frozenAt + kHungMs; sampleAt += 1000) {
        waitFor(sampleAt);
        const Counts now = countsOf(pid);
        most = {std::max(most.threads, now.threads), std::max(most.fds, now.fds)};
        if (!studioAt && m_rig.now() >= frozenAt + kPressAfterMs) {
            mainThread = mainThreadState(pid);
            studioAt = press(QStringLiteral("Studio"), 5000);
            studio = answerToPress(*studioAt, QStringLiteral("text=STUDIO"));
            back = answerToPress(press(QStringLiteral("Live"), 5000), QStringLiteral("audio"), 2);
            sampleAt = m_rig.now();
        }
    }
    const std::optional<qint64> wentAt = badge(false, frozenAt);

    m_server.thaw();
    const qint64 answeredAt = m_rig.now();
    QString clientProblem;
    const int clientTries = startClientsAgain(answeredAt + 20000, &clientProblem);
    ASSERT_GT(clientTries, 0) << clientProblem.toStdString() << "; the server's processes ended: "
                              << m_server.ended().toStdString() << "; the program " << m_rig.howItEnded().toStdString();
    const qint64 clientsAt = m_rig.now();
    const std::int64_t onset = heardBy(answeredAt + 30000, m_level);
    const qint64 heardAt = heardAtTime(onset);
    waitFor(answeredAt + kSettledMs);
    const Counts after = countsOf(pid);
    const std::optional<qint64> cameAt = badge(true, answeredAt);
    const QString badgeAtEnd = badgeAt(m_rig.now());

    std::printf("%s, hung %lld s under the playing rig: threads %d before, %d at most while hung, %d %lld s after it "
                "answered; descriptors %d before, %d at most, %d after; answers while hung: Studio tab %lld ms, Live tab "
                "%lld ms (-1: none), main thread %lld s into the hang: %s; the badge left LIVE %.3f s into the hang; the "
                "tone and recorder back %.3f s after it answered (%d tries); the rig heard %.3f s after it answered; LIVE again "
                "%.3f s after it answered; the badge %lld s after it answered: %s\n",
                qPrintable(m_server.name()), static_cast<long long>(kHungMs / 1000), before.threads, most.threads,
                after.threads, static_cast<long long>(kSettledMs / 1000), before.fds, most.fds, after.fds,
                static_cast<long long>(studio), static_cast<long long>(back),
                static_cast<long long>(kPressAfterMs / 1000), qPrintable(mainThread),
                seconds(wentAt ? *wentAt - frozenAt : -1), seconds(clientsAt - answeredAt), clientTries,
                seconds(onset >= 0 ? heardAt - answeredAt : -1), seconds(cameAt ? *cameAt - answeredAt : -1),
                static_cast<long long>(kSettledMs / 1000), qPrintable(badgeAtEnd));

    ASSERT_TRUE(m_rig.running()) << "the program " << m_rig.howItEnded().toStdString() << ":\n"
                                 << m_rig.standardError().toStdString();
    EXPECT_LE(most.threads, before.threads + kMoreThreads) << "threads piled up while the server hung";
    EXPECT_LE(most.fds, before.fds + kMoreFds) << "descriptors piled up while the server hung";
    EXPECT_LE(after.threads, before.threads + kThreadsLeft) << "threads left behind once the server answered";
    for (const auto& [what, ms] : {std::pair{"the Studio tab", studio}, std::pair{"the Live tab", back}}) {
        EXPECT_GE(ms, 0) << what << " never answered while the server hung";
        EXPECT_LE(ms, kAnswerWithinMs) << what << " answered late while the server hung";
    }
    EXPECT_TRUE(wentAt && (!studioAt || *studioAt < 0 || *wentAt < *studioAt)) << "the badge said LIVE while the server hung";
    ASSERT_GE(onset, 0) << "the rig was never heard again";
    EXPECT_LE(heardAt - answeredAt, kBackWithinMs) << "the rig came back late";
    EXPECT_TRUE(badgeAtEnd == kLive) << "the badge did not say LIVE again: " << badgeAtEnd.toStdString();
}

}  // namespace
}  // namespace quillo::app

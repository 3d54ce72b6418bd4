// The separation server bridge against fake servers that get ready late or
// never, crash, hang, print noise or garbage; its root search; and the bridge
// with our stand-in server. Time-outs are shortened only where the case is a
// time-out; no duration is measured. Every child a case started is gone after it.
#include "features/song_separation/spleeter_bridge_separation_engine.h"

#include "separation_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillo::app {
namespace {

using test::FakeProject;
using test::TestBridge;

// One fault case. behaviour becomes the fake server's key=value file. The duration is checked only
// when error is null. Otherwise error must appear somewhere in the bridge's error text. starts is
// the expected number of server starts.
struct BridgeCase {
    const char* name;
    const char* behaviour;
    int readyTimeoutMs;
    int replyTimeoutMs;
    // What the separation gives: a duration, or an error text.
    double duration;
    const char* error;
    int starts;
    // Passed to FakeProject as its second argument. The start count is compared with the started
    // pids only when this is true.
    bool runnable = true;
};

constexpr int kLong = 600000;  // far beyond what a case waits: only the exit path can end it

// Expected durations follow from the fake server. The output folder "abc" is not a number, so the
// fake answers with its request count, which is 1 for a first request. crashes_on_first_request
// expects 2 starts and a duration of 1.0: the first server exits when asked, and the second server
// answers its own first request. Cases with 2 starts are those where the bridge starts the server
// again after the first one fails.
const BridgeCase kBridgeCases[] = {
    {"banner_then_ready", "banner=2\n", kLong, kLong, 1.0, nullptr, 1},
    {"ready_with_blanks", "ready=  READY  \n", kLong, kLong, 1.0, nullptr, 1},
    {"stray_reply_dropped", "stray=1\n", kLong, kLong, 1.0, nullptr, 1},
    {"rate_with_decimal_point",
     "reply=raw:{\"ok\":true,\"sample_rate\":44100.0,\"duration_seconds\":200}\n", kLong, kLong, 0, "sample_rate", 1},
    {"rate_with_exponent", "reply=raw:{\"ok\":true,\"sample_rate\":4.41e4,\"duration_seconds\":200}\n", kLong, kLong, 0,
     "sample_rate", 1},
    {"server_error", "reply=raw:{\"ok\":false,\"error\":\"sem memoria\"}\n", kLong, kLong, 0,
     "Spleeter bridge (servidor) falhou: sem memoria", 1},
    {"server_error_absent", "reply=raw:{\"ok\":false}\n", kLong, kLong, 0, "Spleeter bridge (servidor) falhou: null", 1},
    {"garbage_reply", "reply=raw:{garbage\n", kLong, kLong, 0, "resposta inválida", 1},
    {"ok_without_stems", "reply=nostems\n", kLong, kLong, 0, "o arquivo não existe", 1},
    {"exits_before_ready", "exit_before_ready=1\n", kLong, kLong, 0, "Servidor Spleeter encerrou inesperadamente.", 2},
    {"interpreter_not_runnable", "", kLong, kLong, 0, "Servidor Spleeter encerrou inesperadamente.", 2, false},
    {"never_ready", "never_ready=1\n", 300, kLong, 0,
     "Servidor Spleeter nao ficou pronto a tempo (carregamento do modelo TensorFlow/Spleeter).", 2},
    {"never_answers", "reply=none\n", kLong, 300, 0, "Timeout aguardando resposta do servidor Spleeter.", 2},
    {"crashes_on_first_request", "reply=crash_first\n", kLong, kLong, 1.0, nullptr, 2},
};

class BridgeFaultTest : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(BridgeFaultTest, SeparatesOrFailsWithItsText)
{
    const BridgeCase& c = GetParam();
    // Each case gets its own temporary project tree, so server.py's behaviour and its starts file
    // belong to this case alone.
    FakeProject project(QString::fromUtf8(c.behaviour), c.runnable);
    QList<qint64> pids;
    {
        TestBridge t(project.root, c.readyTimeoutMs, c.replyTimeoutMs);
        ASSERT_TRUE(t.bridge->isAvailable());
        const QString input = project.dir.path() + QStringLiteral("/in.wav");
        test::writeText(input, "audio");
        // "abc" is not a number, so a reply of ok gives the request count as the duration, as the
        // case table expects.
        const QString out = project.dir.path() + QStringLiteral("/cache/abc");
        const auto outcome = test::outcomeOf(t.bridge->separate(input, out));
        if (c.error) {
            EXPECT_FALSE(outcome.value);
            EXPECT_TRUE(outcome.error.contains(QString::fromUtf8(c.error))) << outcome.error.toStdString();
        } else {
            ASSERT_TRUE(outcome.value) << outcome.error.toStdString();
            EXPECT_EQ(outcome.value->sampleRate, 44100);
            EXPECT_EQ(outcome.value->durationSeconds, c.duration);
            EXPECT_TRUE(outcome.value->guitarStemIsApproximation);
            EXPECT_EQ(outcome.value->guitarProxyStemPath, out + QStringLiteral("/guitar_proxy.wav"));
            EXPECT_EQ(outcome.value->restStemPath, out + QStringLiteral("/rest.wav"));
        }
        EXPECT_EQ(t.bridge->startCount(), c.starts);
        EXPECT_TRUE(QFileInfo(out).isDir()) << "the bridge makes the output folder";
        // Stdout lines printed before the ready line are logged as noise, and stderr lines are
        // logged with the server's prefix. Both are checked here.
        if (QByteArray(c.behaviour).startsWith("banner")) {
            EXPECT_TRUE(t.lines->contains(QStringLiteral("[spleeter_bridge/server.py stdout noise] loading part 1")));
            EXPECT_TRUE(t.lines->contains(QStringLiteral("[spleeter_bridge/server.py stdout noise] loading part 2")));
            EXPECT_TRUE(t.lines->contains(QStringLiteral("[spleeter_bridge/server.py] fake server starting")));
        }
        if (QByteArray(c.name) == "never_ready") {
            ASSERT_EQ(t.bridge->startedPids().size(), 2);
            // With a 300 ms ready timeout, the first server is killed when the bridge tries again.
            // So of the two pids, the first one must already be gone.
            EXPECT_TRUE(test::nonRun({t.bridge->startedPids().first()})) << "the first server is killed at the retry";
        }
        pids = t.bridge->startedPids();
        if (c.runnable) EXPECT_EQ(pids.size(), c.starts);
    }
    // Checked after the bridge is destroyed, so it covers every server the case started, including
    // those that were restarted.
    EXPECT_TRUE(test::nonRun(pids)) << "a server outlived its bridge";
}

// Each instance is named after the case's name, so gtest reports cases such as
// Cases/BridgeFaultTest.SeparatesOrFailsWithItsText/never_ready.
INSTANTIATE_TEST_SUITE_P(Cases, BridgeFaultTest, ::testing::ValuesIn(kBridgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SeparationBridgeTest, RequestsInFlightGetTheirOwnReplies)
{
    FakeProject project("reply=ok\n");
    TestBridge t(project.root);
    const QString input = project.dir.path() + QStringLiteral("/in.wav");
    test::writeText(input, "audio");
    // The fake answers each request with its output folder's number as the duration.
    auto first = t.bridge->separate(input, project.dir.path() + QStringLiteral("/11"));
    // Both requests are sent before either is awaited. The folders 11 and 22 are numbers, so each
    // reply carries its own folder's number. A swap of the replies would show up as 22 and 11.
    auto second = t.bridge->separate(input, project.dir.path() + QStringLiteral("/22"));
    const auto a = test::outcomeOf(first);
    const auto b = test::outcomeOf(second);
    ASSERT_TRUE(a.value && b.value) << a.error.toStdString() << b.error.toStdString();
    EXPECT_EQ(a.value->durationSeconds, 11.0);
    EXPECT_EQ(b.value->durationSeconds, 22.0);
    EXPECT_EQ(t.bridge->startCount(), 1) << "one server serves both";
}

TEST(SeparationBridgeTest, AKilledServerEndingLaterChangesNothing)
{
    FakeProject project("reply=silent_first\n");
    // The 400 ms reply timeout applies to the first server, which never answers. The bridge then
    // moves to a second server, and the second server's first request gives the duration 1.
    TestBridge t(project.root, kLong, 400);
    const QString input = project.dir.path() + QStringLiteral("/in.wav");
    test::writeText(input, "audio");
    const auto first = test::outcomeOf(t.bridge->separate(input, project.dir.path() + QStringLiteral("/a")));
    ASSERT_TRUE(first.value) << first.error.toStdString();
    ASSERT_EQ(t.bridge->startedPids().size(), 2);
    // The first server is confirmed gone before hasServer is checked. This tests that its late
    // exit does not clear the server that replaced it.
    ASSERT_TRUE(test::nonRun({t.bridge->startedPids().first()}));  // its end has been seen by now
    EXPECT_TRUE(t.bridge->hasServer());
    const auto again = test::outcomeOf(t.bridge->separate(input, project.dir.path() + QStringLiteral("/b")));
    ASSERT_TRUE(again.value) << again.error.toStdString();
    // The second server's request count is now 2, and "b" is not a number, so the duration is 2.0.
    EXPECT_EQ(again.value->durationSeconds, 2.0) << "the second server's second request";
    EXPECT_EQ(t.bridge->startCount(), 2);
}

// The process's peak resident memory so far, in bytes.
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

TEST(SeparationBridgeTest, AServerWritingWithoutLineEndsIsStoppedWithMemoryBounded)
{
    FakeProject project("reply=endless\n");
    TestBridge t(project.root);
    const QString input = project.dir.path() + QStringLiteral("/in.wav");
    test::writeText(input, "audio");
    const qint64 peakBefore = peakResidentBytes();

    // The fake writes 64 blocks of 1 MiB with no newline, then waits. The bridge has to give up on
    // the line rather than keep reading the stream.
    const auto outcome = test::outcomeOf(t.bridge->separate(input, project.dir.path() + QStringLiteral("/a")));

    EXPECT_FALSE(outcome.value);
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("sem fim de linha"))) << outcome.error.toStdString();
    EXPECT_EQ(t.bridge->startCount(), 1) << "a server that answers wrongly is not asked again";
    EXPECT_FALSE(t.bridge->hasServer());
    EXPECT_TRUE(test::nonRun(t.bridge->startedPids())) << "the server is stopped";
    // The server wrote 64 MiB; at most the 16 MiB line cap (and a read) may be held.
    EXPECT_LT(peakResidentBytes() - peakBefore, 40LL * 1024 * 1024);
}

TEST(SeparationBridgeTest, ShutDownEndsTheServer)
{
    FakeProject project("reply=ok\n");
    TestBridge t(project.root);
    const QString input = project.dir.path() + QStringLiteral("/in.wav");
    test::writeText(input, "audio");
    ASSERT_TRUE(test::outcomeOf(t.bridge->separate(input, project.dir.path() + QStringLiteral("/a"))).value);
    const auto pids = t.bridge->startedPids();
    ASSERT_EQ(pids.size(), 1);
    EXPECT_TRUE(test::processRuns(pids.first()));
    // shutDown must clear the bridge's server and end the process, not just detach from it.
    t.bridge->shutDown();  // what the program does when it quits
    EXPECT_FALSE(t.bridge->hasServer());
    EXPECT_TRUE(test::nonRun(pids));
}

TEST(SeparationBridgeTest, RootSearchLooksAtEightFolders)
{
    FakeProject project("reply=ok\n");
    const struct {
        int levels;
        bool found;
    } cases[] = {{0, true}, {4, true}, {7, true}, {8, false}};
    for (const auto& c : cases) {
        TestBridge t(project.below(c.levels));
        EXPECT_EQ(t.bridge->isAvailable(), c.found) << c.levels << " levels below";
        EXPECT_EQ(t.bridge->projectRoot().has_value(), c.found);
    }
    // The interpreter and the script count only while they exist.
    TestBridge t(project.root);
    ASSERT_TRUE(t.bridge->isAvailable());
    // Deleting server.py after a successful check makes isAvailable false. So availability is
    // checked again on each call, and checking it never starts a server.
    QFile::remove(project.root + QStringLiteral("/tools/spleeter_bridge/server.py"));
    EXPECT_FALSE(t.bridge->isAvailable());
    EXPECT_EQ(t.bridge->startCount(), 0) << "availability starts nothing";
}

// Our stand-in server, through the bridge: a generated track at 44.1 kHz.
TEST(SeparationBridgeTest, StandInServerSeparatesThroughTheBridge)
{
    const QString source = QStringLiteral(QUILLO_SOURCE_DIR);
    // This case needs the real environment. It fails when CI is "true" and the environment is
    // missing, and skips otherwise.
    if (!QFileInfo::exists(source + QStringLiteral("/tools/spleeter_env/venv/bin/python3"))) {
        if (qEnvironmentVariable("CI") == QLatin1String("true")) FAIL() << "tools/spleeter_env/venv is missing";
        GTEST_SKIP() << "tools/spleeter_env/venv is missing: run scripts/setup";
    }
    QTemporaryDir dir;
    const QString input = dir.path() + QStringLiteral("/faixa.wav");
    // A 2-second stereo file at 44100 Hz, so the reported duration and rate can be compared with
    // exact numbers.
    test::writeStereoWav(input, 44100, 2.0);
    QList<qint64> pids;
    {
        TestBridge t(source);
        const auto outcome = test::outcomeOf(t.bridge->separate(input, dir.path() + QStringLiteral("/stems")));
        ASSERT_TRUE(outcome.value) << outcome.error.toStdString();
        EXPECT_EQ(outcome.value->sampleRate, 44100);
        EXPECT_DOUBLE_EQ(outcome.value->durationSeconds, 2.0);
        EXPECT_TRUE(outcome.value->guitarStemIsApproximation);
        EXPECT_TRUE(QFileInfo(outcome.value->guitarProxyStemPath).size() > 0);
        EXPECT_TRUE(QFileInfo(outcome.value->restStemPath).size() > 0);
        EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/stems/manifest.json")));
        pids = t.bridge->startedPids();
    }
    EXPECT_TRUE(test::nonRun(pids));
}

}  // namespace
}  // namespace quillo::app

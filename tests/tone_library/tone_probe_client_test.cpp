/*
 * Tests the engine probe path from start to end. ToneEngineProbe runs an external program on a
 * model file and returns a ToneProbeRun. applyProbeRun turns that run into findings, metrics, a
 * verification level and the remaining pending checks on a structural ToneAnalysis.
 * ToneIntelligence decides which files reach the probe at all. Fake probes are shell scripts in a
 * temporary folder, so exit codes, output, hangs and argument handling can be staged. Reports for
 * the threshold tests are built in memory with JSON merge patches. The last test runs the real
 * probe against the built-in models.
 */
#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_library/domain/tone_findings.h"
#include "library_folder.h"
#include "nam_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace quillo::app {
namespace {

using namespace std::chrono_literals;

// Lists the finding codes in the analysis's order, so a comparison checks the order as well as
// presence.
QStringList codes(const ToneAnalysis& a)
{
    QStringList out;
    for (const auto& f : a.findings) out << f.code;
    return out;
}

// Returns a pointer into a.findings, valid only while that analysis lives, or null when no finding
// has the code.
const ToneFinding* find(const ToneAnalysis& a, const char* code)
{
    for (const auto& f : a.findings)
        if (f.code == QLatin1String(code)) return &f;
    return nullptr;
}

// Fake probe programs: small shell scripts in a temporary folder.
class FakeProbe {
public:
    // Prepends "#!/bin/sh" and gives the owner read, write and execute rights, so the probe can
    // launch the script directly.
    QString script(const char* name, const QByteArray& body)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        test::writeFile(path, "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Writes a real LSTM model from the test helpers, so scripts that test their argument with -f
    // see an existing file.
    QString model()
    {
        const QString path = m_dir.filePath(QStringLiteral("model.nam"));
        test::writeFile(path, test::namBytes(test::namLstm(1, 3)));
        return path;
    }

private:
    // Owns the scripts and the model. They are deleted with the FakeProbe, so paths from it must
    // not be used after it is gone.
    QTemporaryDir m_dir;
};

// A structurally sound model analysis waiting for its engine test.
ToneAnalysis structuralModel(std::vector<ToneFinding> findings = {})
{
    ToneAnalysis a;
    a.kind = ToneFileKind::nam;
    a.fileName = QStringLiteral("amp.nam");
    // Structure verification with both the engine test and the sound check pending is the state
    // applyProbeRun starts from. Later tests check which pending entries it removes.
    a.verification = ToneVerificationLevel::structure;
    a.findings = std::move(findings);
    a.pendingChecks = {QString::fromUtf8(kPendingEngineTest), QString::fromUtf8(kPendingSound)};
    return a;
}

ToneProbeRun runWith(ToneJson report)
{
    // Exit code 0 with a parsed report stands for a probe that finished normally, without starting
    // a process.
    ToneProbeRun run;
    run.exitCode = 0;
    run.json = std::move(report);
    return run;
}

// A clean report; tests change what they need.
ToneJson cleanReport()
{
    // Every value here is inside the thresholds tested below, so this report alone yields only
    // probe_cpu and probe_inharmonic_ok.
    return ToneJson::parse(R"({"probeVersion":"tone-probe-3","loaded":true,"loadMs":12.5,"recommendedOutputDb":-1.5,
        "cpu":{"us64":0.5,"realtimePercent":3.0},
        "pluck":{"peakDbfs":-6.0,"rmsDbfs":-20.0,"acRmsDbfs":-20.0,"nonFinite":0},
        "silence":{"peakDbfs":-120.0,"nonFinite":0},
        "tone196":{"inharmonicDb":-52.0,"nonFinite":0}})");
}

TEST(ToneProbeClient, FakeProgramsGiveTheirRuns)
{
    FakeProbe fake;
    const QString model = fake.model();
    {
        SCOPED_TRACE("log lines, two objects, then more text: the last object counts");
        // Only the last line that parses as a JSON object counts, and spaces around it are
        // allowed. Plain text and broken JSON are skipped, so loadMs is 2, not 1.
        const auto run = ToneEngineProbe(fake.script("two.sh", "echo carregando\n"
                                                               "echo '{\"loaded\":true,\"loadMs\":1}'\n"
                                                               "echo '  {\"loaded\":true,\"loadMs\":2}  '\n"
                                                               "echo '{nao e json'\n"
                                                               "echo done\n"))
                             .run(model);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_TRUE(run.json);
        EXPECT_EQ((*run.json)["loadMs"], 2);
    }
    {
        SCOPED_TRACE("exit 3 and nothing printed");
        // A non-zero exit with no report becomes probe_crash, which carries the exit code and
        // makes the file incompatible.
        const auto run = ToneEngineProbe(fake.script("three.sh", "exit 3\n")).run(model);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_FALSE(run.json);
        const auto a = applyProbeRun(structuralModel(), run);
        ASSERT_TRUE(find(a, "probe_crash"));
        EXPECT_TRUE(find(a, "probe_crash")->message.contains(QStringLiteral("(código 3)")));
        EXPECT_EQ(a.compatibility(), ToneCompatibility::incompatible);
    }
    {
        SCOPED_TRACE("a program that cannot start");
        // A program that cannot start has no exit code, and the message shows "null" in its place.
        const auto a = applyProbeRun(structuralModel(), ToneEngineProbe(QStringLiteral("/nao/existe")).run(model));
        ASSERT_TRUE(find(a, "probe_crash"));
        EXPECT_TRUE(find(a, "probe_crash")->message.contains(QStringLiteral("(código null)")));
    }
    {
        SCOPED_TRACE("loaded false with a number as the error");
        // An error value that is not text still gives probe_load_error, with a generic message,
        // and no metrics are kept.
        const auto a = applyProbeRun(structuralModel(),
                                     ToneEngineProbe(fake.script("refused.sh", "echo '{\"loaded\":false,\"error\":42}'\n")).run(model));
        ASSERT_EQ(codes(a), QStringList{QStringLiteral("probe_load_error")});
        EXPECT_EQ(a.findings[0].message, QStringLiteral("O carregador do motor recusou o arquivo (sem detalhe)."));
        EXPECT_FALSE(a.probe);
    }
    {
        SCOPED_TRACE("bytes that are not UTF-8 before and inside the report");
        // Invalid UTF-8 in the log lines and in the report must not lose the report. The bad byte
        // inside the error text becomes U+FFFD.
        const auto run = ToneEngineProbe(fake.script("latin1.sh", "printf '\\303\\050 erro\\n'\n"
                                                                  "printf '{\"loaded\":false,\"error\":\"arquivo \\351 ruim\"}\\n'\n"))
                             .run(model);
        ASSERT_TRUE(run.json);
        const auto a = applyProbeRun(structuralModel(), run);
        ASSERT_TRUE(find(a, "probe_load_error"));
        EXPECT_TRUE(find(a, "probe_load_error")->message.contains(QStringLiteral("arquivo \uFFFD ruim")));
    }
    {
        SCOPED_TRACE("the model path reaches the program as one argument");
        // The script prints a report only when it gets exactly "--nam" and an existing file, so
        // any report shows the path arrived as one argument.
        const auto run = ToneEngineProbe(fake.script("args.sh", "[ \"$1\" = --nam ] && [ -f \"$2\" ] && [ $# -eq 2 ] && "
                                                                "echo '{\"loaded\":true}'\n"))
                             .run(model);
        EXPECT_TRUE(run.json);
    }
}

TEST(ToneProbeClient, AHungProbeIsKilledAtItsLimit)
{
    FakeProbe fake;
    // The PID file is named after the test process's PID, so test runs in parallel do not share
    // it.
    const QString pidFile = QDir::temp().filePath(QStringLiteral("quillo_probe_pid_%1").arg(::getpid()));
    // exec replaces the shell with sleep, so the PID written to the file belongs to the process
    // the client must kill.
    const QString script = fake.script("hang.sh", "echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 30\n");
    const auto started = std::chrono::steady_clock::now();
    // A 1 s limit against a 30 s sleep. The 10 s bound below shows the client did not wait for the
    // sleep to end.
    const auto run = ToneEngineProbe(script, 1s).run(fake.model());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(run.timedOut);
    // A run killed at its limit has no exit code.
    EXPECT_FALSE(run.exitCode);
    const auto a = applyProbeRun(structuralModel(), run);
    EXPECT_EQ(codes(a), QStringList{QStringLiteral("probe_timeout")});
    // A timeout still counts as engine verification, but the verdict is notVerified, not
    // incompatible.
    EXPECT_EQ(a.verification, ToneVerificationLevel::engine);
    EXPECT_EQ(a.compatibility(), ToneCompatibility::notVerified);
    // The process is gone.
    const pid_t pid = test::readFile(pidFile).trimmed().toInt();
    ASSERT_GT(pid, 0);
    // kill with signal 0 only checks whether the process exists, so a non-zero result means it is
    // gone.
    EXPECT_NE(::kill(pid, 0), 0);
    QFile::remove(pidFile);
}

TEST(ToneProbeClient, LocateTakesTheFirstExistingCandidate)
{
    FakeProbe fake;
    const QString probe = fake.script("probe.sh", "exit 0\n");
    QTemporaryDir work;
    // A probe at the build-tree path under the working folder is the fallback candidate.
    const QString development = work.filePath(QStringLiteral("build/release/bin/quillo_tone_probe"));
    test::writeFile(development, "#!/bin/sh\n");
    const QString previousDir = QDir::currentPath();
    // The working folder and the variable are saved because locate reads both and the other tests
    // share this process.
    const QByteArray previous = qgetenv("QUILLO_TONE_PROBE");
    const bool wasSet = qEnvironmentVariableIsSet("QUILLO_TONE_PROBE");
    ASSERT_TRUE(QDir::setCurrent(work.path()));

    // The environment variable is used when it names an existing file.
    qputenv("QUILLO_TONE_PROBE", probe.toUtf8());
    EXPECT_EQ(ToneEngineProbe::locate(), probe);
    qputenv("QUILLO_TONE_PROBE", "/nao/existe/quillo_tone_probe");
    // A variable that names a missing file is passed over, not returned.
    EXPECT_EQ(ToneEngineProbe::locate(), QDir::current().filePath(QStringLiteral("build/release/bin/quillo_tone_probe")));
    QFile::remove(development);
    // With no candidate left, locate gives nothing and withDefaultProbe holds no probe.
    EXPECT_FALSE(ToneEngineProbe::locate());
    EXPECT_FALSE(ToneIntelligence::withDefaultProbe().probe());

    QDir::setCurrent(previousDir);
    if (wasSet) qputenv("QUILLO_TONE_PROBE", previous);
    else qunsetenv("QUILLO_TONE_PROBE");
}

TEST(ToneProbeClient, MeasurementThresholds)
{
    struct Case {
        const char* what;
        const char* patch;  // merged into the clean report
        QStringList expected;
    };
    const QString cpu = QStringLiteral("probe_cpu"), ok = QStringLiteral("probe_inharmonic_ok");
    // CPU up to 25.0 % gives probe_cpu, above 25 up to 50.0 gives probe_cpu_heavy, and above 50
    // gives probe_cpu_too_heavy. A load of 2000 ms passes and 2500 ms raises probe_slow_load. A
    // cpu value that is not an object is read as zero CPU. A fractional nonFinite counts as 0. A
    // null inharmonic measure drops the inharmonic finding. A quiet pluck with no AC level is
    // reported as no response. The expected lists also fix the order in which findings are
    // appended.
    const Case cases[] = {
        {"clean", "{}", {cpu, ok}},
        {"cpu 25.0", R"({"cpu":{"realtimePercent":25.0}})", {cpu, ok}},
        {"cpu 25.1", R"({"cpu":{"realtimePercent":25.1}})", {"probe_cpu_heavy", ok}},
        {"cpu 50.0", R"({"cpu":{"realtimePercent":50.0}})", {"probe_cpu_heavy", ok}},
        {"cpu 50.1", R"({"cpu":{"realtimePercent":50.1}})", {"probe_cpu_too_heavy", ok}},
        {"cpu not an object", R"({"cpu":[1,2]})", {cpu, ok}},
        {"non-finite samples", R"({"silence":{"peakDbfs":-120.0,"nonFinite":3}})", {"probe_nan", cpu, ok}},
        {"non-integer nonFinite counts 0", R"({"silence":{"peakDbfs":-120.0,"nonFinite":3.0}})", {cpu, ok}},
        {"no response", R"({"pluck":{"peakDbfs":-70.0,"rmsDbfs":-75.0,"acRmsDbfs":-75.0}})", {"probe_no_response", cpu, ok}},
        {"self noise", R"({"silence":{"peakDbfs":-30.0}})", {cpu, "probe_self_noise", ok}},
        {"inharmonic", R"({"tone196":{"inharmonicDb":-40.0}})", {cpu, "probe_inharmonic"}},
        {"no tone measure", R"({"tone196":{"inharmonicDb":null}})", {cpu}},
        {"hot, quiet not considered", R"({"pluck":{"peakDbfs":0.5,"rmsDbfs":-45.0,"acRmsDbfs":-50.0}})", {cpu, ok, "probe_hot"}},
        {"quiet", R"({"pluck":{"peakDbfs":-20.0,"rmsDbfs":-45.0,"acRmsDbfs":-50.0}})", {cpu, ok, "probe_quiet"}},
        {"quiet without AC level: no response instead", R"({"pluck":{"peakDbfs":-20.0,"rmsDbfs":-45.0,"acRmsDbfs":null}})",
         {"probe_no_response", cpu, ok}},
        {"load 2000 ms", R"({"loadMs":2000})", {cpu, ok}},
        {"load 2500 ms", R"({"loadMs":2500})", {cpu, ok, "probe_slow_load"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToneJson report = cleanReport();
        // merge_patch replaces only the keys in the patch and merges nested objects key by key. So
        // the self-noise row keeps silence.nonFinite at 0 from the clean report.
        report.merge_patch(ToneJson::parse(c.patch));
        const auto a = applyProbeRun(structuralModel(), runWith(report));
        EXPECT_EQ(codes(a), c.expected);
    }
    // Returns the message of the finding with that code, or an empty string when there is none, so
    // the checks below simply fail.
    const auto texts = [](const char* patch, const char* code) {
        ToneJson report = cleanReport();
        report.merge_patch(ToneJson::parse(patch));
        const auto a = applyProbeRun(structuralModel(), runWith(report));
        const ToneFinding* f = find(a, code);
        return f ? f->message : QString();
    };
    // 2500 ms is shown in seconds with a comma, "2,5 s".
    EXPECT_TRUE(texts(R"({"loadMs":2500})", "probe_slow_load").startsWith(QStringLiteral("Demora 2,5 s")));
    EXPECT_TRUE(texts("{}", "probe_inharmonic_ok").contains(QStringLiteral(": -52,0 dB")));
    // A positive peak gets an explicit plus sign.
    EXPECT_TRUE(texts(R"({"pluck":{"peakDbfs":0.5,"acRmsDbfs":-10}})", "probe_hot").contains(QStringLiteral("+0,5 dBFS")));
    EXPECT_TRUE(texts(R"({"cpu":{"realtimePercent":25.1}})", "probe_cpu_heavy").contains(QStringLiteral(": 25,1% de um núcleo")));
}

TEST(ToneProbeClient, MetricsAndVerdict)
{
    // A clean report fills the metrics and moves verification to engine. It removes only the
    // engine-test entry from the pending checks, so the sound check stays.
    const auto a = applyProbeRun(structuralModel(), runWith(cleanReport()));
    ASSERT_TRUE(a.probe);
    EXPECT_EQ(a.probe->probeVersion, QStringLiteral("tone-probe-3"));
    EXPECT_EQ(a.probe->loadMs, 12.5);
    EXPECT_EQ(a.probe->recommendedOutputDb, -1.5);
    EXPECT_EQ(a.probe->usPerSample64, 0.5);
    EXPECT_EQ(a.probe->pluckAcRmsDbfs, -20.0);
    EXPECT_EQ(a.probe->nonFinite, 0);
    EXPECT_EQ(a.verification, ToneVerificationLevel::engine);
    EXPECT_EQ(a.pendingChecks, QStringList{QString::fromUtf8(kPendingSound)});
    EXPECT_EQ(a.compatibility(), ToneCompatibility::compatible);

    // A report with a pluck that is not an object and no version still converts: the version is
    // "?", the pluck peak is empty and realtime is zero.
    const ToneProbeMetrics empty = toneProbeMetrics(ToneJson::parse(R"({"loaded":true,"pluck":3})"));
    EXPECT_EQ(empty.probeVersion, QStringLiteral("?"));
    EXPECT_FALSE(empty.pluckPeakDbfs);
    EXPECT_EQ(empty.realtimePercent, 0.0);
}

TEST(ToneProbeClient, ACleanRunConfirmsTheStructuralDoubtsAndABlockingOneDoesNot)
{
    // Two structural findings: a model format version newer than known, and a capture that needs a
    // cabinet IR.
    const ToneAnalysis unsure = structuralModel({tone_findings::namVersionFuture(QStringLiteral("1.0.0")), tone_findings::namNeedsIr()});
    const auto clean = applyProbeRun(unsure, runWith(cleanReport()));
    // After a clean run the version doubt drops to info, gets the engine confirmation appended and
    // loses its guidance. The IR finding is left exactly as it was.
    EXPECT_EQ(clean.findings[0].code, QStringLiteral("nam_version_future"));
    EXPECT_EQ(clean.findings[0].severity, ToneFindingSeverity::info);
    EXPECT_TRUE(clean.findings[0].message.endsWith(QStringLiteral(" O teste no motor confirmou que carrega e funciona.")));
    EXPECT_FALSE(clean.findings[0].guidance);
    EXPECT_EQ(clean.findings[1], tone_findings::namNeedsIr());

    ToneJson heavy = cleanReport();
    heavy["cpu"]["realtimePercent"] = 50.1;
    // When the probe result is blocking, the structural findings stay as they were and the file is
    // incompatible.
    const auto blocked = applyProbeRun(unsure, runWith(heavy));
    EXPECT_EQ(blocked.findings[0], unsure.findings[0]);
    EXPECT_EQ(blocked.compatibility(), ToneCompatibility::incompatible);

    // Without a probe the analysis keeps structure verification and its pending checks, and
    // probe_unavailable is appended last.
    const auto unavailable = applyProbeUnavailable(unsure);
    EXPECT_EQ(codes(unavailable).last(), QStringLiteral("probe_unavailable"));
    EXPECT_EQ(unavailable.verification, ToneVerificationLevel::structure);
    EXPECT_EQ(unavailable.pendingChecks, unsure.pendingChecks);
}

TEST(ToneIntelligence, OnlySoundModelsReachTheProbe)
{
    FakeProbe fake;
    QTemporaryDir dir;
    const QString counter = dir.filePath(QStringLiteral("runs"));
    // Each run appends a line to the counter file, so its content shows how many times the probe
    // was started.
    const ToneEngineProbe probe(fake.script("count.sh", "echo x >> '" + counter.toUtf8() + "'\necho '{\"loaded\":true,"
                                                          "\"pluck\":{\"acRmsDbfs\":-20}}'\n"));
    const ToneIntelligence intelligence(probe);

    test::NamJson slow = test::namLstm(1, 3);
    slow["sample_rate"] = 24000;  // an LSTM at another rate: incompatible by structure
    const QString mismatch = dir.filePath(QStringLiteral("rate.nam"));
    test::writeFile(mismatch, test::namBytes(slow));
    // A model that fails on structure is refused before the probe runs, so verification stays at
    // structure.
    const auto refused = intelligence.analyze(mismatch);
    EXPECT_EQ(refused.verification, ToneVerificationLevel::structure);
    EXPECT_TRUE(find(refused, "nam_rate_mismatch"));

    // A missing file gets no verification at all.
    const auto missing = intelligence.analyze(dir.filePath(QStringLiteral("nada.nam")));
    EXPECT_EQ(missing.verification, ToneVerificationLevel::none);

    const QString wav = dir.filePath(QStringLiteral("x.wav"));
    test::writeFile(wav, "RIFF");
    // A WAV goes down the IR path. The counter file still does not exist, so none of the three
    // files above started the probe.
    EXPECT_EQ(intelligence.analyze(wav).kind, ToneFileKind::impulseResponse);
    EXPECT_FALSE(QFile::exists(counter));

    const auto tested = intelligence.analyze(fake.model());
    EXPECT_EQ(tested.verification, ToneVerificationLevel::engine);
    EXPECT_TRUE(tested.probe);
    // One line means the sound model was probed exactly once.
    EXPECT_EQ(test::readFile(counter), "x\n");

    // Without a probe, a sound model is notVerified, not incompatible.
    const auto unavailable = ToneIntelligence(std::nullopt).analyze(fake.model());
    EXPECT_TRUE(find(unavailable, "probe_unavailable"));
    EXPECT_EQ(unavailable.compatibility(), ToneCompatibility::notVerified);
}

TEST(ToneIntelligence, TheRealProbeJudgesEveryBuiltInModel)
{
    // The probe path and the models folder come from compile-time macros.
    const ToneIntelligence intelligence(ToneEngineProbe(QStringLiteral(QUILLO_TONE_PROBE_PATH)));
    const QDir models(QStringLiteral(QUILLO_BUILT_IN_MODELS));
    const QStringList files = models.entryList({QStringLiteral("*.nam")}, QDir::Files);
    // The count pins the built-in set, so adding or removing a model must also change this number.
    ASSERT_EQ(files.size(), 3);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const auto a = intelligence.analyze(models.filePath(file));
        EXPECT_EQ(a.verification, ToneVerificationLevel::engine);
        ASSERT_TRUE(a.probe);
        EXPECT_TRUE(a.probe->probeVersion.startsWith(QStringLiteral("tone-probe-")));
        EXPECT_TRUE(a.probe->pluckAcRmsDbfs.has_value());
        EXPECT_EQ(a.probe->nonFinite, 0);
        EXPECT_NE(a.compatibility(), ToneCompatibility::incompatible) << codes(a).join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(a.pendingChecks.contains(QString::fromUtf8(kPendingEngineTest)));
        // Every built-in model must fall in the normal or heavy CPU band, never the too-heavy one.
        EXPECT_TRUE(find(a, "probe_cpu") || find(a, "probe_cpu_heavy"));
    }
}

}  // namespace
}  // namespace quillo::app

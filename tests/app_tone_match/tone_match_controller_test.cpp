// The tone-clone page's controller over a table-driven rig: what blocks a
// recording, a whole cycle from capture to the analysis' request and the
// preview file, a capture the engine dropped, a result arriving after the page
// went away, and the save into the library with its messages and failures.
#include "tone_match_fakes.h"
#include "qt/wait_until.h"

#include "features/tone_library/application/tone_future.h"
#include "features/tone_match/application/tone_match_controller.h"
#include "features/tone_match/infrastructure/tone_match_wav.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTemporaryDir>

#include <stdexcept>

using namespace quillo::app;
using quillo::test::cannedAnalysis;
using quillo::test::FakeToneMatchEngine;
using quillo::test::waitUntil;

namespace {

// Sixty-four 'a' characters, the library id that the default importer resolves to; the save test
// expects the engine to select "lib:" followed by exactly this id.
const QString kLibId = QString(64, QLatin1Char('a'));

// Every callback handed to the controller captures `this`, so the controller's importer, folder
// and analyzer all read and write this Rig's fields; a Rig is built in place and never copied or
// moved for that reason.
struct Rig {
    // Shared with the controller so a test can change inputs, levels or capture state after
    // construction and the controller sees it on its next query.
    std::shared_ptr<FakeToneMatchEngine> engine = std::make_shared<FakeToneMatchEngine>();
    QTemporaryDir temp;
    std::optional<ToneMatchRequest> request;
    ToneMatchAnalysis answer = cannedAnalysis();
    std::shared_ptr<QPromise<ToneMatchAnalysis>> pending;  // set: the analysis waits for the test
    QStringList imported;
    // Read through the wrapper at call time, so a test may swap it after construction (the
    // library-refusal test does) and the next save uses the new one.
    std::function<QFuture<QString>(const QString&)> importer = [](const QString&) { return finishedFuture(kLibId); };
    std::unique_ptr<ToneMatchController> controller;

    // With holdAnalysis the analyzer returns an unfinished future, leaving the controller in the
    // analyzing phase until the test finishes `pending` itself.
    explicit Rig(bool holdAnalysis = false)
    {
        controller = std::make_unique<ToneMatchController>(engine, [this](const QString& path) {
            imported << path;
            return importer(path);
        });
        // Previews and saved clones land under `temp`, which is removed together with the Rig.
        controller->setTemporaryFolder([this] { return temp.path(); });
        // Each analysis stores its request here, so after a recompute `request` holds only the
        // latest one.
        controller->setAnalyzer([this, holdAnalysis](ToneMatchRequest r) {
            request = std::move(r);
            if (holdAnalysis) {
                pending = startedPromise<ToneMatchAnalysis>();
                return pending->future();
            }
            return finishedFuture(answer);
        });
    }

    // A file-mode reference of `seconds` at 48 kHz.
    QString referenceWav(double seconds)
    {
        // Always the same file name, so a second call in one Rig overwrites the first reference.
        const QString path = temp.filePath(QStringLiteral("ref.wav"));
        // Only the length matters to the five-second check: 4.9 s gives lround(235200) = 235200
        // frames, and 5.0 s gives 240000.
        ToneMatchWav::writeFloatMono(path, std::vector<float>(size_t(std::lround(seconds * 48000)), 0.1f));
        return path;
    }

    // Records in live mode until the engine reports it done, and waits for the result.
    void recordToResult()
    {
        controller->setSource(ToneMatchSource::live);
        controller->startRecording();
        ASSERT_EQ(controller->phase(), ToneMatchPhase::recording);
        // Fields as the tests use them: frames done, rate, state, total frames. State 2 with 4800
        // of 4800 frames reports the capture done. The test calls tick() itself instead of waiting
        // for it.
        engine->state = {4800, 44100.0, 2, 4800};
        controller->tick();
        // The result comes back through the analyzer's future, so the phase is polled for up to
        // 5000 ms rather than checked at once.
        ASSERT_TRUE(waitUntil([&] { return controller->phase() == ToneMatchPhase::result; }, 5000));
    }
};

TEST(ToneMatchController, BlockReasonsInOrderAndNoCaptureStarted)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
        QString reason;
    };
    // The order of the cases shows which reason wins. "stopped" also turns on clean, and "clean"
    // also turns the cabinet off, so each case meets the next check as well and must still report
    // its own, earlier reason.
    const std::vector<Case> cases = {
        {"stopped", [](Rig& r) { r.engine->inputs = 0; r.engine->clean = true; },
         "O áudio está parado. Abra o LIVE com a interface ligada e volte aqui."},
        {"clean", [](Rig& r) { r.engine->clean = true; r.engine->cabinet = false; },
         "O botão LIMPO está ligado (guitarra sem amp e sem gabinete). Desligue o LIMPO no LIVE e volte aqui."},
        {"cabinet off", [](Rig& r) { r.engine->cabinet = false; },
         "O preset atual está com o gabinete da QUILLO desligado (captura que já traz gabinete). O clone vive no "
         "gabinete: escolha um preset com gabinete ligado."},
        {"one input", [](Rig& r) { r.engine->inputs = 1; },
         "A interface tem só 1 entrada. O modo AO VIVO precisa de 2: guitarra numa e a referência na outra. Use o "
         "modo ARQUIVO."},
        {"reference is guitar", [](Rig& r) { r.controller->setRefChannel(0); },
         "Escolha a entrada da referência (diferente da guitarra)."},
        {"no file", [](Rig& r) { r.controller->setSource(ToneMatchSource::file); },
         "Escolha o WAV da referência (só a guitarra, sem banda)."},
        {"4.9 s", [](Rig& r) {
             // A file one tenth of a second short: 235200 frames against the 240000 that 5 s
             // needs.
             r.controller->setSource(ToneMatchSource::file);
             r.controller->loadRefFile(r.referenceWav(4.9));
         }, "A referência tem menos de 5 segundos."},
    };
    // A fresh Rig for each case, so one arrangement never leaks into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.arrange(rig);
        rig.controller->startRecording();
        // value_or turns a missing message into an empty string, which never equals a real reason.
        EXPECT_EQ(rig.controller->errorMessage().value_or(QString()), c.reason);
        EXPECT_EQ(rig.controller->phase(), ToneMatchPhase::setup);
        // Joins the whole call log and looks for "start" anywhere, so any startCapture call fails
        // the case.
        EXPECT_FALSE(rig.engine->calls.join(',').contains(QStringLiteral("start")));
    }

    Rig accepted;
    accepted.controller->setSource(ToneMatchSource::file);
    // Exactly 5.0 s passes, which shows the minimum length is inclusive.
    accepted.controller->loadRefFile(accepted.referenceWav(5.0));
    EXPECT_EQ(accepted.controller->blockReason(), std::nullopt);
    accepted.controller->startRecording();
    EXPECT_EQ(accepted.controller->phase(), ToneMatchPhase::recording);
    // The fake starts at -2, so -1 proves startCapture was called, and called with no reference
    // channel.
    EXPECT_EQ(accepted.engine->startedChannel, -1);  // file mode records no reference input
}

TEST(ToneMatchController, LiveSourcePicksTheFirstInputBesideTheGuitar)
{
    Rig rig;
    rig.engine->inputs = 4;
    rig.engine->guitar = 1;
    // Every input except the guitar's: with 4 inputs and the guitar on 1, the choices are {0, 2,
    // 3}.
    EXPECT_EQ(rig.controller->refChoices(), (QList<int>{0, 2, 3}));
    rig.controller->setSource(ToneMatchSource::live);
    EXPECT_EQ(rig.controller->refChannel(), 0);
    rig.engine->inputs = 1;
    rig.engine->guitar = 0;
    rig.controller->setRefChannel(0);
    // With one input the only channel is the guitar's, so switching to live finds nothing else and
    // clears the reference channel to -1, even though 0 had just been set.
    rig.controller->setSource(ToneMatchSource::live);
    EXPECT_EQ(rig.controller->refChannel(), -1);
}

TEST(ToneMatchController, FullCycleHandsBothBuffersAndWritesAPlainPreview)
{
    Rig rig;
    rig.controller->setSmoothing(12);
    rig.controller->setAmount(1.7);  // clamped
    rig.controller->setSource(ToneMatchSource::live);
    rig.controller->setSeconds(20);
    rig.controller->startRecording();
    ASSERT_EQ(rig.controller->phase(), ToneMatchPhase::recording);
    EXPECT_TRUE(rig.controller->ticking());
    // With the fake's default 2 inputs and the guitar on 0, live mode records the reference from
    // channel 1.
    EXPECT_EQ(rig.engine->startedChannel, 1);
    EXPECT_EQ(rig.engine->startedSeconds, 20.0);

    // Progress is frames done over total, 2400 / 4800 = 0.5; the two levels are the fake's {0.5,
    // 0.25}, the guitar first and the reference second.
    rig.engine->state = {2400, 44100.0, 1, 4800};
    rig.controller->tick();
    EXPECT_DOUBLE_EQ(rig.controller->progress(), 0.5);
    EXPECT_DOUBLE_EQ(rig.controller->guitarLevel(), 0.5);
    EXPECT_DOUBLE_EQ(rig.controller->referenceLevel(), 0.25);

    // Done after only 4000 of 4800 frames: the reads must use frames done, not the total, hence
    // "read 2 4000" and "read 1 4000".
    rig.engine->state = {4000, 44100.0, 2, 4800};
    rig.controller->tick();
    EXPECT_FALSE(rig.controller->ticking());
    ASSERT_TRUE(waitUntil([&] { return rig.controller->phase() == ToneMatchPhase::result; }, 5000));
    EXPECT_TRUE(rig.engine->calls.contains(QStringLiteral("read 2 4000")));
    EXPECT_TRUE(rig.engine->calls.contains(QStringLiteral("read 1 4000")));
    ASSERT_TRUE(rig.request);
    EXPECT_EQ(rig.request->guitar.size(), 4000u);
    // The fake fills buffer 2 with 0.2 and buffer 1 with 0.1, so these two values tell which
    // buffer fed which side.
    EXPECT_FLOAT_EQ(rig.request->guitar.front(), 0.2f);  // buffer 2 is the rig's output
    EXPECT_FLOAT_EQ(rig.request->reference.front(), 0.1f);
    // Both rates come from the capture state's 44100, not the 48000 the fake starts with.
    EXPECT_EQ(rig.request->guitarRate, 44100.0);
    EXPECT_EQ(rig.request->referenceRate, 44100.0);
    EXPECT_TRUE(rig.request->live);
    EXPECT_EQ(rig.request->smoothing, 12);
    EXPECT_EQ(rig.request->amount, 1.0);
    ASSERT_TRUE(rig.request->cabinet);
    // The current cabinet's samples, as the fake's cabinetSamples returns them, go to the analysis
    // as the original.
    EXPECT_EQ(*rig.request->cabinet, (std::vector<float>{1.0f, 0.5f, 0.25f}));
    EXPECT_EQ(rig.controller->originalCabinetId(), QStringLiteral("default_cabinet"));

    ASSERT_TRUE(rig.controller->previewPath());
    QFile preview(*rig.controller->previewPath());
    ASSERT_TRUE(preview.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QFileInfo(preview.fileName()).fileName().startsWith(QStringLiteral("quillo_clone_previa_")));
    EXPECT_FALSE(preview.readAll().contains("qltm"));
    EXPECT_EQ(ToneMatchWav::read(preview.fileName()).samples, *cannedAnalysis().mergedIr);

    // A/B: the clone is the preview file, the original the cabinet, not kept.
    rig.controller->listenClone();
    EXPECT_EQ(rig.controller->listen(), ToneMatchListen::clone);
    rig.controller->listenOriginal();
    // Hearing the original reselects the current cabinet with persist 0, so the A/B never changes
    // the kept choice.
    EXPECT_EQ(rig.engine->calls.last(), QStringLiteral("select default_cabinet 0"));
    EXPECT_EQ(rig.controller->listen(), ToneMatchListen::original);
}

TEST(ToneMatchController, FileModeHandsTheFileAsReference)
{
    Rig rig;
    rig.controller->setSource(ToneMatchSource::file);
    rig.controller->loadRefFile(rig.referenceWav(6.0));
    rig.controller->startRecording();
    rig.engine->state = {4800, 48000.0, 2, 4800};
    rig.controller->tick();
    ASSERT_TRUE(waitUntil([&] { return rig.controller->phase() == ToneMatchPhase::result; }, 5000));
    EXPECT_FALSE(rig.request->live);
    // The reference is the whole loaded file, 6 × 48000 = 288000 samples, not the capture's 4800
    // frames.
    EXPECT_EQ(rig.request->reference.size(), 6u * 48000u);
    // In file mode the guitar is still read from buffer 2, but buffer 1, the reference input, is
    // never read.
    EXPECT_FALSE(rig.engine->calls.contains(QStringLiteral("read 1 4800")));
}

TEST(ToneMatchController, CaptureStateZeroMidRecordingEndsIt)
{
    Rig rig;
    rig.controller->setSource(ToneMatchSource::live);
    rig.controller->startRecording();
    // State 0 while recording means the engine dropped the capture; one tick is enough to see it.
    rig.engine->state.state = 0;
    rig.controller->tick();
    EXPECT_EQ(rig.controller->phase(), ToneMatchPhase::setup);
    EXPECT_FALSE(rig.controller->ticking());
    EXPECT_EQ(rig.controller->errorMessage(),
              QStringLiteral("A gravação parou (o áudio foi interrompido). Tente de novo."));
    // No analysis runs after a dropped capture, so the analyzer never stored a request.
    EXPECT_FALSE(rig.request);
}

TEST(ToneMatchController, StartFailuresLeaveSetup)
{
    Rig noCabinet;
    noCabinet.engine->hasCabinetSamples = false;
    noCabinet.controller->setSource(ToneMatchSource::live);
    noCabinet.controller->startRecording();
    EXPECT_EQ(noCabinet.controller->errorMessage(),
              QStringLiteral("Não deu para ler o gabinete atual (Nome de default_cabinet)."));
    Rig refused;
    // startCapture returns false and, with captureStarts off, leaves the state untouched.
    refused.engine->captureStarts = false;
    refused.controller->setSource(ToneMatchSource::live);
    refused.controller->startRecording();
    EXPECT_EQ(refused.controller->errorMessage(), QStringLiteral("O motor não começou a gravar (áudio parado?)."));
    EXPECT_EQ(refused.controller->phase(), ToneMatchPhase::setup);
}

TEST(ToneMatchController, FailedAnalysisShowsItsMessageAndAThrowingOneIsReported)
{
    Rig rig;
    rig.controller->setAnalyzer([](ToneMatchRequest) {
        // The analyzer's future fails; the controller shows the exception's what() after its own
        // prefix.
        return failedFuture<ToneMatchAnalysis>(std::make_exception_ptr(std::runtime_error("motor sumiu")));
    });
    rig.controller->setSource(ToneMatchSource::live);
    rig.controller->startRecording();
    rig.engine->state = {4800, 48000.0, 2, 4800};
    rig.controller->tick();
    ASSERT_TRUE(waitUntil([&] { return rig.controller->phase() == ToneMatchPhase::setup; }, 5000));
    EXPECT_EQ(rig.controller->errorMessage(), QStringLiteral("O cálculo falhou: motor sumiu"));
    EXPECT_FALSE(rig.controller->previewPath());
}

TEST(ToneMatchController, ResultAfterDisposeIsIgnored)
{
    Rig rig(true);
    int notes = 0;
    // Counts every changed signal, to prove the late result emits none.
    QObject::connect(rig.controller.get(), &ToneMatchController::changed, [&] { ++notes; });
    rig.controller->setSource(ToneMatchSource::live);
    rig.controller->startRecording();
    rig.engine->state = {4800, 48000.0, 2, 4800};
    rig.controller->tick();
    ASSERT_EQ(rig.controller->phase(), ToneMatchPhase::analyzing);
    rig.controller->close();
    // Both close and dispose run before the result exists, so the controller has to ignore the
    // continuation that fires later.
    rig.controller->dispose();
    const int before = notes;
    rig.pending->addResult(cannedAnalysis());
    rig.pending->finish();
    // Run twice so that any queued continuation gets its turn before the checks.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.controller->phase(), ToneMatchPhase::analyzing);
    EXPECT_FALSE(rig.controller->analysis());
    EXPECT_FALSE(rig.controller->previewPath());
    EXPECT_EQ(notes, before);
}

TEST(ToneMatchController, RecomputeWhileHearingTheCloneLoadsTheNewPreview)
{
    Rig rig;
    rig.recordToResult();
    rig.controller->listenClone();
    const QString first = *rig.controller->previewPath();
    rig.controller->setSmoothing(3);
    // A setting change alone starts nothing: the request still holds the 6 that the first run
    // carried, since the Rig never set smoothing.
    EXPECT_EQ(rig.request->smoothing, 6);  // nothing until RECALCULAR
    rig.controller->recompute();
    ASSERT_TRUE(waitUntil([&] { return rig.controller->phase() == ToneMatchPhase::result; }, 5000));
    EXPECT_EQ(rig.request->smoothing, 3);
    ASSERT_TRUE(rig.controller->previewPath());
    EXPECT_NE(*rig.controller->previewPath(), first);
    // While the clone is being heard, a recompute hands its new preview to the engine at once.
    EXPECT_EQ(rig.engine->calls.last(), QStringLiteral("preview ") + *rig.controller->previewPath());
    EXPECT_EQ(rig.controller->listen(), ToneMatchListen::clone);
}

TEST(ToneMatchController, SaveImportsAKeepLevelFileAndSelectsItPersisted)
{
    Rig rig;
    rig.recordToResult();
    rig.controller->listenClone();
    // Trimmed and stripped by safeName to "Meu timbre", then prefixed with "CLONE " for the file
    // name.
    rig.controller->save(QStringLiteral("  Meu: timbre*  "));
    ASSERT_TRUE(waitUntil([&] { return rig.controller->phase() == ToneMatchPhase::saved; }, 5000));
    ASSERT_EQ(rig.imported.size(), 1);
    const QFileInfo saved(rig.imported.front());
    EXPECT_EQ(saved.fileName(), QStringLiteral("CLONE Meu timbre.wav"));
    EXPECT_TRUE(saved.dir().dirName().startsWith(QStringLiteral("quillo_clonar_tom_")));
    // The save folder has no read permission for group or others.
    EXPECT_EQ(QFile(saved.dir().path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    QFile file(saved.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("qltm"));
    // The library id the importer returned is selected with persist 1, so the clone becomes the
    // kept cabinet.
    EXPECT_EQ(rig.engine->calls.last(), QStringLiteral("select lib:") + kLibId + QStringLiteral(" 1"));
    EXPECT_EQ(rig.controller->listen(), ToneMatchListen::none);
    EXPECT_EQ(rig.controller->savedMessage(),
              QStringLiteral("Salvo na Biblioteca como \"CLONE Meu timbre\" e tocando agora no gabinete. Para guardar "
                             "no preset, salve o preset no LIVE."));

    // Leaving after a save keeps the clone.
    const int callsBefore = rig.engine->calls.size();
    rig.controller->close();
    // Leaving after a save makes no engine calls, so the saved clone stays selected.
    EXPECT_EQ(rig.engine->calls.size(), callsBefore);
}

TEST(ToneMatchController, SaveWithARefusedSelectionStillEndsSaved)
{
    Rig rig;
    rig.recordToResult();
    // The library accepts the file, but the engine refuses to select it.
    rig.engine->selectWorks = false;
    rig.controller->save(QStringLiteral("X"));
    ASSERT_TRUE(waitUntil([&] { return rig.controller->phase() == ToneMatchPhase::saved; }, 5000));
    EXPECT_EQ(rig.controller->savedMessage(),
              QStringLiteral("Salvo na Biblioteca como \"CLONE X\", mas o motor não carregou agora. Escolha esse "
                             "gabinete no LIVE."));
}

TEST(ToneMatchController, ALibraryRefusalReturnsToResult)
{
    Rig rig;
    rig.recordToResult();
    // Swapped after the first result; the Rig's wrapper still logs the path before calling this.
    rig.importer = [](const QString&) {
        return failedFuture<QString>(std::make_exception_ptr(std::runtime_error("A biblioteca está fechada.")));
    };
    rig.controller->save(QStringLiteral("X"));
    ASSERT_TRUE(waitUntil([&] { return rig.controller->phase() == ToneMatchPhase::result; }, 5000));
    EXPECT_EQ(rig.controller->errorMessage(), QStringLiteral("Não deu para salvar: A biblioteca está fechada."));
    EXPECT_FALSE(rig.controller->savedMessage());
    // After a failed import no library cabinet is selected.
    EXPECT_FALSE(rig.engine->calls.last().startsWith(QStringLiteral("select lib:")));
}

TEST(ToneMatchController, LeavingWhileHearingTheCloneBringsTheOriginalBack)
{
    Rig rig;
    rig.recordToResult();
    rig.controller->listenClone();
    rig.controller->close();
    rig.controller->dispose();
    // Leaving unsaved while hearing the clone reselects the original cabinet without persisting.
    EXPECT_EQ(rig.engine->calls.last(), QStringLiteral("select default_cabinet 0"));

    Rig recording;
    recording.controller->setSource(ToneMatchSource::live);
    recording.controller->startRecording();
    recording.controller->close();
    // Leaving during a recording cancels the capture.
    EXPECT_EQ(recording.engine->calls.last(), QStringLiteral("cancel"));
}

TEST(ToneMatchController, SafeName)
{
    // Whitespace runs collapse to one space and are trimmed; path and wildcard characters become
    // spaces; nothing left yields "Clone"; the cut is at 60 characters. For example, 59 x's, a
    // space and ten y's cut to "59 x's plus a space", and trimming leaves the 59 x's.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("  Meu   timbre "), QStringLiteral("Meu timbre")},
        {QStringLiteral(R"( \/:*?"<>| )"), QStringLiteral("Clone")},
        {QStringLiteral(""), QStringLiteral("Clone")},
        {QStringLiteral("a/b\\c"), QStringLiteral("a b c")},
        {QString(59, QLatin1Char('x')) + QStringLiteral(" yyyyyyyyyy"), QString(59, QLatin1Char('x'))},
        {QString(70, QLatin1Char('z')), QString(60, QLatin1Char('z'))},
        {QStringLiteral("Violão\tnylon"), QStringLiteral("Violão nylon")},
    };
    // The input is streamed with a failure so the failing case can be identified.
    for (const auto& [in, out] : cases) EXPECT_EQ(ToneMatchController::safeName(in), out) << in.toStdString();
}

}  // namespace

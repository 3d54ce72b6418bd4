// The library controller over a scripted library: the import's state machine
// with its guards, the operation runner and its messages, the re-analysis
// guard, the integrity texts, opening (a library open elsewhere, a failed
// re-analysis), the comparison and the use-now loads, and its silence after
// dispose.
#include "tone_ui_fakes.h"

#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/domain/tone_findings.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillo::app;
using namespace quillo::app::test;

namespace {

// Builds an impulse-response candidate under /downloads/ with structure-level verification and the
// same 64-character digest for every call; only an incompatible verdict adds a blocking finding,
// so any other verdict leaves the findings list empty. The shared digest is what lets the batch
// test below mark one candidate as a copy of another in the same batch.
ToneImportCandidate candidate(const QString& name, ToneCompatibility verdict, std::optional<QString> duplicateOf = {},
                              bool restorable = false)
{
    ToneImportCandidate c;
    c.sourcePath = QStringLiteral("/downloads/") + name;
    c.analysis.kind = ToneFileKind::impulseResponse;
    c.analysis.fileName = name;
    c.analysis.sha256 = QString(64, QLatin1Char('a'));
    c.analysis.verification = ToneVerificationLevel::structure;
    if (verdict == ToneCompatibility::incompatible)
        c.analysis.findings.push_back({QStringLiteral("ir_rate"), ToneFindingSeverity::blocking, QStringLiteral("Taxa errada."), {}});
    c.duplicateOf = std::move(duplicateOf);
    c.restorable = restorable;
    return c;
}

// Wraps a commit result for one path; the message is always "ok" and the id stays empty unless
// passed, as the rejected outcome below leaves it.
ToneImportOutcome outcome(const QString& path, ToneImportStatus status, std::optional<QString> id = {})
{
    return {path, status, QStringLiteral("ok"), std::move(id)};
}

// Shared fake library and fake A/B engine, an opener that hands back the fake library at once, and
// recorders for live loads and reveals that make() wires into the controller's inputs.
class ControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::shared_ptr<FakeAbEngine> engine = std::make_shared<FakeAbEngine>();
    // A member so a test can replace it before calling make(); it captures this, so each run
    // returns the fixture's current library.
    std::function<QFuture<std::shared_ptr<ToneLibraryAccess>>()> opener = [this] {
        return finishedFuture(std::shared_ptr<ToneLibraryAccess>(library));
    };
    // Each live load appends "ir <id>" or "nam <id>", letting tests check what reached the rig and
    // how many loads happened.
    QStringList applied;
    // Both apply callbacks answer with this; setting it false makes the following loads look
    // refused by the engine.
    bool applyAnswer = true;
    QStringList revealed;

    // With open true it settles open() and expects success, so tests get a controller whose
    // library is loaded; false leaves opening to the test.
    std::unique_ptr<ToneLibraryController> make(bool open = true)
    {
        ToneLibraryControllerInputs inputs;
        inputs.engineAb = engine;
        inputs.opener = opener;
        inputs.probeAvailable = true;
        // This id reaches the library's outdated re-analysis at open, which the opening test sees
        // as "reanalyzeOutdated perfil-1".
        inputs.engineProfileId = QStringLiteral("perfil-1");
        inputs.applyIr = [this](const QString& id) {
            applied << QStringLiteral("ir ") + id;
            return finishedFuture(applyAnswer);
        };
        inputs.applyNam = [this](const QString& id) {
            applied << QStringLiteral("nam ") + id;
            return finishedFuture(applyAnswer);
        };
        inputs.reveal = [this](const QString& path) { revealed << path; };
        // The coin always answers false, so the A/B side assignment is the same on every run.
        inputs.abCoin = [] { return false; };
        auto controller = std::make_unique<ToneLibraryController>(std::move(inputs));
        if (open) EXPECT_TRUE(settle(controller->open()));
        return controller;
    }
};

// Holds the fake library at preview and again at commit, so the analyzing and committing phases
// and the refusals made during them can be observed before release().
TEST_F(ControllerTest, ImportRunsAnalysingPreviewCommittingDoneWithItsGuardsAndTicks)
{
    auto c = make();
    QSignalSpy spy(c.get(), &ToneLibraryController::changed);

    // Nothing to import: nothing happens, nobody is told.
    settle(c->startImport({}));
    EXPECT_EQ(c->importSession(), nullptr);
    EXPECT_EQ(spy.count(), 0);

    library->previewResult = {candidate(QStringLiteral("boa.wav"), ToneCompatibility::compatible),
                              candidate(QStringLiteral("ruim.wav"), ToneCompatibility::incompatible),
                              candidate(QStringLiteral("outra.wav"), ToneCompatibility::compatible)};
    // Progress pairs of done and total that the fake reports while previewing; the last pair, 3 of
    // 3, is what the session must show afterwards.
    library->previewTicks = {{1, 3}, {2, 3}, {3, 3}};
    // Holding "preview" keeps the analysis pending until release().
    library->holding = {QStringLiteral("preview")};
    const QFuture<void> analysing = c->startImport({QStringLiteral("/downloads")});
    // The session exists before the first wait: a second import and a close are refused.
    ASSERT_NE(c->importSession(), nullptr);
    EXPECT_EQ(c->importSession()->phase, ToneImportPhase::analyzing);
    // Snapshot of the signal count, so the refused second import and close can be shown to emit
    // nothing.
    const int told = spy.count();
    c->startImport({QStringLiteral("/outra")});
    c->closeImport();
    EXPECT_EQ(spy.count(), told);
    // A single preview call proves the second startImport never reached the library.
    EXPECT_EQ(library->calls.count(QStringLiteral("preview /downloads")), 1);
    ASSERT_NE(c->importSession(), nullptr);

    library->release();
    ASSERT_TRUE(settle(analysing));
    const ToneImportSession* s = c->importSession();
    EXPECT_EQ(s->phase, ToneImportPhase::preview);
    EXPECT_EQ(s->done, 3);  // the worker's ticks reached the session
    EXPECT_EQ(s->total, 3);
    // Candidate 1 carries a blocking finding, so the first selection is indexes 0 and 2.
    EXPECT_EQ(s->selected, (std::set<int>{0, 2}));  // everything without a block reason

    // The incompatible one cannot be ticked until "include incompatible" is on.
    c->toggleCandidate(1);
    EXPECT_EQ(s->selected, (std::set<int>{0, 2}));
    c->setIncludeIncompatible(true);
    EXPECT_EQ(s->selected, (std::set<int>{0, 2}));  // switching it on ticks nothing
    c->toggleCandidate(1);
    c->toggleCandidate(0);
    // With the switch on, ticking 1 adds it and ticking 0 removes it: {0, 2} becomes {1, 2}.
    EXPECT_EQ(s->selected, (std::set<int>{1, 2}));

    // Three outcomes for two committed candidates: the session keeps whatever list the library
    // returns, so outcomes need not match the ticked files.
    library->commitResult = {outcome(QStringLiteral("/downloads/ruim.wav"), ToneImportStatus::rejected),
                             outcome(QStringLiteral("/downloads/outra.wav"), ToneImportStatus::duplicate, QString(64, QLatin1Char('d'))),
                             outcome(QStringLiteral("/downloads/x.wav"), ToneImportStatus::imported, QString(64, QLatin1Char('e')))};
    library->holding = {QStringLiteral("commit")};
    const QFuture<void> committing = c->commitImport();
    EXPECT_EQ(s->phase, ToneImportPhase::committing);
    // total switches to the number ticked, 2, as soon as the commit starts.
    EXPECT_EQ(s->total, 2);
    c->closeImport();  // refused while committing
    ASSERT_EQ(c->importSession(), s);
    // A second commit outside preview is ignored, so "commit 2" is recorded once.
    settle(c->commitImport());  // not in preview any more
    EXPECT_EQ(library->calls.count(QStringLiteral("commit 2")), 1);

    library->release();
    ASSERT_TRUE(settle(committing));
    EXPECT_EQ(s->phase, ToneImportPhase::done);
    EXPECT_EQ(s->done, 2);
    EXPECT_EQ(s->outcomes.size(), 3u);
    // Ticked candidates in index order, with the session's choice on incompatible files.
    ASSERT_EQ(library->committed.size(), 2u);
    EXPECT_EQ(library->committed[0].analysis.fileName, QStringLiteral("ruim.wav"));
    EXPECT_EQ(library->committed[1].analysis.fileName, QStringLiteral("outra.wav"));
    EXPECT_TRUE(library->committedAllowIncompatible);
    // The first imported file, the third outcome, is selected.
    EXPECT_EQ(c->selectedId(), QString(64, QLatin1Char('e')));

    // A session in done stays until closed; then a new import may start.
    settle(c->startImport({QStringLiteral("/mais")}));
    EXPECT_EQ(c->importSession(), s);
    c->closeImport();
    EXPECT_EQ(c->importSession(), nullptr);
}

// Five incompatible candidates: with the switch on and all ticked, only the new file and the
// restorable copy are taken; the one marked as a copy of the batch's own digest, the plain
// duplicate of an existing item and the unreadable one stay unticked.
TEST_F(ControllerTest, IncludeIncompatibleTicksNewAndRestorableFilesButNeverASecondCopyOfTheBatch)
{
    auto c = make();
    const QString existing(64, QLatin1Char('1'));
    library->previewResult = {
        candidate(QStringLiteral("nova.wav"), ToneCompatibility::incompatible),
        candidate(QStringLiteral("restaura.wav"), ToneCompatibility::incompatible, existing, true),
        candidate(QStringLiteral("copia.wav"), ToneCompatibility::incompatible, QString(64, QLatin1Char('a'))),
        candidate(QStringLiteral("ja tem.wav"), ToneCompatibility::incompatible, existing),
    };
    ToneImportCandidate unread = candidate(QStringLiteral("ilegivel.wav"), ToneCompatibility::incompatible);
    // Without a digest the candidate counts as unreadable for the selection rule.
    unread.analysis.sha256.reset();
    library->previewResult.push_back(unread);
    ASSERT_TRUE(settle(c->startImport({QStringLiteral("/d")})));
    const ToneImportSession* s = c->importSession();
    // Every candidate is blocked, so nothing starts ticked.
    EXPECT_TRUE(s->selected.empty());
    c->setIncludeIncompatible(true);
    c->setAllCandidates(true);
    EXPECT_EQ(s->selected, (std::set<int>{0, 1}));
    // Turning the switch off drops the ticks that only it allowed.
    c->setIncludeIncompatible(false);  // unticks what is no longer selectable
    EXPECT_TRUE(s->selected.empty());
    // count() applies the predicate to each candidate; three of the five carry duplicateOf.
    EXPECT_EQ(s->count([](const ToneImportCandidate& x) { return x.duplicateOf.has_value(); }), 3);
}

TEST_F(ControllerTest, AllBlockedPreviewCommitsAnEmptyListAndFailuresStopWithTheirTexts)
{
    auto c = make();
    library->previewResult = {candidate(QStringLiteral("ruim.wav"), ToneCompatibility::incompatible)};
    ASSERT_TRUE(settle(c->startImport({QStringLiteral("/d")})));
    EXPECT_EQ(c->importSession()->phase, ToneImportPhase::preview);
    EXPECT_TRUE(c->importSession()->selected.empty());
    ASSERT_TRUE(settle(c->commitImport()));
    // The commit still reaches the library with zero candidates, and the session ends in done with
    // no selection.
    EXPECT_TRUE(library->calls.contains(QStringLiteral("commit 0")));
    EXPECT_EQ(c->importSession()->phase, ToneImportPhase::done);
    EXPECT_FALSE(c->selectedId().has_value());
    c->closeImport();

    // A failure keyed "preview" makes the fake throw there; the start future still completes, and
    // the session lands in done with the exception text after the analysis prefix.
    library->failures[QStringLiteral("preview")] = std::make_exception_ptr(std::runtime_error("pasta sumiu"));
    ASSERT_TRUE(settle(c->startImport({QStringLiteral("/d")})));
    EXPECT_EQ(c->importSession()->phase, ToneImportPhase::done);
    EXPECT_EQ(c->importSession()->error, QStringLiteral("A análise parou: pasta sumiu"));
    c->closeImport();

    library->failures.clear();
    library->previewResult = {candidate(QStringLiteral("boa.wav"), ToneCompatibility::compatible)};
    ASSERT_TRUE(settle(c->startImport({QStringLiteral("/d")})));
    // Set after the preview has finished, so only the commit throws and its own prefix is used.
    library->failures[QStringLiteral("commit")] = std::make_exception_ptr(std::runtime_error("disco cheio"));
    ASSERT_TRUE(settle(c->commitImport()));
    EXPECT_EQ(c->importSession()->phase, ToneImportPhase::done);
    EXPECT_EQ(c->importSession()->error, QStringLiteral("A importação parou: disco cheio"));
}

// Runs each edit once succeeding and once refused by a ToneLibraryException, checking the future's
// message, the toast and the "<operation> <id>" call the fake records.
TEST_F(ControllerTest, TheRunnerShowsEachOperationsMessageAndTheLibrarysRefusals)
{
    const QString id(64, QLatin1Char('7'));
    library->itemsNow = {abItem(QStringLiteral("7"), ToneFileKind::nam, QStringLiteral("Amp"))};
    // Two tags that differ only in case let the removal below show an exact-spelling compare.
    library->itemsNow[0].tags = {QStringLiteral("Quente"), QStringLiteral("quente"), QStringLiteral("limpo")};
    auto c = make();
    using Op = std::function<QFuture<ToneLibraryController::Message>(ToneLibraryController&)>;
    struct Case {
        const char* operation;
        Op run;
        std::optional<QString> toast;
    };
    const std::vector<Case> cases = {
        {"setFavorite", [&](auto& k) { return k.setFavorite(id, true); }, std::nullopt},
        {"setNotes", [&](auto& k) { return k.setNotes(id, QStringLiteral("n")); }, QStringLiteral("Notas salvas.")},
        {"setStyle", [&](auto& k) { return k.setStyle(id, QStringLiteral("MPB")); }, QStringLiteral("Estilo salvo.")},
        {"rename", [&](auto& k) { return k.rename(id, QStringLiteral("Novo")); }, QStringLiteral("Nome salvo.")},
        {"addToCollection", [&](auto& k) { return k.addToCollection(id, QStringLiteral("Palco")); }, std::nullopt},
        {"removeFromCollection", [&](auto& k) { return k.removeFromCollection(id, QStringLiteral("Palco")); }, std::nullopt},
        {"setTags", [&](auto& k) { return k.addTag(id, QStringLiteral("brilho")); }, std::nullopt},
        {"reanalyze", [&](auto& k) { return k.reanalyze(id); }, QStringLiteral("Análise refeita.")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.operation);
        c->clearToast();
        // A pending message is replaced, or cleared by an operation without one.
        ASSERT_TRUE(settle(c->setNotes(id, QStringLiteral("x"))));
        auto result = k.run(*c);
        ASSERT_TRUE(settle(result));
        EXPECT_EQ(result.result(), std::nullopt);
        EXPECT_EQ(c->toast(), k.toast);
        EXPECT_TRUE(library->calls.contains(QString::fromLatin1(k.operation) + QLatin1Char(' ') + id));

        // The refusal text becomes both the future's result and the toast.
        library->failures[QString::fromLatin1(k.operation)] =
            std::make_exception_ptr(ToneLibraryException(QStringLiteral("Item não encontrado.")));
        result = k.run(*c);
        ASSERT_TRUE(settle(result));
        EXPECT_EQ(result.result(), QStringLiteral("Item não encontrado."));
        EXPECT_EQ(c->toast(), QStringLiteral("Item não encontrado."));
        library->failures.clear();
    }
    // Tags: appended, and removed only where spelled exactly alike.
    ASSERT_TRUE(settle(c->addTag(id, QStringLiteral("brilho"))));
    // addTag appends to the item's list, keeping both case variants.
    EXPECT_EQ(library->lastTags, (QStringList{QStringLiteral("Quente"), QStringLiteral("quente"), QStringLiteral("limpo"),
                                              QStringLiteral("brilho")}));
    ASSERT_TRUE(settle(c->removeTag(id, QStringLiteral("quente"))));
    // The expectation starts from the item's three listed tags rather than from the list the
    // previous addTag sent, and drops only the exact spelling "quente".
    EXPECT_EQ(library->lastTags, (QStringList{QStringLiteral("Quente"), QStringLiteral("limpo")}));

    // Any other failure reaches the caller.
    library->failures[QStringLiteral("setNotes")] = std::make_exception_ptr(std::runtime_error("falha interna"));
    auto broken = c->setNotes(id, QStringLiteral("n"));
    ASSERT_TRUE(settle(broken));
    // A failure that is not a ToneLibraryException is not turned into a message; the future
    // carries it and waitForFinished rethrows it.
    EXPECT_THROW(broken.waitForFinished(), std::runtime_error);
    library->failures.clear();

    // Removing: the selection goes only when it was the removed item.
    c->select(QStringLiteral("outro"));
    // Removing an item that is not selected leaves "outro" selected.
    ASSERT_TRUE(settle(c->remove(id)));
    EXPECT_EQ(c->selectedId(), QStringLiteral("outro"));
    c->select(id);
    ASSERT_TRUE(settle(c->remove(id)));
    EXPECT_FALSE(c->selectedId().has_value());
    EXPECT_EQ(c->toast(), QStringLiteral("Removido da biblioteca. A cópia foi para a pasta \"removidos\"."));

    // After close every edit answers "Biblioteca fechada." and the toast stays.
    c->clearToast();
    ASSERT_TRUE(settle(c->setNotes(id, QStringLiteral("x"))));
    // After close, edits resolve at once with the closed message without touching the pending
    // toast, and the item list is empty.
    ASSERT_TRUE(settle(c->close()));
    EXPECT_TRUE(library->calls.contains(QStringLiteral("close")));
    auto closed = c->rename(id, QStringLiteral("Outro"));
    ASSERT_TRUE(settle(closed));
    EXPECT_EQ(closed.result(), QStringLiteral("Biblioteca fechada."));
    EXPECT_EQ(c->toast(), QStringLiteral("Notas salvas."));
    EXPECT_TRUE(c->allItems()->empty());
}

TEST_F(ControllerTest, ReanalysingAnItemTwiceRunsItOnceAndKeepsItBusyUntilTheFirstEnds)
{
    const QString id(64, QLatin1Char('7'));
    auto c = make();
    library->holding = {QStringLiteral("reanalyze")};
    // The fake holds the first run, which keeps the id in busyIds.
    const auto first = c->reanalyze(id);
    EXPECT_TRUE(c->busyIds().contains(id));
    // A request for a busy id resolves at once with no message and makes no library call, as the
    // call count of 1 shows.
    const auto second = c->reanalyze(id);
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(second.result(), std::nullopt);
    EXPECT_TRUE(c->busyIds().contains(id));
    EXPECT_EQ(library->calls.count(QStringLiteral("reanalyze ") + id), 1);
    library->release();
    ASSERT_TRUE(settle(first));
    EXPECT_FALSE(c->busyIds().contains(id));

    // A failure also leaves the busy set.
    library->holding.clear();
    // A refused reanalysis must still remove the id from busyIds and show its text as the toast.
    library->failures[QStringLiteral("reanalyze")] =
        std::make_exception_ptr(ToneLibraryException(QStringLiteral("A cópia guardada não foi encontrada. Importe o arquivo de novo.")));
    const auto failed = c->reanalyze(id);
    ASSERT_TRUE(settle(failed));
    EXPECT_FALSE(c->busyIds().contains(id));
    EXPECT_EQ(c->toast(), QStringLiteral("A cópia guardada não foi encontrada. Importe o arquivo de novo."));
}

TEST_F(ControllerTest, IntegrityCheckCountsWhatItFound)
{
    auto c = make();
    ASSERT_TRUE(settle(c->verifyIntegrity()));
    EXPECT_EQ(c->toast(), QStringLiteral("Todos os 0 arquivos conferidos: idênticos ao importado."));
    // The first number is the files checked and the other two are problem counts summed into the
    // message: 2 + 1 gives "3 arquivo(s)"; with {12, 0, 0} the all-identical text names 12.
    library->integrity = {5, 2, 1};
    ASSERT_TRUE(settle(c->verifyIntegrity()));
    EXPECT_EQ(c->toast(), QStringLiteral("3 arquivo(s) com problema. Veja os itens marcados."));
    library->integrity = {12, 0, 0};
    ASSERT_TRUE(settle(c->verifyIntegrity()));
    EXPECT_EQ(c->toast(), QStringLiteral("Todos os 12 arquivos conferidos: idênticos ao importado."));
    // The path goes unchanged to the reveal callback.
    settle(c->reveal(QStringLiteral("/lib/originais/x.wav")));
    EXPECT_EQ(revealed, QStringList{QStringLiteral("/lib/originais/x.wav")});
}

TEST_F(ControllerTest, OpeningReportsALibraryOpenElsewhereOrBrokenAndSurvivesAFailedReanalysis)
{
    {
        // ToneLibraryBusyException maps to the open-elsewhere text; loading ends and no library is
        // kept.
        opener = [] { return failedFuture<std::shared_ptr<ToneLibraryAccess>>(std::make_exception_ptr(ToneLibraryBusyException())); };
        auto c = make();
        EXPECT_FALSE(c->loading());
        EXPECT_EQ(c->library(), nullptr);
        EXPECT_EQ(c->openError(), QStringLiteral("A biblioteca de timbres já está aberta em outra janela da QUILLO."));
    }
    {
        // Any other exception puts its message inside the generic open error.
        opener = [] { return failedFuture<std::shared_ptr<ToneLibraryAccess>>(std::make_exception_ptr(std::runtime_error("disco cheio"))); };
        auto c = make();
        EXPECT_EQ(c->openError(), QStringLiteral("Não foi possível abrir a biblioteca (disco cheio)."));
    }
    opener = [this] { return finishedFuture(std::shared_ptr<ToneLibraryAccess>(library)); };
    {
        // A failing outdated re-analysis at open neither fails opening nor leaves a toast.
        library->failures[QStringLiteral("reanalyzeOutdated")] = std::make_exception_ptr(std::runtime_error("sonda travou"));
        auto c = make();
        EXPECT_NE(c->library(), nullptr);
        EXPECT_FALSE(c->openError().has_value());
        EXPECT_FALSE(c->toast().has_value());
        EXPECT_TRUE(library->calls.contains(QStringLiteral("reanalyzeOutdated perfil-1")));
        library->failures.clear();
    }
    {
        // With 4 items re-analysed at open, the count appears in the toast.
        library->outdated = 4;
        auto c = make();
        EXPECT_EQ(c->toast(), QStringLiteral("4 item(ns) analisado(s) de novo para a versão atual do motor."));
    }
}

TEST_F(ControllerTest, ASecondWindowOnTheSameRealLibraryIsToldItIsOpenElsewhere)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("biblioteca"));
    // A real library on a temporary root; analyze returns an empty analysis so no file is probed.
    const auto services = [] {
        ToneLibraryServices s;
        s.analyze = [](const QString&) { return ToneAnalysis{}; };
        return s;
    };
    opener = toneLibraryOpener(root, services);
    auto first = make();
    ASSERT_NE(first->library(), nullptr) << first->openError().value_or(QString()).toStdString();
    EXPECT_EQ(first->library()->rootPath(), root);
    // The first controller still holds the root, so the second gets the busy message instead of a
    // library.
    auto second = make();
    EXPECT_EQ(second->library(), nullptr);
    EXPECT_EQ(second->openError(), QStringLiteral("A biblioteca de timbres já está aberta em outra janela da QUILLO."));
    // Closing the first gives the lock back.
    ASSERT_TRUE(settle(first->close()));
    auto third = make();
    EXPECT_NE(third->library(), nullptr);
    settle(third->close());
}

TEST_F(ControllerTest, ComparisonForwardsItsChangesAndEndsWithTheRestoreMessage)
{
    const auto a = abItem(QStringLiteral("a"), ToneFileKind::nam, QStringLiteral("Amp A"), -20.0);
    auto b = abItem(QStringLiteral("b"), ToneFileKind::nam, QStringLiteral("Amp B"), -26.0);
    auto unverified = abItem(QStringLiteral("c"), ToneFileKind::nam, QStringLiteral("Amp C"));
    // Structure-only verification and a missing file each make an item unusable for A/B, as the
    // abUsable checks show.
    unverified.analysis.verification = ToneVerificationLevel::structure;
    auto missing = abItem(QStringLiteral("d"), ToneFileKind::nam, QStringLiteral("Amp D"));
    missing.fileStatus = ToneItemFileStatus::missing;
    const auto ir = abItem(QStringLiteral("e"), ToneFileKind::impulseResponse, QStringLiteral("Caixa"));
    library->itemsNow = {a, b, unverified, missing, ir};
    auto c = make();

    EXPECT_TRUE(ToneLibraryController::abUsable(a));
    EXPECT_FALSE(ToneLibraryController::abUsable(unverified));
    EXPECT_FALSE(ToneLibraryController::abUsable(missing));
    // Only b is offered as a partner for a: c and d fail abUsable, and neither a itself nor the
    // impulse-response item e is listed.
    const auto candidates = c->abCandidates(a);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].id, b.id);

    c->openCompare(a);
    ToneAbSession* session = c->compareSession();
    ASSERT_NE(session, nullptr);
    // While a comparison runs, opening another keeps the first session.
    c->openCompare(b);  // one at a time
    EXPECT_EQ(c->compareSession(), session);
    QSignalSpy spy(c.get(), &ToneLibraryController::changed);
    ASSERT_TRUE(settle(session->play(ToneAbSide::a)));
    EXPECT_GE(spy.count(), 2);  // busy, then playing
    EXPECT_EQ(engine->calls, QStringList{QStringLiteral("nam /lib/originais/ cab=0 trim=0")});

    ASSERT_TRUE(settle(c->closeCompare()));
    EXPECT_EQ(c->compareSession(), nullptr);
    // Closing restores the preset as the engine's last call and says so in the toast.
    EXPECT_EQ(engine->calls.last(), QStringLiteral("restore"));
    EXPECT_EQ(c->toast(), QStringLiteral("Comparação encerrada: o preset voltou como estava."));
}

TEST_F(ControllerTest, UseNowLoadsIntoTheLiveRigAndSaysWhetherItPlays)
{
    auto c = make();
    const auto nam = abItem(QStringLiteral("a"), ToneFileKind::nam, QStringLiteral("Amp A"));
    auto ir = abItem(QStringLiteral("e"), ToneFileKind::impulseResponse, QStringLiteral("Caixa"));
    ASSERT_TRUE(settle(c->useNamNow(nam)));
    // The NAM id reaches applyNam with a "lib:" prefix.
    EXPECT_EQ(applied.last(), QStringLiteral("nam lib:") + nam.id);
    EXPECT_EQ(c->toast(), QStringLiteral("Tocando agora no amplificador: Amp A. Para guardar: LIVE > Setup > Amplifier > "
                                         "MINHA BIBLIOTECA e salve o preset."));
    ASSERT_TRUE(settle(c->useIrNow(ir)));
    EXPECT_EQ(c->toast(), QStringLiteral("Tocando agora no gabinete: Caixa. Para guardar no preset, salve o preset no LIVE."));
    // With applyAnswer false the loads still resolve, but the toasts switch to failure texts that
    // differ for NAM and IR.
    applyAnswer = false;
    ASSERT_TRUE(settle(c->useNamNow(nam)));
    EXPECT_EQ(c->toast(), QStringLiteral("O motor não carregou este NAM. O amp anterior continua tocando."));
    ASSERT_TRUE(settle(c->useIrNow(ir)));
    EXPECT_EQ(c->toast(), QStringLiteral("O motor não carregou o IR. Abra o LIVE com a interface ligada e tente de novo."));

    // Without an engine copy nothing is loaded and nothing is said.
    c->clearToast();
    // Without a conversion there is no engine copy, so useIrNow returns without calling applyIr
    // and without a toast.
    ir.conversion.reset();
    const int loads = applied.size();
    ASSERT_TRUE(settle(c->useIrNow(ir)));
    EXPECT_EQ(applied.size(), loads);
    EXPECT_FALSE(c->toast().has_value());
}

TEST_F(ControllerTest, AfterDisposeNothingIsToldAndARunningComparisonStillGivesThePresetBack)
{
    const auto a = abItem(QStringLiteral("a"), ToneFileKind::impulseResponse, QStringLiteral("A"));
    const auto b = abItem(QStringLiteral("b"), ToneFileKind::impulseResponse, QStringLiteral("B"));
    library->itemsNow = {a, b};
    auto c = make();
    c->openCompare(a);
    ASSERT_TRUE(settle(c->compareSession()->play(ToneAbSide::a)));
    // The held edit can only finish after dispose, to show its completion signals nothing.
    library->holding = {QStringLiteral("setNotes")};
    const auto edit = c->setNotes(a.id, QStringLiteral("n"));
    // Created after the setup, so only signals sent after dispose would be counted.
    QSignalSpy spy(c.get(), &ToneLibraryController::changed);
    // dispose drops the library at once, yet the running comparison still restores the preset and
    // the library is closed, as checked below.
    c->dispose();
    EXPECT_EQ(c->library(), nullptr);
    library->release();
    settle(edit);
    drainEvents();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(engine->calls.last(), QStringLiteral("restore"));
    EXPECT_TRUE(library->calls.contains(QStringLiteral("close")));
    // Destroys the controller and drains events so any deferred work runs inside the test.
    c.reset();
    drainEvents();
}

}  // namespace

/*
 * Exercises the tone library's import path against a temporary folder. expandImportPaths turns the
 * chosen paths into files, preview analyses each file without writing anything, and commit copies
 * the previewed candidates into the library and reports one outcome per candidate. The fixture
 * wraps the real services so that it records the threads analysis ran on and counts index writes.
 * It also forwards every named step to a per-test hook, which can throw or set errno to simulate
 * crashes, full disks and interrupted commits. A second ToneLibraryStore on the same root reads
 * what actually landed on disk, so tests can compare memory with disk and reopen the library to
 * check recovery.
 */
#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_library/domain/tone_findings.h"
#include "features/tone_library/domain/tone_json.h"
#include "features/tone_library/infrastructure/tone_library_file_error.h"
#include "library_folder.h"
#include "nam_files.h"
#include "test_items.h"
#include "wav_bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace quillo::app {
namespace {

using test::readFile;
using test::writeFile;

// Turns an absent message into a visible placeholder, so a gtest failure shows which side had no
// message instead of comparing bare optionals.
QString message(const std::optional<QString>& text) { return text.value_or(QStringLiteral("<nenhum>")); }

// A distinct small impulse response for each seed.
QByteArray irBytes(int seed, int frames = 2000)
{
    // The decay parameter moves by 0.001 per seed, so each seed gives different samples and
    // therefore a different SHA-256 id. Seed 1 gives 0.3 + 0.001 = 0.301, which the same-sound
    // case below reuses with the same 2000 frames.
    auto x = test::decayingIr(static_cast<std::size_t>(frames), 0.3 + 0.001 * seed);
    // Encoded with the same channel count, rate and bit depth as the hand-built WAV in the
    // same-sound case, so only the extra chunk tells the two apart.
    return test::plainWav(x, 1, 48000, 16);
}

// Each test gets its own temporary tree, with the library root and the user's source files kept in
// separate folders so tests can check that sources are left untouched.
class ToneLibraryImportTest : public ::testing::Test {
protected:
    // Every path below lives inside this directory, which is removed with the fixture, so no
    // library state leaks between tests.
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("quillo_library"));
    // Holds the files a user would import; it stays outside the library root so its contents can
    // be compared after commits.
    QString source = dir.filePath(QStringLiteral("downloads"));
    ToneLibraryStore disk{root};  // never locked: inspects the state on disk
    // Receives each named step after counting; it is empty by default and is reset to {} after
    // fault-injecting commits, so later calls in the same test run normally.
    std::function<void(std::string_view)> faultHook;
    // Atomic so it can be bumped from whichever thread runs the save step and read from the test
    // thread.
    std::atomic<int> indexWrites{0};
    std::mutex threadsMutex;
    // Guarded by threadsMutex because the analyze wrapper may be entered from threads other than
    // the test's.
    QSet<QThread*> analysisThreads;

    ToneLibraryServices services()
    {
        // The real analysis (without a probe program) and the real converter.
        ToneLibraryServices s = toneLibraryServices(ToneIntelligence(std::nullopt));
        // Captures the real analyze by value before replacing it, so the wrapper can record the
        // current thread first and then delegate to the original.
        s.analyze = [this, analyze = s.analyze](const QString& path) {
            {
                std::lock_guard lock(threadsMutex);
                analysisThreads.insert(QThread::currentThread());
            }
            return analyze(path);
        };
        // Index writes are counted even when no test hook is set; the step is then passed on
        // unchanged so hooks can react to the same names.
        s.faultHook = [this](std::string_view step) {
            if (step == "saveIndex:tmpWritten") ++indexWrites;
            if (faultHook) faultHook(step);
        };
        return s;
    }
    // Builds fresh services on each call, so a reopened library still reports to this fixture's
    // counters and hook.
    std::unique_ptr<ToneLibrary> open() { return ToneLibrary::open(root, services()); }

    QString put(const QString& name, const QByteArray& bytes)
    {
        // Names may include subfolders such as lote/ or mix/deep/, which writeFile must create.
        const QString path = source + QLatin1Char('/') + name;
        writeFile(path, bytes);
        return path;
    }

    std::vector<ToneImportCandidate> preview(ToneLibrary& library, const QStringList& paths)
    {
        // Blocks on result(), so tests read candidates synchronously.
        return library.preview(paths).result();
    }
    std::vector<ToneImportOutcome> commit(ToneLibrary& library, const std::vector<ToneImportCandidate>& candidates,
                                          bool allowIncompatible = false)
    {
        return library.commit(candidates, allowIncompatible).result();
    }
    // Hidden files are counted too; a clean commit or a recovering open must leave this at zero.
    int stagingFiles() const { return static_cast<int>(QDir(disk.staging()).entryList(QDir::Files | QDir::Hidden).size()); }
};

TEST_F(ToneLibraryImportTest, ExpansionOfFilesAndFolders)
{
    // Creates 6000 empty files named ir0000 to ir5999 in one folder.
    for (int i = 0; i < 6000; ++i) writeFile(source + QStringLiteral("/many/ir%1.wav").arg(i, 4, 10, QLatin1Char('0')), {});
    // Expansion of a folder this large is expected to stop at exactly 5000 paths.
    EXPECT_EQ(expandImportPaths({source + QStringLiteral("/many")}).size(), 5000);

    put(QStringLiteral("other/readme.txt"), "leia");
    put(QStringLiteral("other/take.aiff"), "FORM");
    // A folder with only unsupported extensions expands to nothing. Naming such a file directly
    // still passes it through, so preview can reject it with a reason.
    EXPECT_TRUE(expandImportPaths({source + QStringLiteral("/other")}).isEmpty());
    EXPECT_EQ(expandImportPaths({source + QStringLiteral("/other/readme.txt")}),
              QStringList{source + QStringLiteral("/other/readme.txt")});

    // One file reached through two spellings; two files whose names differ only in case.
    const QString a = put(QStringLiteral("mix/a.wav"), "a");
    // Differs from a.wav only in case; both are expected in the result, so expansion does not fold
    // case.
    put(QStringLiteral("mix/A.wav"), "A");
    // Extension matching ignores case: .WAVE and .NaM are expected below, while d.flac is not.
    put(QStringLiteral("mix/deep/b.WAVE"), "b");
    put(QStringLiteral("mix/deep/c.NaM"), "c");
    put(QStringLiteral("mix/deep/d.flac"), "d");
    // An empty folder that exists only so that the sub/../a.wav spelling resolves.
    QDir().mkpath(source + QStringLiteral("/mix/sub"));
    // The link points back at mix, so a walk that followed it would revisit the same files without
    // end.
    ASSERT_TRUE(QFile::link(source + QStringLiteral("/mix"), source + QStringLiteral("/mix/deep/loop")));  // a folder loop
    // Two spellings of a.wav come first, followed by the folder that contains it.
    const QStringList found = expandImportPaths({source + QStringLiteral("/mix/./a.wav"),
                                                 source + QStringLiteral("/mix/sub/../a.wav"), source + QStringLiteral("/mix")});
    // a.wav appears once, in its clean form and first; the loop adds nothing and d.flac is
    // dropped.
    EXPECT_EQ(found, (QStringList{a, source + QStringLiteral("/mix/A.wav"), source + QStringLiteral("/mix/deep/b.WAVE"),
                                  source + QStringLiteral("/mix/deep/c.NaM")}));
}

TEST_F(ToneLibraryImportTest, PreviewMarksAndCommitOutcomes)
{
    auto library = open();
    // Already in the library.
    const QString kept = put(QStringLiteral("kept.wav"), irBytes(1));
    // Seeds the library with irBytes(1) so later candidates can be duplicates or same-sound
    // matches of it.
    ASSERT_EQ(commit(*library, preview(*library, {kept})).at(0).status, ToneImportStatus::imported);
    // Item ids are the SHA-256 hex of the file bytes, which is how every expected id here is
    // computed.
    const QString keptId = test::sha256Hex(irBytes(1));

    const QString again = put(QStringLiteral("again/kept copy.wav"), irBytes(1));
    const QString fresh = put(QStringLiteral("fresh.wav"), irBytes(2));
    // twin has the same bytes as fresh and neither is in the library. The expectations mark only
    // the later one as a duplicate of freshId, so preview also compares files within the batch.
    const QString twin = put(QStringLiteral("twin.wav"), irBytes(2));
    // The same samples as kept.wav in other bytes: an extra chunk before the data.
    const auto samples = test::decayingIr(2000, 0.301);
    // The extra LIST chunk changes the bytes and so the id, so this is not a duplicate. Preview
    // instead sets sameSoundAs to keptId and does not block it.
    const QString sameSound = put(QStringLiteral("same sound.wav"), test::WavBytes()
                                                                        .fmt(1, 1, 48000, 16)
                                                                        .chunk("LIST", "xyz")
                                                                        .data(test::pcmBytes(samples, 16))
                                                                        .bytes());
    // Never written, to exercise the unreadable-file refusal.
    const QString missing = source + QStringLiteral("/nao existe.wav");
    const QString text = put(QStringLiteral("notas.txt"), "só texto");
    // Leading and trailing spaces test that the display name is trimmed while the original file
    // name keeps them.
    const QString model = put(QStringLiteral(" Amp Limpo .nam"), test::namBytes(test::namLstm(1, 3)));

    std::vector<std::pair<int, int>> progress;
    const auto candidates =
        library->preview({again, fresh, twin, sameSound, missing, text, model}, [&](int done, int total) {
            progress.emplace_back(done, total);
        }).result();
    ASSERT_EQ(candidates.size(), 7u);
    EXPECT_EQ(progress.size(), 7u);
    EXPECT_EQ(progress.back(), std::make_pair(7, 7));

    struct Expect {
        std::optional<QString> duplicateOf, sameSoundAs, block;
    };
    const QString freshId = test::sha256Hex(irBytes(2));
    // One row per path, in input order, since candidates keep the order they were given.
    const Expect expected[] = {
        {keptId, {}, QStringLiteral("Já está na biblioteca.")},
        {{}, {}, {}},
        {freshId, {}, QStringLiteral("Já está na biblioteca.")},
        {{}, keptId, {}},
        {{}, {}, QStringLiteral("O arquivo não pôde ser lido.")},
        {{}, {}, QStringLiteral("Não é um NAM nem um IR.")},
        {{}, {}, {}},
    };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        SCOPED_TRACE(candidates[i].sourcePath.toStdString());
        EXPECT_EQ(candidates[i].duplicateOf, expected[i].duplicateOf);
        EXPECT_EQ(candidates[i].sameSoundAs, expected[i].sameSoundAs);
        EXPECT_EQ(message(candidates[i].blockReason()), message(expected[i].block));
        // No item has a missing stored file, so no candidate is restorable.
        EXPECT_FALSE(candidates[i].restorable);
    }
    // Besides its block message, the missing file's analysis carries a machine-readable finding
    // code.
    EXPECT_EQ(candidates[4].analysis.findings.at(0).code, QStringLiteral("file_not_found"));
    // Nothing was written by the preview.
    EXPECT_EQ(QDir(disk.originals()).entryList(QDir::Files).size(), 2);

    progress.clear();
    // Commits the previewed candidates without re-running preview, refusing incompatible files.
    const auto outcomes = library->commit(candidates, false, [&](int done, int total) { progress.emplace_back(done, total); }).result();
    struct Outcome {
        ToneImportStatus status;
        const char* message;
    };
    // Duplicates still report an id, the existing item's, while rejected files report none, as the
    // loop below checks.
    const Outcome wanted[] = {
        {ToneImportStatus::duplicate, "Já estava na biblioteca."},
        {ToneImportStatus::imported, "Adicionado."},
        {ToneImportStatus::duplicate, "Já estava na biblioteca."},
        {ToneImportStatus::imported, "Adicionado. Atenção: parece ter o mesmo som de outro item da biblioteca."},
        {ToneImportStatus::rejected, "O arquivo não pôde ser lido."},
        {ToneImportStatus::rejected, "Não é um NAM nem um IR."},
        {ToneImportStatus::imported, "Adicionado."},
    };
    ASSERT_EQ(outcomes.size(), 7u);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(i);
        // Compared through the status text so that failures print readable names.
        EXPECT_EQ(toneImportStatusText(outcomes[i].status), toneImportStatusText(wanted[i].status));
        EXPECT_EQ(outcomes[i].message, QString::fromUtf8(wanted[i].message));
        EXPECT_EQ(outcomes[i].sourcePath, candidates[i].sourcePath);
        EXPECT_EQ(outcomes[i].id.has_value(), wanted[i].status == ToneImportStatus::imported ||
                                                  wanted[i].status == ToneImportStatus::duplicate);
    }
    EXPECT_EQ(progress.back(), std::make_pair(7, 7));

    // The new items as a guitarist sees them, and the files behind them.
    const auto amp = library->itemById(*outcomes[6].id);
    ASSERT_TRUE(amp);
    // The display name drops the extension and the surrounding spaces, while the stored name is
    // the id plus the extension.
    EXPECT_EQ(amp->displayName, QStringLiteral("Amp Limpo"));
    EXPECT_EQ(amp->originalFileName, QStringLiteral(" Amp Limpo .nam"));
    EXPECT_EQ(amp->storedFileName, amp->id + QStringLiteral(".nam"));
    // A NAM model gets no conversion; an IR does, as the fresh item shows next.
    EXPECT_FALSE(amp->conversion);
    EXPECT_EQ(readFile(disk.storedFile(amp->storedFileName)), readFile(model));
    const auto ir = library->itemById(freshId);
    ASSERT_TRUE(ir && ir->conversion);
    EXPECT_TRUE(QFileInfo::exists(disk.convertedFile(ir->conversion->fileName)));
    EXPECT_EQ(ir->sizeBytes, irBytes(2).size());
    const auto sidecar = disk.readSidecar(freshId);
    ASSERT_TRUE(sidecar);
    // The sidecar holds exactly these five fields, with importedAt in the same text form as
    // formatToneTime produces.
    EXPECT_EQ(sidecar->dump(), ToneJson({{"id", freshId.toStdString()},
                                         {"storedFileName", (freshId + QStringLiteral(".wav")).toStdString()},
                                         {"originalFileName", "fresh.wav"},
                                         {"sourcePath", fresh.toStdString()},
                                         {"importedAt", formatToneTime(ir->importedAt)}})
                                   .dump());
    EXPECT_EQ(stagingFiles(), 0);
    // On disk, as the next open reads it.
    const auto saved = disk.loadIndex();
    // kept, fresh, same sound and the model make four items; duplicates and refusals add none.
    EXPECT_EQ(saved.items.size(), 4u);

    // No analysis ran on this thread.
    EXPECT_FALSE(analysisThreads.contains(QThread::currentThread()));
}

TEST_F(ToneLibraryImportTest, ACopyWhoseStoredFileWentMissingIsRestoredWithItsNameAndTags)
{
    const QByteArray bytes = irBytes(7);
    const QString id = test::sha256Hex(bytes);
    ToneLibraryItem item = test::plainItem(id, ToneFileKind::impulseResponse, QStringLiteral("Meu 4x12"));
    item.storedFileName = id + QStringLiteral(".wav");
    item.sizeBytes = bytes.size();
    item.tags = {QStringLiteral("Rock")};
    item.favorite = true;
    // Writes an index with one item whose stored file was never created, so the library opens with
    // it missing.
    disk.openAndLock();
    disk.saveIndex({item});
    disk.close();

    auto library = open();
    EXPECT_EQ(library->openReport().missing, 1);
    const QString path = put(QStringLiteral("achado.wav"), bytes);
    const auto candidates = preview(*library, {path});
    ASSERT_EQ(candidates.size(), 1u);
    // The bytes match the missing item, so preview marks a duplicate that is restorable and not
    // blocked.
    EXPECT_TRUE(candidates[0].restorable);
    EXPECT_EQ(candidates[0].duplicateOf, id);
    EXPECT_FALSE(candidates[0].blockReason());
    const auto outcome = commit(*library, candidates).at(0);
    EXPECT_EQ(outcome.message, QStringLiteral("Cópia restaurada (nome, tags e favoritos mantidos)."));
    const auto restored = library->itemById(id);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->displayName, QStringLiteral("Meu 4x12"));
    EXPECT_EQ(restored->tags, QStringList{QStringLiteral("Rock")});
    EXPECT_TRUE(restored->favorite);
    // The stored analysis and metadata are kept; only the file, its ok status and its conversion
    // are restored.
    EXPECT_EQ(restored->analysis, item.analysis);
    EXPECT_EQ(restored->fileStatus, ToneItemFileStatus::ok);
    EXPECT_TRUE(restored->conversion);
    EXPECT_EQ(readFile(disk.storedFile(item.storedFileName)), bytes);
}

TEST_F(ToneLibraryImportTest, IncompatibleFilesNeedConsent)
{
    auto library = open();
    test::NamJson j = test::namLstm(1, 3);
    // A sample rate the engine does not run, which analysis reports as nam_rate_mismatch.
    j["sample_rate"] = 24000;
    const QString path = put(QStringLiteral("lento.nam"), test::namBytes(j));
    const auto candidates = preview(*library, {path});
    EXPECT_EQ(message(candidates.at(0).blockReason()), QStringLiteral("Incompatível com o motor atual."));
    // Without consent, commit rejects with a fixed prefix followed by the first blocking finding's
    // message.
    const auto refused = commit(*library, candidates).at(0);
    EXPECT_EQ(refused.status, ToneImportStatus::rejected);
    const auto& findings = candidates.at(0).analysis.findings;
    const ToneFinding* blocking = tone_findings::firstBlocking(findings);
    ASSERT_TRUE(blocking);
    EXPECT_EQ(blocking->code, QStringLiteral("nam_rate_mismatch"));
    EXPECT_EQ(refused.message, QStringLiteral("Incompatível com o motor atual (não foi adicionado). ") + blocking->message);
    EXPECT_TRUE(library->items()->empty());
    // The same candidates with allowIncompatible set are imported and keep their incompatible
    // verdict.
    const auto taken = commit(*library, candidates, true).at(0);
    EXPECT_EQ(taken.status, ToneImportStatus::imported);
    EXPECT_EQ(library->itemById(*taken.id)->analysis.compatibility(), ToneCompatibility::incompatible);
}

// Each damaged file is refused with its reason in the import list; a file
// whose sizes a recorder left unfilled is complete and comes in.
TEST_F(ToneLibraryImportTest, RefusalsOfDamagedFilesSayWhy)
{
    auto library = open();
    const auto ir = test::decayingIr(4000);
    const std::string pcm = test::pcmBytes(ir, 16);
    // cut.wav declares 8000 data bytes but holds 4000, adpcm.wav uses format code 2, and "no fmt"
    // has no format chunk. streamed.wav declares 0xFFFFFFFF as its data size and is expected to
    // import.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* outcome;  // empty: imported
    } cases[] = {
        {"cut.wav", test::WavBytes().fmt(1, 1, 48000, 16).data(pcm.substr(0, 4000), 8000).bytes(),
         "Incompatível com o motor atual (não foi adicionado). O arquivo está incompleto: declara 8000 bytes de áudio e "
         "tem 4000."},
        {"silent.wav", test::plainWav(std::vector<double>(4000, 0.0), 1, 48000, 16),
         "Incompatível com o motor atual (não foi adicionado). O arquivo está em silêncio. Não é um IR utilizável."},
        {"adpcm.wav", test::WavBytes().fmt(2, 1, 48000, 4, 1).data("abcd").bytes(),
         "Incompatível com o motor atual (não foi adicionado). Este WAV usa formato de áudio código 2 (comprimido ou "
         "especial), que não é lido."},
        {"no fmt.wav", test::WavBytes().data(pcm).bytes(),
         "Incompatível com o motor atual (não foi adicionado). O WAV não tem as partes obrigatórias (formato e "
         "áudio)."},
        {"streamed.wav", test::WavBytes().fmt(1, 1, 48000, 16).data(pcm, 0xFFFFFFFF).bytes(), ""},
    };
    QStringList paths;
    for (const auto& c : cases) paths << put(QString::fromUtf8(c.name), c.bytes);
    const auto outcomes = commit(*library, preview(*library, paths));
    ASSERT_EQ(outcomes.size(), std::size(cases));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // An empty outcome text marks the one case expected to import.
        const bool refused = *cases[i].outcome != '\0';
        EXPECT_EQ(toneImportStatusText(outcomes[i].status),
                  toneImportStatusText(refused ? ToneImportStatus::rejected : ToneImportStatus::imported));
        if (refused) {
            EXPECT_EQ(outcomes[i].message, QString::fromUtf8(cases[i].outcome));
        }
    }
    const auto streamed = library->itemById(*outcomes.back().id);
    ASSERT_TRUE(streamed && streamed->conversion);
    EXPECT_EQ(streamed->analysis.compatibility(), ToneCompatibility::compatible);
    // 8000 bytes of 16-bit mono PCM give 4000 frames, so the length comes from the data actually
    // present, not from the declared size.
    EXPECT_EQ(streamed->conversion->frames, 4000);
}

TEST_F(ToneLibraryImportTest, FilesThatChangeOrVanishOrCannotBeWrittenFailAloneAndLeaveNoHalfFile)
{
    auto library = open();
    const QString edited = put(QStringLiteral("edited.wav"), irBytes(11));
    const QString vanished = put(QStringLiteral("vanished.wav"), irBytes(12));
    const QString noSpace = put(QStringLiteral("nospace.wav"), irBytes(13));
    const QString fine = put(QStringLiteral("fine.wav"), irBytes(14));
    // All four are previewed first, then the sources are altered, so commit sees files that differ
    // from what was analysed.
    const auto candidates = preview(*library, {edited, vanished, noSpace, fine});
    // New bytes no longer hash to the candidate's id, so commit reports the file as changed.
    writeFile(edited, irBytes(99));
    QFile::remove(vanished);
    // The third file's move into originais/ hits a full disk; its sidecar, written before, goes through.
    int done = 0, renamesInThird = 0;
    faultHook = [&](std::string_view step) {
        if (step == "import:done") ++done;
        // The third import starts after two "import:done" steps. Its first rename, the sidecar's,
        // goes through and the second rename throws.
        if (done == 2 && step == "replace:rename" && ++renamesInThird > 1) {
            // errno is set before throwing so the outcome message can carry the system's error
            // text.
            errno = ENOSPC;
            throw ToneLibraryFileError("rename: no space");
        }
    };
    const auto outcomes = commit(*library, candidates);
    faultHook = {};
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].status, ToneImportStatus::failed);
    EXPECT_EQ(outcomes[0].message, QStringLiteral("O arquivo mudou depois da análise. Analise de novo antes de adicionar."));
    // The vanished file fails with the system's not-found text, and the user is told the original
    // is unchanged.
    EXPECT_EQ(outcomes[1].status, ToneImportStatus::failed);
    EXPECT_EQ(outcomes[1].message,
              QStringLiteral("Não foi possível copiar (No such file or directory). O arquivo original não foi alterado."));
    EXPECT_EQ(outcomes[2].status, ToneImportStatus::failed);
    EXPECT_EQ(outcomes[2].message,
              QStringLiteral("Não foi possível copiar (No space left on device). O arquivo original não foi alterado."));
    EXPECT_EQ(outcomes[3].status, ToneImportStatus::imported);
    // Failed copies leave nothing behind in staging.
    EXPECT_EQ(stagingFiles(), 0);
    // Under final names: only the file that went through, and the sidecar written before the failed move.
    const QString noSpaceId = test::sha256Hex(irBytes(13));
    EXPECT_FALSE(QFileInfo::exists(disk.storedFile(noSpaceId + QStringLiteral(".wav"))));
    EXPECT_FALSE(QFileInfo::exists(disk.storedFile(test::sha256Hex(irBytes(11)) + QStringLiteral(".wav"))));
    // Only fine.wav became an item.
    EXPECT_EQ(library->items()->size(), 1u);
    EXPECT_EQ(readFile(edited), irBytes(99));  // the user's files as they were

    // The orphan sidecar never becomes an item.
    library.reset();
    // On reopen, the nospace sidecar is not rebuilt into an item, because its stored file never
    // arrived.
    library = open();
    EXPECT_EQ(library->openReport().rebuilt, 0);
    EXPECT_EQ(library->items()->size(), 1u);
}

TEST_F(ToneLibraryImportTest, SixtyImportsWriteTheIndexThreeTimes)
{
    auto library = open();
    QStringList paths;
    // 400 frames keep the sixty files small; seeds 100 to 159 give sixty distinct ids.
    for (int i = 0; i < 60; ++i) paths << put(QStringLiteral("lote/ir%1.wav").arg(i, 2, 10, QLatin1Char('0')), irBytes(100 + i, 400));
    // Previewing the folder, not the list, also runs expansion over it.
    const auto candidates = preview(*library, {source + QStringLiteral("/lote")});
    ASSERT_EQ(candidates.size(), 60u);
    indexWrites = 0;
    int savedAfter25 = -1;
    int imported = 0;
    faultHook = [&](std::string_view step) {
        if (step == "import:done") ++imported;
        if (step == "saveIndex:tmpWritten" && savedAfter25 < 0) savedAfter25 = imported;
    };
    const auto outcomes = commit(*library, candidates);
    // Sixty imports cause three index writes, the first during the 25th import, so the index is
    // not saved after every import.
    EXPECT_EQ(indexWrites, 3);
    EXPECT_EQ(savedAfter25, 24);  // during the 25th import, before its "done"
    EXPECT_EQ(disk.loadIndex().items.size(), 60u);
    for (const auto& o : outcomes) EXPECT_EQ(o.status, ToneImportStatus::imported) << o.message.toStdString();
}

TEST_F(ToneLibraryImportTest, ACommitStoppedAfter27Of30IsRecoveredAtTheNextOpen)
{
    auto library = open();
    // Appending i spaces makes every file's bytes, and so its id, unique even where the model
    // parameters repeat.
    for (int i = 0; i < 30; ++i) put(QStringLiteral("lote/m%1.nam").arg(i, 2, 10, QLatin1Char('0')), test::namBytes(test::namLstm(1, 1 + i % 3, 0, i < 10 ? "0.5.2" : "0.5.4")).append(QByteArray(i, ' ')));
    const auto candidates = preview(*library, {source + QStringLiteral("/lote")});
    ASSERT_EQ(candidates.size(), 30u);
    int done = 0;
    faultHook = [&](std::string_view step) {
        // Throws as the 27th import reports done, simulating a crash mid-batch.
        if (step == "import:done" && ++done == 27) throw std::runtime_error("queda de energia");
    };
    EXPECT_THROW(commit(*library, candidates), std::exception);
    faultHook = {};
    EXPECT_EQ(library->items()->size(), 27u);  // in memory
    // The disk index was last saved at 25, so two items exist only in memory.
    EXPECT_EQ(disk.loadIndex().items.size(), 25u);
    library.reset();

    library = open();
    // The next open rebuilds exactly those two from what they left on disk and saves them into the
    // index.
    EXPECT_EQ(library->openReport().rebuilt, 2);
    EXPECT_EQ(library->items()->size(), 27u);
    EXPECT_EQ(disk.loadIndex().items.size(), 27u);
}

TEST_F(ToneLibraryImportTest, AnImportCutShortLeavesOnlyStagingAndSidecarsThatTheNextOpenSortsOut)
{
    auto library = open();
    const QString path = put(QStringLiteral("cut.wav"), irBytes(21));
    const auto candidates = preview(*library, {path});
    // Cut after the sidecar, before the move (F8).
    faultHook = [](std::string_view step) {
        // Stops the commit right after the sidecar is written, so no stored file exists under its
        // final name.
        if (step == "import:sidecarWritten") throw std::runtime_error("processo morto");
    };
    EXPECT_THROW(commit(*library, candidates), std::exception);
    faultHook = {};
    library.reset();
    // And a copy cut short in staging (F7).
    writeFile(disk.staging() + QStringLiteral("/") + QString(64, QLatin1Char('b')) + QStringLiteral(".1766000000000000.part"), "meio");

    library = open();
    // Both staging files are removed, the killed commit's and the planted one, and the orphan
    // sidecar is not rebuilt.
    EXPECT_EQ(library->openReport().stagingCleaned, 2);
    EXPECT_EQ(library->openReport().rebuilt, 0);
    EXPECT_TRUE(library->items()->empty());
    // After recovery, re-importing the same file succeeds, so the leftover sidecar does not block
    // it.
    EXPECT_EQ(stagingFiles(), 0);
    // The same file imports normally afterwards.
    EXPECT_EQ(commit(*library, preview(*library, {path})).at(0).status, ToneImportStatus::imported);
}

}  // namespace
}  // namespace quillo::app

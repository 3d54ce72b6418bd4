/*
 * Exercises ToneLibrary's service side: opening and recovering an index (from a backup, from
 * sidecars, around damaged or duplicate entries, after an interrupted import), file-status checks,
 * remaking engine copies, re-analysis, the serial queue and close, reads from another thread, and
 * a child process killed at random while it re-analyses. The fixture builds the state on disk with
 * a store that never locks: originals named by the SHA-256 of their bytes, sidecars, engine copies
 * and an index written with encodeToneIndex. It then opens the library with a fake analyzer, a
 * fake converter and a clock the test can move. The counters on the fakes let each test check how
 * much work the library really did, so helpers that call the converter reset its count afterwards.
 */
#include "features/tone_library/application/tone_library.h"
#include "features/tone_library/infrastructure/tone_library_file_error.h"
#include "library_folder.h"
#include "test_items.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace quillo::app {
namespace {

using test::readFile;
using test::writeFile;

// The engine profile id the fake analyzer reports; storeFile stamps it on each item, so freshly
// stored items count as current for that profile.
constexpr const char* kProfile = "motor-2026-10-19+conversao-e6";

// A fast stand-in for the real analysis: the kind from the extension, the
// current profile, and a count of calls; it can be told to fail or to wait.
struct FakeAnalyzer {
    std::atomic<int> calls{0};
    int failOnCall = 0;            // 1-based; 0 never
    std::atomic<int> delayMs{0};
    QString profile = QString::fromLatin1(kProfile);

    ToneAnalysis operator()(const QString& path)
    {
        // The call is counted before the delay and before the failure check, so failOnCall counts
        // every attempt, failed ones included.
        const int call = ++calls;
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
        if (call == failOnCall) throw std::runtime_error("análise falhou");
        ToneAnalysis a;
        // Only a ".wav" ending makes an impulse response; anything else is reported as a model.
        a.kind = path.endsWith(QStringLiteral(".wav")) ? ToneFileKind::impulseResponse : ToneFileKind::nam;
        a.fileName = QFileInfo(path).fileName();
        a.sizeBytes = QFileInfo(path).size();
        a.verification = ToneVerificationLevel::structure;
        a.engineProfileId = profile;
        return a;
    }
};

// A stand-in for the converter: an engine copy of 44 + 4 n bytes written the
// way the real one writes (staging, then replace), or none, or a disk error.
struct FakeConverter {
    enum class Mode { copy, none, diskError } mode = Mode::copy;
    std::atomic<int> calls{0};
    std::int64_t frames = 100;

    std::optional<ToneIrConversion> operator()(const ToneLibraryStore& store, const QString& id)
    {
        ++calls;
        if (mode == Mode::none) return std::nullopt;
        if (mode == Mode::diskError) throw ToneLibraryFileError("disco cheio");
        // With the default of 100 frames the copy is 444 bytes; the tests rely on that length when
        // they change a copy without changing its size.
        const QByteArray bytes(44 + 4 * frames, 'c');
        // Written to staging first and then moved over the target, so the engine copy is never
        // left half-written in the converted folder.
        const QString part = store.staging() + QLatin1Char('/') + id + QStringLiteral(".convertido.part");
        writeFile(part, bytes);
        store.replace(part, store.convertedFile(id + QStringLiteral(".wav")));
        ToneIrConversion c;
        c.fileName = id + QStringLiteral(".wav");
        c.sha256 = test::sha256Hex(bytes);
        c.frames = frames;
        c.sourceSampleRate = 48000;
        // The version the library expects now; the tests treat any other value as outdated and
        // expect "ir-converter-1" after a remake.
        c.converterVersion = QString::fromLatin1(kIrConverterVersion);
        return c;
    }
};

class ToneLibraryServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("quillo_library"));
    ToneLibraryStore disk{root};  // never locked: builds and inspects the state on disk
    FakeAnalyzer analyzer;
    FakeConverter converter;
    ToneTime clockNow = test::at("2026-10-19T12:00:00Z");

    ToneLibraryServices services()
    {
        // In order: analysis, conversion and clock, each forwarding to the fixture so a test can
        // change them after opening; the last service is left empty.
        return {[this](const QString& p) { return analyzer(p); },
                [this](const ToneLibraryStore& s, const QString& id) { return converter(s, id); },
                [this] { return clockNow; },
                {}};
    }

    std::unique_ptr<ToneLibrary> open() { return ToneLibrary::open(root, services()); }

    // A stored original with its sidecar, as the import leaves them; the item
    // the index would hold for it.
    ToneLibraryItem storeFile(const QByteArray& bytes, const char* extension, const QString& originalName,
                              bool sidecar = true)
    {
        // The id must be the content hash, because opening only accepts a sidecar whose stored
        // file hashes to its id.
        const QString id = test::sha256Hex(bytes);
        const QString stored = id + QLatin1Char('.') + QLatin1String(extension);
        writeFile(disk.storedFile(stored), bytes);
        if (sidecar) {
            ToneJson s = ToneJson::object();
            s["id"] = toUtf8(id);
            s["storedFileName"] = toUtf8(stored);
            s["originalFileName"] = toUtf8(originalName);
            s["sourcePath"] = toUtf8(QStringLiteral("/música/") + originalName);
            // A rebuild restores this import time instead of using the clock.
            s["importedAt"] = "2025-01-02T03:04:05.000Z";
            writeFile(disk.sidecarFile(id), QByteArray::fromStdString(s.dump()));
        }
        const ToneFileKind kind = QLatin1String(extension) == QLatin1String("wav") ? ToneFileKind::impulseResponse
                                                                                   : ToneFileKind::nam;
        // The expected name is the original file name without its extension; the library falls
        // back to part of the id when that comes out blank.
        ToneLibraryItem item = test::plainItem(id, kind, QFileInfo(originalName).completeBaseName());
        item.storedFileName = stored;
        item.sizeBytes = bytes.size();
        item.analysis.sizeBytes = bytes.size();
        item.analysis.engineProfileId = QString::fromLatin1(kProfile);
        return item;
    }

    // n stored models with sidecars, "M0.nam" ...
    std::vector<ToneLibraryItem> storeModels(int n)
    {
        std::vector<ToneLibraryItem> items;
        for (int i = 0; i < n; ++i)
            items.push_back(storeFile(QByteArray("modelo ") + QByteArray::number(i), "nam", QStringLiteral("M%1.nam").arg(i)));
        return items;
    }

    void writeIndex(const std::vector<ToneLibraryItem>& items, const QString& file = {})
    {
        // Always stamped with the same savedAt, so two index files can be compared byte for byte.
        const std::string text = encodeToneIndex(items, test::goldenSavedAt());
        writeFile(file.isEmpty() ? disk.indexFile() : file, QByteArray::fromStdString(text));
    }

    // An impulse-response item with a valid engine copy already on disk.
    ToneLibraryItem convertedIr(const QByteArray& bytes, const QString& name)
    {
        ToneLibraryItem item = storeFile(bytes, "wav", name);
        // The fake converter writes into staging and then into the converted folder, so both must
        // exist before the library creates them.
        QDir().mkpath(disk.staging());
        QDir().mkpath(disk.converted());
        item.conversion = converter(disk, item.id);
        // The count starts at zero again, so tests count only the conversions the library
        // performs.
        converter.calls = 0;
        return item;
    }
};

QStringList namesOf(const std::vector<ToneLibraryItem>& items)
{
    QStringList out;
    for (const auto& i : items) out << i.displayName;
    return out;
}

TEST_F(ToneLibraryServiceTest, OpeningAnEmptyRootCreatesTheFoldersAndWritesNoIndex)
{
    auto library = open();
    EXPECT_TRUE(QFileInfo(disk.originals()).isDir());
    // Opening takes the lock at once, even though no index is written until there is something to
    // save.
    EXPECT_TRUE(QFileInfo::exists(disk.lockFile()));
    EXPECT_FALSE(QFileInfo::exists(disk.indexFile()));
    const ToneLibraryOpenReport& r = library->openReport();
    EXPECT_EQ(r.source, ToneIndexSource::none);
    EXPECT_EQ(r.stagingCleaned + r.rebuilt + r.missing + r.skipped, 0);
    EXPECT_FALSE(r.hasNews());
    EXPECT_EQ(library->rootPath(), root);
    // A second open while the first is still open is refused as busy.
    EXPECT_THROW(open(), ToneLibraryBusyException);
    library->close().waitForFinished();
    // Once close has finished, the lock is free again.
    EXPECT_NO_THROW(open());
}

// A damaged main with a good backup: the backup's items, written back as main at once.
TEST_F(ToneLibraryServiceTest, DamagedIndexIsRestoredFromTheBackupAndSavedAtOnce)
{
    const auto a = storeFile("amp a", "nam", QStringLiteral("A.nam"));
    const auto b = storeFile("amp b", "nam", QStringLiteral("B.nam"));
    writeIndex({a, b}, disk.backupFile());
    // A truncated index that does not parse.
    writeFile(disk.indexFile(), "{\"format\":\"quillo-tone-library\",\"items\":[");
    auto library = open();
    EXPECT_EQ(library->openReport().source, ToneIndexSource::backup);
    EXPECT_EQ(library->openReport().recoveryText(),
              QStringLiteral("Ao abrir: o índice estava danificado e foi restaurado pela cópia anterior."));
    EXPECT_EQ(*library->items(), (std::vector<ToneLibraryItem>{a, b}));
    // The restored items are written back as the main index right away, so the next open reads
    // main.
    EXPECT_EQ(disk.loadIndex().source, ToneIndexSource::main);
    EXPECT_EQ(disk.loadIndex().items, (std::vector<ToneLibraryItem>{a, b}));
    // Restoring from the backup re-analyses nothing.
    EXPECT_EQ(analyzer.calls, 0);
}

// A damaged main and no backup: every sidecar whose stored file hashes to its id comes back.
TEST_F(ToneLibraryServiceTest, UnreadableIndexWithoutBackupIsRebuiltFromTheSidecars)
{
    const auto a = storeFile("amp de estúdio", "nam", QStringLiteral("Marshall Plexi.v2.nam"));
    // An empty original name and, on the next line, a name that is only spaces plus an extension:
    // both fall back to the first 12 characters of the id.
    const auto b = storeFile("RIFF caixa", "wav", QStringLiteral(""));
    const auto c = storeFile("RIFF outra", "wav", QStringLiteral("   .wav"));
    const auto tampered = storeFile("original", "nam", QStringLiteral("Mexido.nam"));
    // The length is the same but the bytes differ, so only the hash check can reject this item.
    writeFile(disk.storedFile(tampered.storedFileName), "0riginal");  // same length, other bytes
    storeFile("sem arquivo", "nam", QStringLiteral("Sumiu.nam"));
    // A sidecar whose original is gone is not rebuilt.
    QFile::remove(disk.storedFile(test::sha256Hex("sem arquivo") + QStringLiteral(".nam")));
    writeFile(disk.indexFile(), "lixo");

    auto library = open();
    const ToneLibraryOpenReport& r = library->openReport();
    EXPECT_EQ(r.source, ToneIndexSource::none);
    EXPECT_EQ(r.rebuilt, 3);
    ASSERT_EQ(library->items()->size(), 3u);
    const auto snapshot = library->items();
    for (const ToneLibraryItem& item : *snapshot) {
        EXPECT_FALSE(item.favorite);
        EXPECT_TRUE(item.tags.isEmpty());
        EXPECT_EQ(item.importedAt, test::at("2025-01-02T03:04:05Z"));
        // Rebuilt items take the clock's time as updatedAt, while keeping the import time from the
        // sidecar.
        EXPECT_EQ(item.updatedAt, clockNow);
        EXPECT_EQ(item.analyzerVersion, QStringLiteral("tone-analyzer-1"));
    }
    const auto byId = [&](const QString& id) { return library->itemById(id).value(); };
    EXPECT_EQ(byId(a.id).displayName, QStringLiteral("Marshall Plexi.v2"));
    EXPECT_EQ(byId(a.id).sourcePath, QStringLiteral("/música/Marshall Plexi.v2.nam"));
    EXPECT_EQ(byId(a.id).kind, ToneFileKind::nam);
    EXPECT_EQ(byId(b.id).displayName, b.id.left(12));
    EXPECT_EQ(byId(c.id).displayName, c.id.left(12));
    // A rebuilt impulse response gets its engine copy made.
    EXPECT_TRUE(byId(b.id).conversion);  // an impulse response gets its engine copy
    EXPECT_EQ(disk.loadIndex().items.size(), 3u);

    analyzer.calls = 0;
    library.reset();
    auto again = open();
    // The rebuilt index was saved, so a second open rebuilds and analyses nothing.
    EXPECT_EQ(again->openReport().rebuilt, 0);
    EXPECT_EQ(analyzer.calls, 0);
}

TEST_F(ToneLibraryServiceTest, DamagedEntriesAreSkippedAndRebuiltWhenTheirSidecarIsThere)
{
    const auto kept = storeFile("mantido", "nam", QStringLiteral("Mantido.nam"));
    const auto dropped = storeFile("perdido", "nam", QStringLiteral("Perdido.nam"));
    const std::string good = toneItemToJson(kept).dump();
    writeFile(disk.indexFile(),
              QByteArray::fromStdString(R"({"format":"quillo-tone-library","items":[42,[],)" + good + R"(,{"id":""}]})"));
    auto library = open();
    EXPECT_EQ(library->openReport().skipped, 3);
    EXPECT_EQ(library->openReport().rebuilt, 1);
    EXPECT_EQ(namesOf(*library->items()), (QStringList{QStringLiteral("Mantido"), QStringLiteral("Perdido")}));
    // Because something was rebuilt the index was saved, and the saved copy has no skipped entries
    // left.
    EXPECT_EQ(disk.loadIndex().skipped, 0);  // saved, since something was rebuilt
    (void)dropped;
}

TEST_F(ToneLibraryServiceTest, SkippedEntriesAloneDoNotRewriteTheIndex)
{
    const auto kept = storeFile("mantido", "nam", QStringLiteral("Mantido.nam"));
    const QByteArray index = QByteArray::fromStdString(
        R"({"format":"quillo-tone-library","items":[42,)" + toneItemToJson(kept).dump() + "]}");
    writeFile(disk.indexFile(), index);
    auto library = open();
    EXPECT_EQ(library->openReport().skipped, 1);
    // Skipped entries with nothing rebuilt leave the index file byte for byte as it was.
    EXPECT_EQ(readFile(disk.indexFile()), index);
}

TEST_F(ToneLibraryServiceTest, LaterDuplicateTakesTheEarlierPlace)
{
    const auto a = storeFile("a", "nam", QStringLiteral("A.nam"));
    const auto b = storeFile("b", "nam", QStringLiteral("B.nam"));
    const auto newer = a.copyWith({.displayName = QStringLiteral("A renomeado")});
    writeIndex({a, b, newer});
    auto library = open();
    // A repeated id keeps a single item: the later entry's data in the earlier entry's place.
    EXPECT_EQ(namesOf(*library->items()), (QStringList{QStringLiteral("A renomeado"), QStringLiteral("B")}));
}

// Crash after the file was stored, before the index was saved.
TEST_F(ToneLibraryServiceTest, ImportInterruptedBeforeTheIndexSaveIsRecovered)
{
    const auto old = convertedIr("RIFF velho", QStringLiteral("Velho.wav"));
    writeIndex({old});
    const auto lost = storeFile("RIFF novo", "wav", QStringLiteral("Caixa Nova.wav"));
    // A partial file left in staging by the interrupted import; opening must clean it up.
    writeFile(disk.staging() + QStringLiteral("/") + lost.id + QStringLiteral(".123.part"), "parcial");

    auto library = open();
    const ToneLibraryOpenReport& r = library->openReport();
    EXPECT_EQ(r.rebuilt, 1);
    EXPECT_EQ(r.stagingCleaned, 1);
    EXPECT_EQ(r.recoveryText(), QStringLiteral("Ao abrir: 1 item(ns) de uma importação interrompida foram recuperados; "
                                               "sobras de uma importação interrompida foram limpas."));
    const ToneLibraryItem item = library->itemById(lost.id).value();
    EXPECT_EQ(item.displayName, QStringLiteral("Caixa Nova"));
    EXPECT_EQ(item.importedAt, test::at("2025-01-02T03:04:05Z"));
    ASSERT_TRUE(item.conversion);
    EXPECT_TRUE(QFileInfo::exists(disk.convertedFile(item.conversion->fileName)));
    // Only the recovered item is analysed and converted; the old item's copy was valid, so it is
    // left alone.
    EXPECT_EQ(analyzer.calls, 1);
    EXPECT_EQ(converter.calls, 1);  // the old item's copy was valid
    EXPECT_EQ(disk.loadIndex().items.size(), 2u);
}

TEST_F(ToneLibraryServiceTest, SidecarWhoseStoredFileDoesNotHashToItsIdIsNotAnItem)
{
    const auto item = storeFile("conteúdo", "nam", QStringLiteral("X.nam"));
    writeFile(disk.storedFile(item.storedFileName), "adulterado");
    auto library = open();
    EXPECT_TRUE(library->items()->empty());
    EXPECT_EQ(library->openReport().rebuilt, 0);
    // A rejected sidecar and its file stay on disk; opening deletes nothing.
    EXPECT_TRUE(QFileInfo::exists(disk.storedFile(item.storedFileName)));  // nothing deleted
}

TEST_F(ToneLibraryServiceTest, MissingOriginalIsMarkedNeverDeletedAndCannotBeReanalysed)
{
    const auto gone = storeFile("amp", "nam", QStringLiteral("Amp.nam"));
    const auto here = storeFile("outro", "nam", QStringLiteral("Outro.nam"));
    // The user's favourite and tag must survive the original going missing.
    writeIndex({gone.copyWith({.favorite = true, .tags = QStringList{QStringLiteral("palco")}}), here});
    QFile::remove(disk.storedFile(gone.storedFileName));
    auto library = open();
    EXPECT_EQ(library->openReport().missing, 1);
    EXPECT_EQ(library->openReport().recoveryText(),
              QStringLiteral("Ao abrir: 1 cópia(s) não foram encontradas (itens marcados)."));
    const ToneLibraryItem item = library->itemById(gone.id).value();
    EXPECT_EQ(item.fileStatus, ToneItemFileStatus::missing);
    EXPECT_TRUE(item.favorite);
    try {
        library->reanalyze(gone.id).waitForFinished();
        // Reached only if reanalyze did not throw.
        FAIL() << "a missing original was reanalysed";
    } catch (const ToneLibraryException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("A cópia guardada não foi encontrada. Importe o arquivo de novo."));
    }
    // The missing item stays in the saved index and is only marked as missing.
    EXPECT_EQ(disk.loadIndex().items.size(), 2u);
}

TEST_F(ToneLibraryServiceTest, ChangedOriginalIsFoundByLengthAtOpenAndByContentOnIntegrityCheck)
{
    const auto sameLength = storeFile("abcdef", "nam", QStringLiteral("Igual.nam"));
    const auto longer = storeFile("123456", "nam", QStringLiteral("Maior.nam"));
    const auto fine = storeFile("intacto", "nam", QStringLiteral("Bom.nam"));
    const auto gone = storeFile("sumido", "nam", QStringLiteral("Sumido.nam"));
    writeIndex({sameLength, longer, fine, gone});
    // Same length, one byte changed: opening, which checks only the length, still sees this file
    // as fine.
    writeFile(disk.storedFile(sameLength.storedFileName), "abcdeF");
    writeFile(disk.storedFile(longer.storedFileName), "1234567");
    QFile::remove(disk.storedFile(gone.storedFileName));
    const QByteArray indexBefore = readFile(disk.indexFile());

    auto library = open();
    EXPECT_EQ(library->itemById(sameLength.id)->fileStatus, ToneItemFileStatus::ok);
    EXPECT_EQ(library->itemById(longer.id)->fileStatus, ToneItemFileStatus::changed);
    const ToneIntegrityCounts counts = library->verifyIntegrity().result();
    // The fields are ok, missing and changed: "fine" is ok, "gone" is missing, and both edited
    // originals are changed once the content is hashed.
    EXPECT_EQ(counts, (ToneIntegrityCounts{1, 1, 2}));
    EXPECT_EQ(library->itemById(sameLength.id)->fileStatus, ToneItemFileStatus::changed);
    // Statuses live only in memory, so the integrity check does not rewrite the index.
    EXPECT_EQ(readFile(disk.indexFile()), indexBefore);  // statuses are never stored

    // Putting the original back makes it whole again.
    writeFile(disk.storedFile(sameLength.storedFileName), "abcdef");
    // With the original restored the item counts as ok again: two ok, one missing, one changed.
    EXPECT_EQ(library->verifyIntegrity().result(), (ToneIntegrityCounts{2, 1, 1}));
}

TEST_F(ToneLibraryServiceTest, EngineCopyDeletedOrAlteredIsMadeAgain)
{
    const auto deleted = convertedIr("RIFF um", QStringLiteral("Um.wav"));
    const auto altered = convertedIr("RIFF dois", QStringLiteral("Dois.wav"));
    writeIndex({deleted, altered});
    QFile::remove(disk.convertedFile(deleted.conversion->fileName));

    auto library = open();
    // At open only the size of a copy is checked, so only the deleted copy is remade.
    EXPECT_EQ(converter.calls, 1);  // only the deleted one: the altered one still has the right size
    EXPECT_TRUE(QFileInfo::exists(disk.convertedFile(deleted.conversion->fileName)));
    EXPECT_TRUE(disk.loadIndex().items[0].conversion);

    // Same 444-byte length, other bytes: only a content check can catch this.
    writeFile(disk.convertedFile(altered.conversion->fileName), QByteArray(44 + 4 * 100, 'X'));
    const QByteArray indexBefore = readFile(disk.indexFile());
    // The clock is moved so that a save gives a different savedAt, which makes the index
    // comparison below show that a save happened.
    clockNow = test::at("2026-10-21T00:00:00Z");  // a save shows in savedAt
    library->verifyIntegrity().waitForFinished();
    // The integrity check hashes the engine copies and remakes the altered one.
    EXPECT_EQ(converter.calls, 2);
    EXPECT_EQ(readFile(disk.convertedFile(altered.conversion->fileName)), QByteArray(44 + 4 * 100, 'c'));
    EXPECT_NE(readFile(disk.indexFile()), indexBefore);  // remade, so saved
}

TEST_F(ToneLibraryServiceTest, OutdatedOrDamagedConversionRecordIsRemadeAtOpen)
{
    auto empty = convertedIr("RIFF vazio", QStringLiteral("Vazio.wav"));
    auto older = convertedIr("RIFF antigo", QStringLiteral("Antigo.wav"));
    empty.conversion->converterVersion = QString();
    older.conversion->converterVersion = QStringLiteral("ir-converter-0");
    writeIndex({empty, older});
    auto library = open();
    // An empty converter version and an older one are both remade at open.
    EXPECT_EQ(converter.calls, 2);
    for (const auto& item : disk.loadIndex().items)
        EXPECT_EQ(item.conversion->converterVersion, QStringLiteral("ir-converter-1"));
}

TEST_F(ToneLibraryServiceTest, ImpossibleConversionLeavesTheOldCopyAndIsRetriedAtEveryOpen)
{
    const auto silent = convertedIr("RIFF silencioso", QStringLiteral("Mudo.wav"));
    auto outdated = silent;
    outdated.conversion->converterVersion = QStringLiteral("ir-converter-0");
    writeIndex({outdated});
    const QByteArray oldCopy = readFile(disk.convertedFile(silent.conversion->fileName));
    // The converter now reports that it cannot convert.
    converter.mode = FakeConverter::Mode::none;
    for (int round = 1; round <= 2; ++round) {
        auto library = open();
        // The count grows by one each round: the outdated record was not replaced, so every open
        // tries again.
        EXPECT_EQ(converter.calls, round);
        // The outdated record is dropped in memory while the old copy stays on disk.
        EXPECT_FALSE(library->itemById(silent.id)->conversion);
        EXPECT_EQ(readFile(disk.convertedFile(silent.conversion->fileName)), oldCopy);
    }
}

TEST_F(ToneLibraryServiceTest, DiskErrorWhileConvertingLeavesTheItemAndIsNotCounted)
{
    auto ir = convertedIr("RIFF", QStringLiteral("Caixa.wav"));
    QFile::remove(disk.convertedFile(ir.conversion->fileName));
    writeIndex({ir});
    const QByteArray indexBefore = readFile(disk.indexFile());
    converter.mode = FakeConverter::Mode::diskError;
    auto library = open();
    // A disk error keeps the old conversion record, and the failure is not counted as a
    // conversion.
    EXPECT_EQ(library->itemById(ir.id)->conversion, ir.conversion);
    // Nothing is saved after the failed conversion.
    EXPECT_EQ(readFile(disk.indexFile()), indexBefore);
}

TEST_F(ToneLibraryServiceTest, ReanalyseUpdatesTheItemRemakesTheCopyAndSaves)
{
    auto ir = convertedIr("RIFF", QStringLiteral("Caixa.wav"));
    // A different profile marks this item as analysed with another engine profile.
    ir.analysis.engineProfileId = QStringLiteral("antigo");
    const auto nam = storeFile("modelo", "nam", QStringLiteral("Amp.nam"));
    auto namWithCopy = nam;
    namWithCopy.conversion = ir.conversion;  // odd, but a model keeps whatever it has
    writeIndex({ir, namWithCopy});
    auto library = open();
    clockNow = test::at("2026-10-20T00:00:00Z");
    const ToneLibraryItem updated = library->reanalyze(ir.id).result();
    EXPECT_EQ(updated.analysis.engineProfileId, QString::fromLatin1(kProfile));
    EXPECT_EQ(updated.updatedAt, clockNow);
    // Re-analysing an impulse response remakes its engine copy.
    EXPECT_EQ(converter.calls, 1);
    EXPECT_EQ(disk.loadIndex().items[0], updated);
    EXPECT_EQ(library->reanalyze(nam.id).result().conversion, ir.conversion);
    // A model keeps its conversion record, and re-analysing it does not call the converter.
    EXPECT_EQ(converter.calls, 1);
}

TEST_F(ToneLibraryServiceTest, FailingOperationFailsOnlyItsCaller)
{
    const auto a = storeFile("a", "nam", QStringLiteral("A.nam"));
    writeIndex({a});
    auto library = open();
    auto first = library->reanalyze(a.id);
    auto unknown = library->reanalyze(QStringLiteral("nada"));
    clockNow = test::at("2027-01-01T00:00:00Z");
    // Queued behind the unknown id, with the clock moved, to show that the earlier failure does
    // not stop the operations after it.
    auto third = library->reanalyze(a.id);
    try {
        unknown.waitForFinished();
        FAIL();
    } catch (const ToneLibraryException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Item não encontrado."));
    }
    EXPECT_EQ(third.result().updatedAt, test::at("2027-01-01T00:00:00Z"));
    // Work submitted first has finished by the time the third operation completes.
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(disk.loadIndex().items[0].updatedAt, test::at("2027-01-01T00:00:00Z"));
}

TEST_F(ToneLibraryServiceTest, OperationsRunInSubmissionOrderAndCloseWaitsForALongRun)
{
    writeIndex(storeModels(5));
    auto library = open();
    std::vector<int> order;
    std::mutex orderMutex;
    const auto step = [&](int n) {
        return library->serial<int>([&, n] {
            // Earlier steps sleep longer (4, 3, 2 ms), so the finishing order shows the queue's
            // order and not timing.
            std::this_thread::sleep_for(std::chrono::milliseconds(5 - n));
            std::lock_guard lock(orderMutex);
            order.push_back(n);
            // The thrown error reaches only this step's future; step 3 still runs.
            if (n == 2) throw std::runtime_error("falhou");
            return n;
        });
    };
    auto f1 = step(1), f2 = step(2), f3 = step(3);
    EXPECT_EQ(f3.result(), 3);
    EXPECT_THROW(f2.waitForFinished(), std::runtime_error);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    analyzer.delayMs = 20;
    // Every item is outdated for this profile, and with 20 ms per analysis the run takes about 100
    // ms.
    auto run = library->reanalyzeOutdated(QStringLiteral("outro-perfil"));
    auto closed = library->close();
    ToneLibraryStore other(root);
    // close is queued behind the run, so the lock is still held until the run finishes.
    EXPECT_THROW(other.openAndLock(), ToneLibraryBusyException);  // still held by the long run
    EXPECT_EQ(run.result(), 5);
    closed.waitForFinished();
    // Once close is done, another store can lock the library.
    EXPECT_NO_THROW(other.openAndLock());
}

// The page left and opened again at once: the close still queued behind the
// last visit's re-analysis is waited for, not taken for another window, and
// the new library reads what that re-analysis saved.
TEST_F(ToneLibraryServiceTest, OpeningRightAfterACloseWaitsForItInsteadOfFindingTheLibraryBusy)
{
    writeIndex(storeModels(5));
    auto library = open();
    analyzer.delayMs = 60;
    auto run = library->reanalyzeOutdated(QStringLiteral("outro-perfil"));
    auto closed = library->close();
    std::unique_ptr<ToneLibrary> again;
    // The new open waits for the queued close instead of failing as busy.
    ASSERT_NO_THROW(again = open());
    EXPECT_TRUE(closed.isFinished());
    EXPECT_EQ(run.result(), 5);
    ASSERT_EQ(again->items()->size(), 5u);
    // The new library reads the items that the finished re-analysis saved, each with the clock's
    // time.
    for (const ToneLibraryItem& item : *again->items()) EXPECT_EQ(item.updatedAt, clockNow);
    // Still open here and not closing: a second open is refused at once, as before.
    EXPECT_THROW(open(), ToneLibraryBusyException);
}

TEST_F(ToneLibraryServiceTest, ReanalyseOutdatedSkipsCurrentAndUnavailableItems)
{
    const auto current = storeFile("atual", "nam", QStringLiteral("Atual.nam"));
    auto oldVersion = storeFile("velho", "nam", QStringLiteral("Velho.nam"));
    oldVersion.analyzerVersion = QStringLiteral("tone-analyzer-0");
    const auto gone = storeFile("sumiu", "nam", QStringLiteral("Sumiu.nam"));
    writeIndex({current, oldVersion, gone.copyWith({.analyzerVersion = QString()})});
    QFile::remove(disk.storedFile(gone.storedFileName));
    auto library = open();
    const QByteArray before = readFile(disk.indexFile());
    // Only "Velho" is re-analysed: "Atual" is current and "Sumiu" has no original on disk.
    EXPECT_EQ(library->reanalyzeOutdated(QString::fromLatin1(kProfile)).result(), 1);
    EXPECT_EQ(disk.loadIndex().items[1].analyzerVersion, QStringLiteral("tone-analyzer-1"));
    const QByteArray after = readFile(disk.indexFile());
    EXPECT_NE(after, before);
    // A second run finds nothing to do and writes nothing.
    EXPECT_EQ(library->reanalyzeOutdated(QString::fromLatin1(kProfile)).result(), 0);
    EXPECT_EQ(readFile(disk.indexFile()), after);  // nothing to do, nothing written
    // Under another profile both items with originals are outdated; the missing item is still
    // skipped.
    EXPECT_EQ(library->reanalyzeOutdated(QStringLiteral("outro")).result(), 2);
}

TEST_F(ToneLibraryServiceTest, ReanalyseOutdatedFailingMidwayKeepsTheEarlierUpdatesInMemory)
{
    const std::vector<ToneLibraryItem> items = storeModels(4);
    writeIndex(items);
    auto library = open();
    const QByteArray before = readFile(disk.indexFile());
    // The third analysis throws, so the first two items are updated and the run stops.
    analyzer.failOnCall = 3;
    EXPECT_THROW(library->reanalyzeOutdated(QStringLiteral("novo")).waitForFinished(), std::runtime_error);
    EXPECT_EQ((*library->items())[0].analysis.engineProfileId, QString::fromLatin1(kProfile));
    EXPECT_EQ((*library->items())[0].updatedAt, clockNow);
    // The item where the run failed keeps its old updatedAt.
    EXPECT_EQ((*library->items())[2].updatedAt, ToneTime{});
    // The failed run saved nothing.
    EXPECT_EQ(readFile(disk.indexFile()), before);

    library->reanalyze(items[3].id).waitForFinished();  // the next save carries them to disk
    EXPECT_EQ(disk.loadIndex().items[0].updatedAt, clockNow);
    library.reset();
    EXPECT_NO_THROW(open());
}

// Screens read while the worker changes items: every read is one whole
// snapshot, and a newer one never pulls the old one away mid-read.
TEST_F(ToneLibraryServiceTest, ConcurrencyReadsWhileTheWorkerChangesItems)
{
    const std::vector<ToneLibraryItem> models = storeModels(50);
    writeIndex(models);
    auto library = open();
    QFuture<int> last;
    // The profile alternates, so each queued run finds all 50 items outdated and replaces every
    // one of them.
    for (int round = 0; round < 10; ++round) last = library->reanalyzeOutdated(QStringLiteral("perfil-%1").arg(round % 2));
    int reads = 0;
    while (!last.isFinished()) {
        const auto snapshot = library->items();
        // Each snapshot must hold all 50 items, even while the worker replaces them.
        ASSERT_EQ(snapshot->size(), models.size());
        ASSERT_TRUE(library->itemById(models.back().id));
        ++reads;
    }
    EXPECT_EQ(last.result(), 50);
    EXPECT_GT(reads, 0);
}

// ---- killed at random moments while re-analysing ----

constexpr int kCrashItems = 200;

// Run only as the child of the crash test: opens the library and re-analyses
// it over and over until it is killed.
TEST(ToneLibraryCrashChild, ReanalysesUntilKilled)
{
    const QByteArray root = qgetenv("QUILLO_TONE_CRASH_ROOT");
    // Only runs when the parent sets the root variable; a normal test run skips it.
    if (root.isEmpty()) GTEST_SKIP() << "started only by the crash test";
    std::atomic<int> calls{0};
    ToneLibraryServices services;
    services.analyze = [&](const QString& path) {
        ToneAnalysis a;
        a.kind = ToneFileKind::nam;
        a.fileName = QFileInfo(path).fileName();
        a.verification = ToneVerificationLevel::structure;
        // The profile switches after every kCrashItems calls, so each round of re-analysis finds
        // all items outdated again.
        a.engineProfileId = QStringLiteral("perfil-%1").arg(calls++ / kCrashItems % 2);
        return a;
    };
    auto library = ToneLibrary::open(QString::fromUtf8(root), services);
    // Tells the parent the library is open, so the kill always lands during re-analysis and never
    // during open.
    std::fputs("aberto\n", stdout);
    std::fflush(stdout);
    // Never ends on its own; the parent kills the process.
    for (int round = 0;; ++round) library->reanalyzeOutdated(QStringLiteral("perfil-%1").arg(round % 2)).waitForFinished();
}

TEST_F(ToneLibraryServiceTest, KilledDuringReanalysisLosesNoNameTagOrFavourite)
{
    std::vector<ToneLibraryItem> items;
    for (const ToneLibraryItem& item : storeModels(kCrashItems)) {
        const int i = static_cast<int>(items.size());
        // Each item gets its own name, a tag, and favourite on every third item, so any loss or
        // mix-up shows when the library is reopened.
        items.push_back(item.copyWith({.displayName = QStringLiteral("Amp %1").arg(i),
                                       .favorite = i % 3 == 0,
                                       .tags = QStringList{QStringLiteral("tag %1").arg(i)}}));
    }
    writeIndex(items);
    // A fixed seed, so the kill times are the same on every run.
    std::mt19937 rng(58);
    for (int run = 0; run < 20; ++run) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLO_TONE_CRASH_ROOT"), root);
        child.setProcessEnvironment(env);
        // Starts this same test binary, filtered to the child test.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ToneLibraryCrashChild.*")});
        ASSERT_TRUE(child.waitForStarted());
        // Waits for the child's "aberto" line, or stops waiting if the child exits first.
        while (!child.readAllStandardOutput().contains("aberto") && child.state() == QProcess::Running)
            child.waitForReadyRead(5000);
        // The kill lands between 0 and 150 ms after the library opens.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 150)(rng)));
        child.kill();  // SIGKILL
        child.waitForFinished();

        // Reopening must succeed after a kill, with every item and its user-set fields intact,
        // whatever step the child was at.
        auto library = open();
        const auto snapshot = library->items();
        const auto& reopened = *snapshot;
        ASSERT_EQ(reopened.size(), items.size()) << "run " << run;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(reopened[i].displayName, items[i].displayName);
            EXPECT_EQ(reopened[i].tags, items[i].tags);
            EXPECT_EQ(reopened[i].favorite, items[i].favorite);
        }
        // Releases the lock before the next child opens the library.
        library->close().waitForFinished();
    }
}

}  // namespace
}  // namespace quillo::app

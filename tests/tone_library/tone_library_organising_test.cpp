/*
 * Checks in-memory search, sorting and label normalisation, and a ToneLibrary opened on a
 * temporary folder: item edits, removal to the trash, an interrupted removal, the engine-facing IR
 * and model lists, and the merge of an older library folder. The free tests call searchToneItems
 * and normalizeToneLabels directly on hand-built items. The fixture seeds an index and files
 * through an unlocked ToneLibraryStore and closes it, so ToneLibrary::open can take the lock
 * itself. It then opens with an analysis that returns an empty result, a clock that reads the
 * fixture's `now`, and a fault hook forwarded to whatever the test installs. The merge test builds
 * a current store and an old store side by side and checks what crosses over, and what is left
 * out, when a merge is cut short or run again.
 */
#include "features/tone_library/application/tone_library.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/domain/tone_findings.h"
#include "features/tone_library/domain/tone_fold.h"
#include "features/tone_library/infrastructure/tone_library_file_error.h"
#include "features/tone_library/infrastructure/tone_library_legacy_merge.h"
#include "library_folder.h"
#include "shared/preferences_store.h"
#include "test_items.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillo::app {
namespace {

using test::readFile;
using test::writeFile;

// Keeps the result order, so comparing these lists checks the order of the search results as well
// as their contents.
QStringList names(const std::vector<ToneLibraryItem>& items)
{
    QStringList out;
    for (const auto& i : items) out << i.displayName;
    return out;
}

// The id is 64 copies of the first character of `id`, so each letter gives a distinct id of hash
// length without hashing any content; the kind defaults to impulse response.
ToneLibraryItem named(const char* id, const QString& name, ToneFileKind kind = ToneFileKind::impulseResponse)
{
    return test::plainItem(QString(64, QLatin1Char(id[0])), kind, name);
}

TEST(ToneLibrarySearch, FoldingTermsAndFilters)
{
    // Folding lowercases and drops accents from letters such as Ç and Ã, but Ø only becomes ø and
    // is not reduced to o.
    EXPECT_EQ(toneFold(QStringLiteral("AÇÃO Ø")), QStringLiteral("acao ø"));
    ToneLibraryItem acao = named("a", QStringLiteral("Ação"));
    ToneLibraryItem plain = named("b", QStringLiteral("acao"));
    ToneLibraryItem nordic = named("c", QStringLiteral("Ø"));
    ToneLibraryItem amp = named("d", QStringLiteral("Plexi"), ToneFileKind::nam);
    amp.tags = {QStringLiteral("Róck")};
    amp.analysis.nam = NamTechnicalInfo{};
    amp.analysis.nam->metadata.modeledBy = QStringLiteral("Zé\tSilva");
    acao.tags = {QStringLiteral("rock")};
    acao.style = QStringLiteral("Blues");
    const std::vector<ToneLibraryItem> items{acao, plain, nordic, amp};
    const auto find = [&](ToneLibraryQuery q) { return names(searchToneItems(items, q)); };

    EXPECT_EQ(find({.text = QStringLiteral("acao")}), (QStringList{"Ação", "acao"}));
    EXPECT_EQ(find({.text = QStringLiteral("AÇÃO")}), (QStringList{"Ação", "acao"}));
    // The single letter "o" matches "acao" but not "Ø", because folding keeps ø as its own letter.
    EXPECT_TRUE(find({.text = QStringLiteral("o")}).contains(QStringLiteral("acao")));
    EXPECT_FALSE(find({.text = QStringLiteral("o")}).contains(QStringLiteral("Ø")));
    // A term made only of spaces acts as no text filter, so all four items come back.
    EXPECT_EQ(find({.text = QStringLiteral("   ")}).size(), 4);
    // The text also matches words tied to an item's kind: "amp" finds only the model, and each of
    // the impulse-response words on the next line finds the three impulse responses.
    EXPECT_EQ(find({.text = QStringLiteral("amp")}), QStringList{"Plexi"});
    for (const char* word : {"ir", "gabinete", "cab"}) EXPECT_EQ(find({.text = QString::fromLatin1(word)}).size(), 3) << word;
    EXPECT_EQ(find({.text = QStringLiteral("ze\tsilva")}), QStringList{"Plexi"});  // a tab stays inside the term
    // Several space-separated terms must all match, and they may match different fields: here the
    // name and the modeled-by field.
    EXPECT_EQ(find({.text = QStringLiteral("plexi zé")}), QStringList{"Plexi"});
    // The tag filter compares folded forms, so "Rock" picks up both "rock" and "Róck".
    EXPECT_EQ(find({.tag = QStringLiteral("Rock")}), (QStringList{"Ação", "Plexi"}));
    // An empty style selects the items that have no style, so only "Ação", whose style is "Blues",
    // is left out; with the default sort by name, ø sorts after the plain letters.
    EXPECT_EQ(find({.style = QString()}), (QStringList{"acao", "Plexi", "Ø"}));
    EXPECT_EQ(find({.kind = ToneFileKind::nam}), QStringList{"Plexi"});
}

TEST(ToneLibrarySearch, Orders)
{
    ToneLibraryItem a = named("a", QStringLiteral("Beta"));
    ToneLibraryItem b = named("b", QStringLiteral("alfa"));
    ToneLibraryItem c = named("c", QStringLiteral("Gama"));
    a.importedAt = test::at("2026-01-02T00:00:00Z");
    b.importedAt = test::at("2026-01-01T00:00:00Z");
    c.importedAt = test::at("2026-01-03T00:00:00Z");
    a.analysis.verification = b.analysis.verification = c.analysis.verification = ToneVerificationLevel::structure;
    b.analysis.findings = {tone_findings::probeCrash(QStringLiteral("3"))};
    const std::vector<ToneLibraryItem> items{a, b, c};
    // An empty query sorts by name without regard to case, so "alfa" comes before "Beta".
    EXPECT_EQ(names(searchToneItems(items, {})), (QStringList{"alfa", "Beta", "Gama"}));
    // Newest sorts by importedAt from latest to earliest.
    EXPECT_EQ(names(searchToneItems(items, {.sort = ToneLibrarySort::newest})), (QStringList{"Gama", "Beta", "alfa"}));
    // Compatibility puts the item with a probe-crash finding last, and the two items without
    // findings keep their name order.
    EXPECT_EQ(names(searchToneItems(items, {.sort = ToneLibrarySort::compatibility})), (QStringList{"Beta", "Gama", "alfa"}));
}

TEST(ToneLibrarySearch, LabelNormalisation)
{
    // Case, accent and trailing-space variants collapse into one label, and the first spelling is
    // the one kept.
    EXPECT_EQ(normalizeToneLabels({"Solo", "solo ", "Sólo"}), QStringList{"Solo"});
    // Trims the ends and reduces the inner run of spaces to a single space.
    EXPECT_EQ(normalizeToneLabels({"  duas   palavras  "}), QStringList{"duas palavras"});
    // A 41-character label is dropped and a 40-character label is kept, so 40 is the limit.
    EXPECT_EQ(normalizeToneLabels({QString(41, QLatin1Char('x')), QString(40, QLatin1Char('y'))}), QStringList{QString(40, QLatin1Char('y'))});
    QStringList many;
    for (int i = 0; i < 35; ++i) many << QStringLiteral("t%1").arg(i);
    // Only the first 30 of 35 labels are kept, in the order given.
    EXPECT_EQ(normalizeToneLabels(many), many.mid(0, 30));
}

class ToneLibraryOrganisingTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The library root lives inside the temporary folder, so every test starts empty and leaves
    // nothing behind.
    QString root = dir.filePath(QStringLiteral("lib"));
    // Used directly to seed files and the index and to read back what the library saved.
    ToneLibraryStore disk{root};
    // Set by a test to throw at a named step; an empty function means no fault.
    std::function<void(std::string_view)> faultHook;
    // The clock service reads this member on each call, so a test can move time between
    // operations.
    ToneTime now = test::at("2026-10-19T12:00:00Z");

    std::unique_ptr<ToneLibrary> openWith(const std::vector<ToneLibraryItem>& items)
    {
        // The store must hold the lock to save, and it must release it before ToneLibrary::open
        // takes the lock for itself.
        disk.openAndLock();
        disk.saveIndex(items);
        disk.close();
        ToneLibraryServices s;
        s.analyze = [](const QString&) { return ToneAnalysis{}; };
        s.clock = [this] { return now; };
        // The wrapper reads the member when the hook fires, so a hook assigned after opening still
        // takes effect.
        s.faultHook = [this](std::string_view step) {
            if (faultHook) faultHook(step);
        };
        return ToneLibrary::open(root, s);
    }

    // An item with its stored file and sidecar (and an engine copy when asked).
    ToneLibraryItem stored(char c, bool withCopy)
    {
        // Starts as a model whose original holds the single byte "x" (hence sizeBytes 1) and whose
        // sidecar is an empty JSON object.
        ToneLibraryItem item = named(std::string(1, c).c_str(), QStringLiteral("Item %1").arg(c), ToneFileKind::nam);
        item.storedFileName = item.id + QStringLiteral(".nam");
        writeFile(disk.storedFile(item.storedFileName), "x");
        item.sizeBytes = 1;
        writeFile(disk.sidecarFile(item.id), "{}");
        if (withCopy) {
            // With a copy the item becomes an impulse response whose 48-byte engine copy sits in
            // the converted folder.
            item.kind = item.analysis.kind = ToneFileKind::impulseResponse;
            ToneIrConversion conv;
            conv.fileName = item.id + QStringLiteral(".wav");
            conv.frames = 1;
            conv.converterVersion = QStringLiteral("ir-converter-1");
            item.conversion = conv;
            writeFile(disk.convertedFile(conv.fileName), QByteArray(48, 'w'));
        }
        return item;
    }
};

TEST_F(ToneLibraryOrganisingTest, EditsSaveAndRefreshTheItem)
{
    const ToneLibraryItem item = stored('a', false);
    auto library = openWith({item});
    const QString id = item.id;

    // Each edit returns a future of the updated item, so result() waits for the queued save and
    // shows the refreshed fields.
    EXPECT_TRUE(library->setFavorite(id, true).result().favorite);
    EXPECT_EQ(library->setNotes(id, QStringLiteral("  boa  ")).result().notes, QStringLiteral("boa"));
    // Notes made only of spaces clear the field instead of storing an empty string.
    EXPECT_FALSE(library->setNotes(id, QStringLiteral("   ")).result().notes);
    EXPECT_EQ(library->setStyle(id, QStringLiteral(" Jazz ")).result().style, QStringLiteral("Jazz"));
    EXPECT_EQ(library->setTags(id, {"Solo", "solo ", "Sólo", "Base"}).result().tags, (QStringList{"Solo", "Base"}));
    // Four spellings that fold to the same form must leave a single collection.
    for (const char* c : {"Rock", "ROCK", "Róck", "rock"}) library->addToCollection(id, QString::fromUtf8(c)).waitForFinished();
    EXPECT_EQ(library->itemById(id)->collections, QStringList{"Rock"});  // one folded form, the first spelling
    // Removal matches on the trimmed, folded form, so " rock " takes out "Rock".
    EXPECT_EQ(library->removeFromCollection(id, QStringLiteral(" rock ")).result().collections, QStringList{});
    // Added again as "Róck", which is the spelling allCollections reports further down.
    library->addToCollection(id, QStringLiteral("Róck")).waitForFinished();
    // Rename trims the ends and turns each inner run of whitespace, including the tab, into one
    // space.
    EXPECT_EQ(library->rename(id, QStringLiteral("  Meu\tamp   favorito ")).result().displayName, QStringLiteral("Meu amp favorito"));

    // The call is not waited on, so catching here shows that name validation throws at once,
    // before anything is queued; an empty string means the rename was accepted.
    const auto renameFails = [&](const QString& name) {
        try {
            library->rename(id, name);
        } catch (const ToneLibraryException& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(renameFails(QStringLiteral("   ")), QStringLiteral("O nome não pode ficar vazio."));
    // 121 characters are refused, while the 120-character name below is accepted, so 120 is the
    // limit.
    EXPECT_EQ(renameFails(QString(121, QLatin1Char('n'))), QStringLiteral("Nome longo demais (máximo 120 letras)."));
    EXPECT_EQ(renameFails(QStringLiteral("a\u0007b")), QStringLiteral("O nome tem caracteres inválidos."));
    EXPECT_EQ(library->rename(id, QString(120, QLatin1Char('n'))).result().displayName.size(), 120);

    now = test::at("2026-10-19T13:00:00Z");
    // updatedAt takes the clock's new time even though the item was already a favourite.
    EXPECT_EQ(library->setFavorite(id, true).result().updatedAt, now);  // also when nothing changes
    // An unknown id fails through the future, not at the call.
    EXPECT_THROW(library->setFavorite(QString(64, QLatin1Char('f')), true).result(), ToneLibraryException);

    // On disk, as saved.
    const auto saved = disk.loadIndex().items.at(0);
    EXPECT_EQ(saved.displayName, QString(120, QLatin1Char('n')));
    EXPECT_EQ(saved.tags, (QStringList{"Solo", "Base"}));
    EXPECT_EQ(saved.style, QStringLiteral("Jazz"));
    EXPECT_EQ(library->allTags(), (QStringList{"Solo", "Base"}));
    EXPECT_EQ(library->allCollections(), QStringList{"Róck"});
    EXPECT_EQ(library->allStyles(), QStringList{"Jazz"});
    EXPECT_EQ(library->storedPath(saved), disk.storedFile(saved.storedFileName));
}

TEST_F(ToneLibraryOrganisingTest, RemoveMovesEveryFileToTheTrashAndDeletesNothing)
{
    const ToneLibraryItem model = stored('a', false);
    const ToneLibraryItem ir = stored('b', true);
    auto library = openWith({model, ir});
    // Removal moves the original, the sidecar and any engine copy into the trash; each trashed
    // name is the clock's time, then the source folder, then the file name.
    library->remove(model.id).waitForFinished();
    library->remove(ir.id).waitForFinished();
    QStringList trash = QDir(disk.removed()).entryList(QDir::Files, QDir::Name);
    trash.sort();
    QStringList expected{"20261019120000_convertidos_" + ir.id + ".wav", "20261019120000_originais_" + ir.id + ".json",
                         "20261019120000_originais_" + ir.id + ".nam", "20261019120000_originais_" + model.id + ".json",
                         "20261019120000_originais_" + model.id + ".nam"};
    expected.sort();
    EXPECT_EQ(trash, expected);
    // Both items leave the index, while their files survive in the trash.
    EXPECT_TRUE(disk.loadIndex().items.empty());
    // The id is already gone, so a second removal fails.
    EXPECT_THROW(library->remove(model.id).waitForFinished(), ToneLibraryException);

    // The same file back and removed again within the second: a second name, nothing overwritten.
    writeFile(disk.storedFile(model.storedFileName), "x");
    library.reset();
    library = openWith({model});
    library->remove(model.id).waitForFinished();
    // The name clash within one second is resolved with a "-2" after the timestamp, so the earlier
    // trashed file is not overwritten.
    EXPECT_TRUE(QFileInfo::exists(disk.removed() + "/20261019120000-2_originais_" + model.id + ".nam"));
}

TEST_F(ToneLibraryOrganisingTest, ARemoveCutShortKeepsTheItemAndTheIndex)
{
    const ToneLibraryItem ir = stored('b', true);
    auto library = openWith({ir});
    const QByteArray index = readFile(disk.indexFile());
    int renames = 0;
    faultHook = [&](std::string_view step) {
        // Lets the first replace-rename through and fails the second, so one file has already
        // reached the trash when the removal stops.
        if (step == "replace:rename" && ++renames >= 2) throw ToneLibraryFileError("rename: disco cheio");
    };
    EXPECT_THROW(library->remove(ir.id).waitForFinished(), ToneLibraryFileError);
    faultHook = {};
    // The file that was already moved is not brought back; only the item and the index are kept.
    EXPECT_EQ(QDir(disk.removed()).entryList(QDir::Files).size(), 1);  // the first file stays in the trash
    EXPECT_TRUE(library->itemById(ir.id));
    // The index bytes are unchanged, so the failed removal saved nothing.
    EXPECT_EQ(readFile(disk.indexFile()), index);
    // A failed operation does not stop the queue, and later edits still run.
    EXPECT_TRUE(library->setFavorite(ir.id, true).result().favorite);  // the queue goes on
}

TEST_F(ToneLibraryOrganisingTest, LiveSourcesOfferWhatTheEngineCanUse)
{
    ToneLibraryItem ir = stored('a', true);
    ir.displayName = QStringLiteral("zeta cab");
    ToneLibraryItem badIr = stored('b', true);
    // A silent-IR finding keeps this impulse response out of the usable list.
    badIr.analysis.findings = {tone_findings::irSilent()};
    ToneLibraryItem unsureIr = stored('c', true);
    unsureIr.displayName = QStringLiteral("Alfa cab");
    // An impulse response with no verification is still offered, so only findings shut one out.
    unsureIr.analysis.verification = ToneVerificationLevel::none;
    ToneLibraryItem testedAmp = stored('d', false);
    testedAmp.analysis.verification = ToneVerificationLevel::engine;
    // A CPU-heavy finding does not keep an engine-verified model out of the list.
    testedAmp.analysis.findings = {tone_findings::probeCpuHeavy(QStringLiteral("30,0"))};
    testedAmp.analysis.nam = NamTechnicalInfo{};
    testedAmp.analysis.nam->includesCabinet = true;
    ToneLibraryItem structureOnly = stored('e', false);
    // A model verified only for structure is not offered, which leaves testedAmp as the single
    // usable model.
    structureOnly.analysis.verification = ToneVerificationLevel::structure;
    disk.openAndLock();
    disk.saveIndex({ir, badIr, unsureIr, testedAmp, structureOnly});
    disk.close();

    // With no root resolver the source has no library, so the lists are empty and no path
    // resolves.
    ToneLibraryIrSource::setRootResolver({});
    EXPECT_TRUE(ToneLibraryIrSource::usableIrs().result().isEmpty());
    EXPECT_FALSE(ToneLibraryIrSource::pathFor("lib:" + ir.id).result());

    ToneLibraryIrSource::setRootResolver([this] { return root; });
    const auto irs = ToneLibraryIrSource::usableIrs().result();
    // Entries are "lib:" plus the id, sorted by name without regard to case, so "Alfa cab" comes
    // before "zeta cab".
    EXPECT_EQ(irs, (QList<LibraryIrEntry>{{"lib:" + unsureIr.id, "Alfa cab"}, {"lib:" + ir.id, "zeta cab"}}));
    const auto nams = ToneLibraryIrSource::usableNams().result();
    ASSERT_EQ(nams.size(), 1);
    // The last field reports that the model includes a cabinet, and the path is that of the stored
    // original.
    EXPECT_EQ(nams[0], (LibraryNamEntry{"lib:" + testedAmp.id, testedAmp.displayName, disk.storedFile(testedAmp.storedFileName), true}));
    // cachedNam answers from the list that usableNams last read, without going to disk.
    EXPECT_EQ(ToneLibraryIrSource::cachedNam("lib:" + testedAmp.id), nams[0]);
    // An impulse response resolves to its engine copy in the converted folder, not to its
    // original.
    EXPECT_EQ(ToneLibraryIrSource::pathFor("lib:" + ir.id).result(), disk.convertedFile(ir.id + ".wav"));
    // Ids are matched exactly, so an uppercased id finds nothing.
    EXPECT_FALSE(ToneLibraryIrSource::pathFor("lib:" + ir.id.toUpper()).result());
    EXPECT_EQ(ToneLibraryIrSource::nameFor("lib:" + ir.id).result(), QStringLiteral("zeta cab"));

    // Copy gone, index gone: no path, no models; the names stay for the run.
    QFile::remove(disk.convertedFile(ir.id + ".wav"));
    // A path is only given while the engine copy exists on disk.
    EXPECT_FALSE(ToneLibraryIrSource::pathFor("lib:" + ir.id).result());
    QFile::remove(disk.indexFile());
    QFile::remove(disk.backupFile());
    // With both the index and its backup gone, the model list is empty and the cached model goes
    // with it.
    EXPECT_TRUE(ToneLibraryIrSource::usableNams().result().isEmpty());
    EXPECT_FALSE(ToneLibraryIrSource::cachedNam("lib:" + testedAmp.id));
    // Cached names outlive the index for the rest of the run.
    EXPECT_EQ(ToneLibraryIrSource::cachedName("lib:" + ir.id), QStringLiteral("zeta cab"));
    // Warming up with no index still finishes.
    ToneLibraryIrSource::warmUp().waitForFinished();
    // The resolver is static state shared by every test, so it is cleared before leaving.
    ToneLibraryIrSource::setRootResolver({});
}

TEST(ToneLibraryLegacyMergeTest, MergesNewItemsOnceAndCarriesThePreference)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("current/quillo_library"));
    const QString oldFolder = dir.filePath(QStringLiteral("QUILLO Antigo"));
    ToneLibraryStore current(root), old(oldFolder + QStringLiteral("/quillo_library"));
    // The id is the SHA-256 of the content, as in an import, so the same bytes in both libraries
    // give the same id.
    const auto storedItem = [](ToneLibraryStore& store, const QByteArray& bytes, const QString& name) {
        ToneLibraryItem item = test::plainItem(test::sha256Hex(bytes), ToneFileKind::nam, name);
        item.storedFileName = item.id + QStringLiteral(".nam");
        writeFile(store.storedFile(item.storedFileName), bytes);
        writeFile(store.sidecarFile(item.id), "{}");
        return item;
    };
    const ToneLibraryItem shared = storedItem(current, "comum", QStringLiteral("Comum"));
    // The old copy of the shared item has its own name; the current item's name must win.
    storedItem(old, "comum", QStringLiteral("Comum antigo"));
    const ToneLibraryItem fresh1 = storedItem(old, "novo 1", QStringLiteral("Novo 1"));
    const ToneLibraryItem fresh2 = storedItem(old, "novo 2", QStringLiteral("Novo 2"));
    ToneLibraryItem tampered = storedItem(old, "original", QStringLiteral("Mexido"));
    // The content no longer hashes to the id, so this item must not be brought across.
    writeFile(old.storedFile(tampered.storedFileName), "outro conteúdo");
    current.openAndLock();
    current.saveIndex({shared});
    current.close();
    old.openAndLock();
    // The old index lists the shared item first, then the new items with the tampered one between
    // them; the merge keeps that order for what it adds.
    old.saveIndex({test::plainItem(shared.id, ToneFileKind::nam, "Comum antigo"), fresh1, tampered, fresh2});
    old.close();
    // Only the expression-rig key is expected to reach the current preferences; "outra" is not
    // carried.
    writeFile(oldFolder + QStringLiteral("/quillo_preferences.json"), R"({"quillo_expression_rig_v1":"{\"x\":1}","outra":1})");
    PreferencesStore preferences(dir.filePath(QStringLiteral("prefs.json")));

    // Cut before the marker: not marked, tried again, nothing lost (ids are content hashes).
    EXPECT_THROW(ToneLibraryLegacyMerge::mergeFolder(root, oldFolder, preferences,
                                                     [](std::string_view step) {
                                                         // Fails just before the folder would be marked as
                                                         // merged.
                                                         if (step == "legacy:beforeMarker") throw std::runtime_error("queda");
                                                     }),
                 std::runtime_error);
    // No marker, so the folder counts as not yet merged and is tried again.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/versoes_antigas.json")));
    // The cut run had already added the items, and because ids are content hashes the rerun finds
    // nothing new: it returns 0 and now writes the marker.
    EXPECT_EQ(ToneLibraryLegacyMerge::mergeFolder(root, oldFolder, preferences), 0);  // already in after the cut run
    EXPECT_EQ(readFile(root + QStringLiteral("/versoes_antigas.json")), R"({"trazidas":["QUILLO Antigo"]})");

    const auto items = current.loadIndex().items;
    ASSERT_EQ(items.size(), 3u);
    // The shared item keeps the current library's name, and the new items follow in the old
    // index's order.
    EXPECT_EQ(items[0].displayName, QStringLiteral("Comum"));
    EXPECT_EQ(items[1].id, fresh1.id);
    EXPECT_EQ(items[2].id, fresh2.id);
    EXPECT_EQ(readFile(current.storedFile(fresh2.storedFileName)), QByteArray("novo 2"));
    // The tampered original is not copied into the current library.
    EXPECT_FALSE(QFileInfo::exists(current.storedFile(tampered.storedFileName)));
    EXPECT_EQ(preferences.getString(QStringLiteral("quillo_expression_rig_v1")), QStringLiteral("{\"x\":1}"));
    EXPECT_FALSE(preferences.contains(QStringLiteral("outra")));
    // No leftovers in staging after a merge.
    EXPECT_TRUE(QDir(current.staging()).isEmpty());

    // Marked: skipped without reading, even when the old library grows.
    storedItem(old, "novo 3", QStringLiteral("Novo 3"));
    EXPECT_EQ(ToneLibraryLegacyMerge::mergeFolder(root, oldFolder, preferences), 0);
    // The merge run without arguments is also expected to add nothing here.
    EXPECT_EQ(ToneLibraryLegacyMerge::run(), 0);
}

}  // namespace
}  // namespace quillo::app

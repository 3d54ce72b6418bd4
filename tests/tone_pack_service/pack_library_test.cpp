// Export, import and undo on real temporary libraries and preferences stores:
// the pack read back by Python's zipfile and unzip, library.json compared by
// Python's json, and faults injected between the writes.
#include "features/presets/preset_stores.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_library/application/tone_library_access.h"
#include "features/tone_pack/application/quillo_pack_service.h"
#include "features/tone_pack/domain/quillo_pack_errors.h"
#include "nam_files.h"
#include "shared/preferences_store.h"
#include "wav_bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillo::app {
namespace {

using Json = nlohmann::ordered_json;

// Thrown from the import's hook to stop it at a chosen point. The test expects it to escape the
// import call.
struct SimulatedCrash {};

// Waits up to 60 seconds and expects exit code 0, reporting stderr otherwise. It returns stdout
// decoded as UTF-8.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60'000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Python's json reading of library.json's items: what undo must give back.
QString libraryItems(const QString& root)
{
    // sort_keys gives a canonical dump, so snapshots taken before and after compare as strings
    // regardless of key order.
    return run(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import json,sys; print(json.dumps(json.load(open(sys.argv[1]))['items'], sort_keys=True))"),
                root + QStringLiteral("/library.json")});
}

// A 2000-sample decaying mono IR at 48 kHz, 16-bit. Different peaks give different bytes and
// therefore different library digests.
QByteArray irBytes(double peak) { return test::plainWav(test::decayingIr(2000, peak), 1, 48000, 16); }
QByteArray tinyModel() { return QByteArray::fromStdString(test::namLstm(1, 3).dump()); }

// One guitarist's data: a library root, a preferences file and the ports over them.
struct Home {
    // Members are initialized in declaration order, and root, preferences and archive all build on
    // dir, so dir must stay first.
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("quillo_library"));
    PreferencesStore preferences{dir.filePath(QStringLiteral("quillo_preferences.json"))};
    std::unique_ptr<QuilloPackAppLibrary> library;
    std::unique_ptr<QuilloPackAppPresets> presets = quilloPackPresets(preferences);
    QuilloPackArchive archive{root};

    // The library is open for the Home's whole life, and the destructor closes it before the
    // temporary folder goes.
    Home() { open(); }
    ~Home() { close(); }
    void open()
    {
        library = quilloPackLibrary(
            toneLibraryAccess(ToneLibrary::open(root, toneLibraryServices(ToneIntelligence(std::nullopt)))));
    }
    void close()
    {
        // close() runs before reset so the library is released even if something else still refers
        // to it.
        if (library) library->close();
        library.reset();
    }
    // The file is written under downloads and then imported. The return value is the digest the
    // library gives, which callers use in "lib:" ids.
    QString addFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("downloads/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        return library->importFile(path);
    }
    QuilloUserPreset savePreset(const QString& name, std::optional<QString> amp, std::optional<QString> cabinet,
                                std::optional<QString> ownCabinet = std::nullopt)
    {
        QuilloPresetValues values(QStringLiteral("clean"));
        values.namUserId = amp;
        values.cabinetIrId = cabinet;
        return presets->save(name, values, ownCabinet, newQuilloPresetId());
    }
    QStringList presetIds()
    {
        QStringList ids;
        for (const auto& p : presets->loadAll()) ids.push_back(p.id);
        return ids;
    }
    // Existing preset names go into the plan so clashes can be renamed; the import test expects
    // "Clean (importado)". Levels come from the current factory table.
    QuilloPackImportPlan plan(const QByteArray& pack)
    {
        QStringList names;
        for (const auto& p : presets->loadAll()) names.push_back(p.name);
        const auto levels = QuilloFactoryLevels::current();
        return quilloPlanImport(quilloPackDecode(pack), names, levels.lookup(), *library, levels.maxLevelDb);
    }
};

QString lib(const QString& digest) { return QStringLiteral("lib:") + digest; }

// A guitarist with an IR, a second IR and a tiny model, and two presets using them.
struct Creator : Home {
    QString room = addFile(QStringLiteral("Sala.wav"), irBytes(0.3));
    QString hall = addFile(QStringLiteral("Salão.wav"), irBytes(0.4));
    QString model = addFile(QStringLiteral("tiny.nam"), tinyModel());
    QuilloUserPreset lead = savePreset(QStringLiteral("Lead"), lib(model), lib(room));
    QuilloUserPreset clean = savePreset(QStringLiteral("Clean"), std::nullopt, lib(hall), lib(room));

    QByteArray exportBoth(const std::map<QString, QuilloPackRights>& rights)
    {
        const auto levels = QuilloFactoryLevels::current();
        return quilloExportPack(u"Ana"_qs, levels.lookup(), *library, u"ana/pack 1"_qs, {lead, clean}, rights,
                                u"Sons da Ana"_qs)
            .bytes;
    }
};

std::map<QString, QuilloPackRights> ownRights(const Creator& c)
{
    return {{c.room, {QuilloPackLicense::own, {}, {}, {}}},
            {c.hall, {QuilloPackLicense::own, {}, {}, {}}},
            {c.model, {QuilloPackLicense::own, {}, {}, {}}}};
}

TEST(QuilloPackExport, ReadByZipfileAndUnzipWithRightsAndCredits)
{
    Creator c;
    // The room is CC-BY with credit, the hall is own with credit, and the model's license is
    // unknown. Only the model is exported as a reference, and the license text credits only the
    // two included files.
    std::map<QString, QuilloPackRights> rights{
        {c.room, {QuilloPackLicense::ccBy, u"Bia"_qs, u"IR de Bia, CC-BY"_qs, {}}},
        {c.model, {QuilloPackLicense::unknown, {}, u"Sem crédito"_qs, {}}},
        {c.hall, {QuilloPackLicense::own, {}, u"Minha sala"_qs, {}}}};
    const auto levels = QuilloFactoryLevels::current();
    const QuilloPackExportResult result = quilloExportPack(u"Ana"_qs, levels.lookup(), *c.library, u"p1"_qs,
                                                           {c.lead, c.clean}, rights, u"Sons"_qs);
    ASSERT_EQ(result.referenceOnly.size(), 1u);
    EXPECT_EQ(result.referenceOnly[0].sha256, c.model);

    const QString path = c.dir.filePath(QStringLiteral("out.quillo"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(result.bytes);
    file.close();
    // The check script reads the pack with Python's zipfile and unzip and reports the names,
    // manifest, presets and license as JSON.
    const Json read = Json::parse(run(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUILLO_PACK_CHECK_SCRIPT), path})
                                      .toStdString());
    EXPECT_TRUE(read["resourcesOk"].get<bool>());
    EXPECT_EQ(read["license"], "Créditos dos arquivos deste pacote:\nSala: IR de Bia, CC-BY\nSalão: Minha sala\n");
    const Json& manifest = read["manifest"];
    EXPECT_EQ(manifest["kind"], "collection");
    EXPECT_EQ(manifest["createdWith"]["platform"], "windows");
    std::map<std::string, bool> included;
    for (const Json& r : manifest["resources"]) included[r["sha256"]] = r["included"];
    EXPECT_EQ(included, (std::map<std::string, bool>{{c.room.toStdString(), true},
                                                    {c.hall.toStdString(), true},
                                                    {c.model.toStdString(), false}}));
    // Only the two included files travel, under their digests.
    std::vector<std::string> files;
    for (const Json& name : read["names"])
        if (name.get<std::string>().starts_with("resources/")) files.push_back(name);
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected{"resources/" + c.room.toStdString() + ".wav",
                                      "resources/" + c.hall.toStdString() + ".wav"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    // p2 is the second preset, Clean, whose separately saved cabinet is the room IR.
    EXPECT_EQ(read["presets"]["presets/p2.json"]["cabinetIrId"], lib(c.room).toStdString());

    // One preset, no credits: kind "preset" and no LICENSE.txt.
    const QByteArray single = quilloExportPack(u"Ana"_qs, levels.lookup(), *c.library, u"p2"_qs, {c.clean}, {}, u""_qs).bytes;
    const QuilloPackContent decoded = quilloPackDecode(single);
    EXPECT_EQ(decoded.manifest.kind, u"preset"_qs);
    EXPECT_EQ(decoded.manifest.title, u"SOM IMPORTADO"_qs);
    EXPECT_TRUE(decoded.licenseText.isEmpty());
}

// Two bytes are overwritten inside the stored hall file behind the library's back. The export must
// notice and refuse, naming the file.
TEST(QuilloPackExport, ChangedLibraryFileStopsTheExport)
{
    Creator c;
    const auto found = c.library->find(c.hall);
    ASSERT_TRUE(found);
    QFile stored(found->path);
    ASSERT_TRUE(stored.open(QIODevice::ReadWrite));
    stored.seek(100);
    stored.write("xx");
    stored.close();
    // The library still lists the file as whole until it checks it again.
    try {
        c.exportBoth(ownRights(c));
        ADD_FAILURE() << "exported a changed file";
    } catch (const QuilloPackException& e) {
        EXPECT_EQ(e.message(), u"O arquivo \"Salão\" da Biblioteca foi alterado. Confira a Biblioteca."_qs);
    }
}

TEST(QuilloPackImport, ImportsFallsBackForRefusedFilesAndUndoRestores)
{
    QByteArray pack;
    QString room, hall, model;
    {
        // The creator's Home, with its temporary library, is destroyed before the friend's is
        // made, so only the pack bytes cross over.
        Creator c;
        room = c.room, hall = c.hall, model = c.model;
        pack = c.exportBoth(ownRights(c));
    }
    // A third file the library refuses, used as the cabinet of a third preset.
    QuilloPackContent content = quilloPackDecode(pack);
    // A resource the library will refuse is added as the cabinet of a third preset, and the pack
    // is re-encoded with it included.
    const QByteArray junk("this is not a sound file");
    const QString junkDigest = quilloPackSha256(junk);
    QuilloPackResource resource;
    resource.sha256 = junkDigest;
    resource.type = QuilloPackResourceType::ir;
    resource.displayName = u"Lixo"_qs;
    resource.included = true;
    resource.bytes = junk.size();
    content.manifest.resources.push_back(resource);
    content.files[junkDigest] = junk;
    QuilloPresetValues values(u"clean"_qs);
    values.cabinetIrId = lib(junkDigest);
    content.presets[u"presets/p3.json"_qs] = QuilloUserPreset{u"9"_qs, u"Junk"_qs, values, lib(junkDigest)}.toJson();
    content.manifest.presets.push_back({u"presets/p3.json"_qs, u"Junk"_qs, {junkDigest}, {}});
    pack = quilloPackEncode(content);

    Home friendHome;
    // The friend already has an IR and a preset named Clean, so the import must rename and must
    // leave these untouched on undo.
    const QString mine = friendHome.addFile(u"Minha.wav"_qs, irBytes(0.2));
    friendHome.savePreset(u"Clean"_qs, std::nullopt, lib(mine));
    const QStringList presetsBefore = friendHome.presetIds();
    const QString itemsBefore = libraryItems(friendHome.root);

    QuilloPackImportPlan plan = friendHome.plan(pack);
    // The plan counts four new resources, the pack's three plus the junk, before the library has
    // had the chance to refuse one.
    ASSERT_EQ(plan.newResources.size(), 4u);
    const QuilloPackImportRecord record =
        quilloImportWithRecord(friendHome.archive, *friendHome.library, plan, *friendHome.presets, pack);

    // The refused junk file is not in the record, so undo will not try to remove it.
    EXPECT_EQ(QSet<QString>(record.newResources.begin(), record.newResources.end()),
              (QSet<QString>{room, hall, model}));
    ASSERT_EQ(record.presetIds.size(), 3);
    ASSERT_EQ(friendHome.archive.records().size(), 1u);
    EXPECT_EQ(friendHome.archive.records()[0], record);
    EXPECT_TRUE(QFileInfo::exists(friendHome.archive.dir() + u"/"_qs + QuilloPackArchive::packCopyName(record)));
    EXPECT_TRUE(QuilloPackArchive::packCopyName(record).startsWith(u"anapack1_"_qs));
    // The scratch folder is gone; an imported file keeps its digest as its name.
    EXPECT_TRUE(QDir(friendHome.archive.dir()).entryList({u"preparo_*"_qs}, QDir::Dirs).isEmpty());
    EXPECT_EQ(friendHome.library->find(room)->displayName, room);

    const auto saved = friendHome.presets->loadAll();
    // The friend's own Clean comes first, then Lead, the renamed Clean, and the junk preset.
    ASSERT_EQ(saved.size(), 4);
    EXPECT_EQ(saved[1].name, u"Lead"_qs);
    EXPECT_EQ(saved[1].values.namUserId, lib(model));
    EXPECT_EQ(saved[2].name, u"Clean (importado)"_qs);
    EXPECT_EQ(saved[2].cabinetIrId, lib(room));
    // The preset whose cabinet was refused falls back to the default cabinet in both its values
    // and its saved cabinet.
    EXPECT_EQ(saved[3].values.cabinetIrId, u"default_cabinet"_qs);
    EXPECT_EQ(saved[3].cabinetIrId, u"default_cabinet"_qs);
    // After the import, the plan item for the third preset carries a note quoting the library's
    // refusal reason.
    ASSERT_EQ(plan.items[2].notes.size(), 1);
    EXPECT_TRUE(plan.items[2].notes[0].startsWith(u"O gabinete do pacote não pôde ser usado (Incompatível com o motor atual.)"_qs))
        << plan.items[2].notes[0].toStdString();
    EXPECT_EQ(plan.items[0].decision.describe(), u"Volume igual ao do criador."_qs);

    // Undo must give back the exact preset ids and library items from before the import and drop
    // the record. The pack copy stays in the archive.
    quilloUndoWithRecord(friendHome.archive, *friendHome.library, *friendHome.presets, record);
    EXPECT_EQ(friendHome.presetIds(), presetsBefore);
    EXPECT_EQ(libraryItems(friendHome.root), itemsBefore);
    EXPECT_TRUE(friendHome.archive.records().empty());
    EXPECT_TRUE(QFileInfo::exists(friendHome.archive.dir() + u"/"_qs + QuilloPackArchive::packCopyName(record)));
}

// The same bytes imported under another name return the existing digest without a second stored
// copy. A text file is refused with the library's own reason.
TEST(QuilloPackLibraryPort, ImportFileOfAFileAlreadyThereGivesItsIdAndRefusesWithTheLibrarysReason)
{
    Home h;
    const QString first = h.addFile(u"Sala.wav"_qs, irBytes(0.3));
    const QStringList stored = QDir(h.root + u"/originais"_qs).entryList(QDir::Files);
    EXPECT_EQ(h.addFile(u"Outra.wav"_qs, irBytes(0.3)), first);
    EXPECT_EQ(QDir(h.root + u"/originais"_qs).entryList(QDir::Files), stored);  // no second copy
    try {
        h.addFile(u"notas.txt"_qs, "apenas texto");
        ADD_FAILURE() << "imported a text file";
    } catch (const QuilloPackException& e) {
        EXPECT_EQ(e.message(), u"Não é um NAM nem um IR."_qs);
    }
}

// After the import, the user's own preset uses the room, a song board slot the model, and the
// selected-cabinet preference the hall. Undo removes the two imported presets but must keep all
// three files.
TEST(QuilloPackImport, UndoKeepsFilesStillInUse)
{
    QByteArray pack;
    QString room, hall, model;
    {
        Creator c;
        room = c.room, hall = c.hall, model = c.model;
        pack = c.exportBoth(ownRights(c));
    }
    Home h;
    QuilloPackImportPlan plan = h.plan(pack);
    const QuilloPackImportRecord record = quilloImportWithRecord(h.archive, *h.library, plan, *h.presets, pack);
    ASSERT_EQ(record.newResources.size(), 3);
    // After the import: a preset of the user's own uses the room, a song board the model, the saved cabinet the hall.
    h.savePreset(u"Meu"_qs, std::nullopt, lib(room));
    QuilloSongBoard board;
    board.id = u"b1"_qs;
    QuilloPresetValues slotValues(u"clean"_qs);
    slotValues.namUserId = lib(model);
    QuilloSongSlot slot{QuilloSongPresetBaseSource::factory, u"clean"_qs, u"CLEAN"_qs, slotValues};
    board.songSlots[0] = slot;
    QuilloSongPresetStore(h.preferences).save(board);
    h.preferences.setString(QString::fromLatin1(QuilloCabinetIrManager::kSelectedKey), lib(hall));

    quilloUndoWithRecord(h.archive, *h.library, *h.presets, record);
    EXPECT_EQ(h.presets->loadAll().size(), 1);
    for (const QString& digest : {room, hall, model}) EXPECT_TRUE(h.library->find(digest)) << digest.toStdString();
}

// The preset port of a real store that fails, or lets the test crash, at a chosen save.
class FaultyPresets : public QuilloPackAppPresets {
public:
    explicit FaultyPresets(QuilloPackAppPresets& real) : m_real(real) {}
    int failAtSave = 0;  // 1-based; 0: never
    int saves = 0;
    QList<QuilloUserPreset> loadAll() override { return m_real.loadAll(); }
    QuilloUserPreset save(const QString& name, const QuilloPresetValues& values,
                          const std::optional<QString>& cabinetIrId, const QString& id) override
    {
        // The counter goes up before the comparison, so with failAtSave = 2 the second call throws
        // before saving and the first preset stays.
        if (++saves == failAtSave) throw std::runtime_error("disco cheio");
        return m_real.save(name, values, cabinetIrId, id);
    }
    void remove(const QString& id) override { m_real.remove(id); }
    std::vector<QString> digestsInUseElsewhere() override { return m_real.digestsInUseElsewhere(); }

private:
    QuilloPackAppPresets& m_real;
};

// A pack of three presets using two new IRs and a model.
QByteArray threePresetPack()
{
    // The third preset reuses the hall, so the pack still carries only the three files.
    Creator c;
    const auto levels = QuilloFactoryLevels::current();
    auto third = c.savePreset(u"Third"_qs, std::nullopt, lib(c.hall));
    return quilloExportPack(u"Ana"_qs, levels.lookup(), *c.library, u"tres"_qs, {c.lead, c.clean, third},
                            ownRights(c), u"Três"_qs)
        .bytes;
}

// After reopening: the record lists exactly the presets and files that exist, and undo gives back the earlier state.
void expectExactRecordAndUndo(Home& h, const QStringList& presetsBefore, const QString& itemsBefore, int presetsMade)
{
    // Reopening the library and making a fresh archive means the checks read what reached disk,
    // not state held in memory.
    h.close();
    h.open();
    QuilloPackArchive reopened(h.root);
    const auto records = reopened.records();
    ASSERT_EQ(records.size(), 1u);
    const QuilloPackImportRecord& record = records[0];
    QStringList created = h.presetIds();
    // Presets created by the import are the current ids minus those that existed before.
    for (const QString& id : presetsBefore) created.removeAll(id);
    EXPECT_EQ(record.presetIds, created);
    EXPECT_EQ(record.presetIds.size(), presetsMade);
    // In both fault cases the record lists all three files, even though preset saving stopped
    // after the first.
    EXPECT_EQ(record.newResources.size(), 3);
    for (const QString& digest : record.newResources) EXPECT_TRUE(h.library->find(digest));

    quilloUndoWithRecord(reopened, *h.library, *h.presets, record);
    EXPECT_EQ(h.presetIds(), presetsBefore);
    EXPECT_EQ(libraryItems(h.root), itemsBefore);
    EXPECT_TRUE(reopened.records().empty());
}

TEST(QuilloPackImportFaults, StoreFailingAtTheSecondPresetLeavesAnExactRecord)
{
    const QByteArray pack = threePresetPack();
    Home h;
    h.addFile(u"Minha.wav"_qs, irBytes(0.2));
    h.savePreset(u"Antes"_qs, std::nullopt, std::nullopt);
    const QStringList presetsBefore = h.presetIds();
    const QString itemsBefore = libraryItems(h.root);

    FaultyPresets faulty(*h.presets);
    // The second save throws, so the import stops with exactly one new preset.
    faulty.failAtSave = 2;
    QuilloPackImportPlan plan = h.plan(pack);
    EXPECT_THROW(quilloImportWithRecord(h.archive, *h.library, plan, faulty, pack), std::runtime_error);
    expectExactRecordAndUndo(h, presetsBefore, itemsBefore, 1);
}

TEST(QuilloPackImportFaults, CrashAfterTheFirstPresetIsUndoneAfterReopening)
{
    const QByteArray pack = threePresetPack();
    Home h;
    h.addFile(u"Minha.wav"_qs, irBytes(0.2));
    h.savePreset(u"Antes"_qs, std::nullopt, std::nullopt);
    const QStringList presetsBefore = h.presetIds();
    const QString itemsBefore = libraryItems(h.root);

    QuilloPackImportPlan plan = h.plan(pack);
    // The process dies right after the first preset and its record are saved: no clean-up code runs.
    auto crash = [&](const QuilloPackImportRecord& record) {
        if (record.presetIds.size() == 1 && h.presetIds().contains(record.presetIds[0])) throw SimulatedCrash{};
    };
    EXPECT_THROW(quilloImportWithRecord(h.archive, *h.library, plan, *h.presets, pack, crash), SimulatedCrash);
    // The interrupted import leaves its scratch folder behind.
    EXPECT_EQ(QDir(h.archive.dir()).entryList({u"preparo_*"_qs}, QDir::Dirs).size(), 1);
    expectExactRecordAndUndo(h, presetsBefore, itemsBefore, 1);

    // The next import deletes the scratch folder the crash left.
    QuilloPackImportPlan again = h.plan(pack);
    // A later import clears the leftover scratch folder.
    quilloImportWithRecord(h.archive, *h.library, again, *h.presets, pack);
    EXPECT_TRUE(QDir(h.archive.dir()).entryList({u"preparo_*"_qs}, QDir::Dirs).isEmpty());
}

}  // namespace
}  // namespace quillo::app

// Backup and restore through the real song library and preset stores: a round
// trip onto a wiped installation whose tracks were imported again in another
// order, the exact file read back by Python's json, and the faults: a second
// restore, a malformed element, a write stopped before the rename, a full
// disk, no file at all, a damaged file with a good .bak.
#include "profile_test_support.h"

#include "features/presets/factory_presets.h"
#include "features/profile/application/state/profile_notifiers.h"
#include "features/profile/domain/quillo_backup_file.h"
#include "features/profile/presentation/backup_section.h"
#include "features/profile/presentation/backup_section_controller.h"
#include "l10n/quillo_locale_notifier.h"
#include "qt/screen_grab.h"
#include "shared/short_messages.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

using test::await;
using test::ProfileRig;

QuilloPresetValues valuesFrom(int factory, double guitarVolume)
{
    // Copies factory preset number factory and overrides guitarVolume, so the stored values differ
    // from the factory preset itself.
    QuilloPresetValues values = quilloFactoryPresets().at(static_cast<std::size_t>(factory))->copy();
    values.guitarVolume = guitarVolume;
    return values;
}

// Only slots 0 and 5 are filled. Slot 5 names the user-preset id that fillLibrary saves as "Meu
// Limpo".
QuilloSongBoard boardNamed(const QString& id, const QString& song)
{
    QuilloSongBoard board;
    board.id = id;
    board.songName = song;
    board.songSlots[0] = QuilloSongSlot{QuilloSongPresetBaseSource::factory, QStringLiteral("factory_1"),
                                        QStringLiteral("LIMPO"), valuesFrom(0, 7.5)};
    board.songSlots[5] = QuilloSongSlot{QuilloSongPresetBaseSource::myPreset, QStringLiteral("1765650000000001"),
                                        QStringLiteral("Meu Limpo"), valuesFrom(2, 4.0)};
    return board;
}

// Serializes to compact JSON text, so snapshots compare as exact strings with order included.
QString jsonOf(const QList<QuilloUserPreset>& presets)
{
    QuilloJson list = QuilloJson::array();
    for (const auto& p : presets) list.push_back(p.toJson());
    return QString::fromStdString(list.dump());
}

QString jsonOf(const QList<QuilloSongBoard>& boards)
{
    QuilloJson list = QuilloJson::array();
    for (const auto& b : boards) list.push_back(b.toJson());
    return QString::fromStdString(list.dump());
}

// A show as the guitarist sees it: name, times, and each entry's track (by
// content) and song board, in order.
struct ShowView {
    QString name;
    qint64 createdAt;
    std::optional<qint64> scheduledAt;
    // Tracks appear by file hash, not by id, so a library imported again with new ids still
    // compares equal.
    QStringList entries;  // "<track hash>|<board id or ->|<position>"
    bool operator==(const ShowView&) const = default;
};

// gtest calls this to print a ShowView in failure messages instead of raw bytes.
void PrintTo(const ShowView& s, std::ostream* out)
{
    *out << s.name.toStdString() << " @" << s.createdAt << " [" << s.entries.join(", ").toStdString() << "]";
}

QList<ShowView> showsOf(ProfileRig& rig)
{
    // Maps library ids to hashes. An entry whose track is gone shows as "?", and an entry with no
    // board as "-".
    QHash<std::int64_t, QString> hashes;
    for (const LibraryTrack& t : await(rig.tracks->allTracks())) hashes.insert(t.id, t.fileHash);
    QList<ShowView> views;
    for (const Show& show : await(rig.shows->allShows())) {
        ShowView view{show.name, show.createdAt.toSecsSinceEpoch(),
                      show.scheduledAt ? std::optional<qint64>(show.scheduledAt->toSecsSinceEpoch()) : std::nullopt, {}};
        for (const SetlistItem& item : await(rig.setlists->itemsForShow(show.id)))
            view.entries << hashes.value(item.trackId, QStringLiteral("?")) + QLatin1Char('|') +
                                item.presetId.value_or(QStringLiteral("-")) + QLatin1Char('|') + QString::number(item.position);
        views << view;
    }
    return views;
}

// What the rig holds now, to compare before and after.
struct Snapshot {
    QString presets;
    QString boards;
    QList<ShowView> shows;
};

Snapshot snapshotOf(ProfileRig& rig)
{
    return {jsonOf(rig.userPresets->loadAll()), jsonOf(rig.songBoards->loadAll()), showsOf(rig)};
}

// The library of the round trip: 2 presets, 1 board, 2 shows (one scheduled,
// entries at positions 0, 4 and 7 linked to the board).
struct Fixture {
    QStringList sources;  // a, b, c, filler
    QList<LibraryTrack> tracks;
};

// Builds four tracks, two user presets with fixed ids (one without cabinet, one with markup in its
// name), one board and two shows, each created at its own rig.now. The clock is finally left at
// the time the backup will stamp.
Fixture fillLibrary(ProfileRig& rig)
{
    Fixture f;
    for (const char* name : {"a.wav", "b.mp3", "c.flac", "filler.wav"}) f.sources << rig.audioSource(QString::fromLatin1(name));
    for (const QString& source : f.sources) f.tracks << rig.import(source);
    rig.userPresets->save(QStringLiteral("Meu Limpo"), valuesFrom(0, 6.5), QStringLiteral("taylor_814ce"),
                          QStringLiteral("1765650000000001"));
    rig.userPresets->save(QStringLiteral("Drive <b>quente</b>"), valuesFrom(3, 9.0), std::nullopt,
                          QStringLiteral("1765650000000002"));
    rig.songBoards->save(boardNamed(QStringLiteral("board-1"), QStringLiteral("Asa Branca")));

    rig.now = QDateTime(QDate(2026, 12, 1), QTime(10, 0, 0));
    const Show scheduled = await(rig.shows->createShow(QStringLiteral("Sexta no Bar"), QDateTime(QDate(2026, 12, 20), QTime(21, 30))));
    QList<SetlistItem> items;
    for (int i = 0; i < 8; ++i) {
        // Track a lands at position 0, b at 4, c at 7, and the filler everywhere else.
        const std::int64_t track = i == 0 ? f.tracks[0].id : i == 4 ? f.tracks[1].id : i == 7 ? f.tracks[2].id : f.tracks[3].id;
        items << await(rig.setlists->addTrackToShow(scheduled.id, track));
    }
    for (const SetlistItem& item : items) {
        // Assumes addTrackToShow gave positions 0..7 in order of adding. Removing the fillers
        // leaves gaps, so the show keeps positions 0, 4 and 7.
        if (item.position == 0 || item.position == 4 || item.position == 7)
            await(rig.setlists->setSongBoardId(item.id, QStringLiteral("board-1")));
        else
            await(rig.setlists->removeItem(item.id));
    }
    rig.now = QDateTime(QDate(2026, 12, 2), QTime(11, 30, 0));
    const Show rehearsal = await(rig.shows->createShow(QStringLiteral("Ensaio")));
    await(rig.setlists->addTrackToShow(rehearsal.id, f.tracks[1].id));
    // This instant, with its milliseconds, becomes both exportedAt and the stored last-backup text
    // expected below.
    rig.now = QDateTime(QDate(2026, 12, 13), QTime(21, 4, 5, 123));
    return f;
}

BackupSectionSources cardSources(ProfileRig& rig, std::shared_ptr<QuilloBackupStatus> status)
{
    // Captures rig by reference, so the card reads the test's rig.now and targets at call time;
    // the rig must outlive the controller.
    return {rig.service, [&rig] { return rig.targets(); }, std::move(status), &QuilloLocaleNotifier::shared(), {},
            [&rig] { return rig.now; }};
}

TEST(BackupRestore, RoundTripOntoAWipedInstallationKeepsEverythingAndASecondRestoreAddsNothing)
{
    ProfileRig rig;
    const Fixture f = fillLibrary(rig);
    const Snapshot before = snapshotOf(rig);
    ASSERT_EQ(before.shows.size(), 2);
    ASSERT_EQ(before.shows[1].entries.size(), 3);

    // backupNow writes quillo_backup.json in the documents folder and stores the last-backup text
    // at the clock's current time.
    const QuilloBackupResult result = await(rig.service->backupNow(rig.targets()));
    EXPECT_EQ(result.filePath, rig.documents() + QStringLiteral("/quillo_backup.json"));
    EXPECT_EQ(rig.preferences->getString(QuilloBackupService::kLastBackupKey), QStringLiteral("2026-12-13T21:04:05.123"));

    // An independent reader: the key order, the compact form, the entries with their links and tracks.
    const QString kept = test::screenGrabFolder() + QStringLiteral("/quillo_backup_roundtrip.json");
    // The copy goes to the screen-grab folder and is read by Python. That reader checks key order,
    // the compact separators, null cabinetIrId, item gaps kept as 0, 4 and 7, titles taken from
    // file names, 64-character hashes, and no presetId key on an entry without a board.
    QFile::remove(kept);
    ASSERT_TRUE(QFile::copy(rig.backupFile(), kept));
    const QString read = test::python(QStringLiteral(R"(
import json, sys
raw = open(sys.argv[1], encoding='utf-8').read()
d = json.loads(raw)
print(list(d.keys()))
print('compact' if '\n' not in raw and ', ' not in raw and '": ' not in raw else 'indented')
print(d['version'], d['exportedAt'], len(d['userPresets']), len(d['songBoards']), [s['name'] for s in d['shows']])
print(list(d['userPresets'][0].keys()), d['userPresets'][0]['cabinetIrId'], d['userPresets'][1]['cabinetIrId'])
print(list(d['songBoards'][0].keys()), len(d['songBoards'][0]['slots']))
s = d['shows'][1]
print(list(s.keys()), s['createdAt'], s['scheduledAt'], d['shows'][0]['scheduledAt'])
print([(i['position'], i['presetId'], i['title']) for i in s['items']])
print(all(len(i['fileHash']) == 64 for i in s['items']), 'presetId' in d['shows'][0]['items'][0])
)"), {kept});
    EXPECT_EQ(read, QStringLiteral(
                        "['version', 'exportedAt', 'userPresets', 'songBoards', 'shows']\n"
                        "compact\n"
                        "1 2026-12-13T21:04:05.123 2 1 ['Ensaio', 'Sexta no Bar']\n"
                        "['id', 'name', 'values', 'cabinetIrId'] taylor_814ce None\n"
                        "['id', 'songName', 'slots'] 8\n"
                        "['name', 'createdAt', 'scheduledAt', 'items'] 2026-12-01T10:00:00.000 2026-12-20T21:30:00.000 None\n"
                        "[(0, 'board-1', 'a'), (4, 'board-1', 'b'), (7, 'board-1', 'c')]\n"
                        "True False"));

    // A new installation: preferences, vault and library gone; the tracks imported again in another order.
    rig.wipe();
    ASSERT_TRUE(rig.userPresets->loadAll().isEmpty());
    QList<LibraryTrack> again;
    for (const int i : {3, 2, 0, 1}) again << rig.import(f.sources[i]);
    ASSERT_NE(again[2].id, f.tracks[0].id) << "the ids must differ for the test to mean anything";

    // The restore finds tracks by hash, which is why the gapped positions 0, 4 and 7 come back
    // renumbered as 0, 1 and 2.
    const QuilloRestoreResult restored = await(rig.service->restore(rig.targets()));
    EXPECT_EQ(restored.showsCreated, 2);
    EXPECT_EQ(restored.entriesSkipped, 0);
    const Snapshot after = snapshotOf(rig);
    EXPECT_EQ(after.presets, before.presets);
    EXPECT_EQ(after.boards, before.boards);
    ASSERT_EQ(after.shows.size(), 2);
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(before.shows[s].name.toStdString());
        EXPECT_EQ(after.shows[s].name, before.shows[s].name);
        EXPECT_EQ(after.shows[s].createdAt, before.shows[s].createdAt);
        EXPECT_EQ(after.shows[s].scheduledAt, before.shows[s].scheduledAt);
    }
    const QString hashA = f.tracks[0].fileHash, hashB = f.tracks[1].fileHash, hashC = f.tracks[2].fileHash;
    EXPECT_EQ(after.shows[1].entries, (QStringList{hashA + "|board-1|0", hashB + "|board-1|1", hashC + "|board-1|2"}));
    EXPECT_EQ(after.shows[0].entries, QStringList{hashB + "|-|0"});
    // wipe cleared the preference and a restore does not set it, so it stays absent.
    EXPECT_EQ(rig.preferences->getString(QuilloBackupService::kLastBackupKey), std::nullopt) << "a restore sets no backup time";

    // Restoring the same file again adds nothing.
    const QuilloRestoreResult second = await(rig.service->restore(rig.targets()));
    EXPECT_EQ(second.showsCreated, 0);
    EXPECT_EQ(second.showsSkipped, 2);
    const Snapshot twice = snapshotOf(rig);
    EXPECT_EQ(twice.presets, after.presets);
    EXPECT_EQ(twice.boards, after.boards);
    EXPECT_EQ(twice.shows, after.shows);

    // What the restore was about to overwrite lies beside the backup.
    const auto safety = decodeQuilloBackup(test::readAll(rig.service->beforeRestoreFilePath()));
    EXPECT_EQ(jsonOf(safety.userPresets), after.presets);
    EXPECT_EQ(safety.shows->size(), 2);
}

TEST(BackupRestore, EmptyBackupIsTheBareObjectAndTheCardSaysToday)
{
    ProfileRig rig;
    // QuilloBackupStatus caches lastBackupAt. Writing the preference directly requires
    // invalidate() before the card reads the new value.
    auto status = std::make_shared<QuilloBackupStatus>([&] { return rig.service->lastBackupAt(); });
    BackupSectionController card(cardSources(rig, status));
    EXPECT_EQ(card.lastBackupText(), QStringLiteral("Nenhum backup ainda"));
    card.makeBackup();
    // makeBackup runs asynchronously, and running() drops to 0 when it has finished and posted its
    // snack-bar message.
    ASSERT_TRUE(test::waitFor([&] { return card.running() == 0; }));
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Backup criado com sucesso"));
    // An empty library still writes all five keys with empty arrays, in the same compact form.
    EXPECT_EQ(test::readAll(rig.backupFile()),
              QByteArray(R"({"version":1,"exportedAt":"2026-12-13T21:04:05.123","userPresets":[],"songBoards":[],"shows":[]})"));
    EXPECT_EQ(test::python(QStringLiteral("import json,sys; print(json.load(open(sys.argv[1])))"), {rig.backupFile()}),
              QStringLiteral("{'version': 1, 'exportedAt': '2026-12-13T21:04:05.123', 'userPresets': [], 'songBoards': [], 'shows': []}"));
    // The card formats against rig.now: a backup on the same day shows "Hoje" with the time, and
    // after one more day it shows only the date in day/month/year order.
    EXPECT_EQ(card.lastBackupText(), QStringLiteral("Hoje • 21:04"));
    rig.now = rig.now.addDays(1);
    EXPECT_EQ(card.lastBackupText(), QStringLiteral("13/12/2026"));

    // A last-backup time that is not a date reads as none.
    rig.preferences->setString(QuilloBackupService::kLastBackupKey, QStringLiteral("ontem"));
    status->invalidate();
    EXPECT_EQ(card.lastBackupText(), QStringLiteral("Nenhum backup ainda"));

    // The card for review.
    rig.preferences->setString(QuilloBackupService::kLastBackupKey, quilloIsoText(rig.now.addSecs(-3600)));
    status->invalidate();
    // The confirm callback always declines, so a restore started from this view would stop at the
    // confirmation.
    BackupSection view(card, [](QWidget*, const QuilloConfirmTexts&) { return false; });
    EXPECT_EQ(view.valueLabel()->text(), QStringLiteral("Hoje • 20:04"));
    EXPECT_EQ(view.backupButton()->text(), QStringLiteral("Fazer backup"));
    EXPECT_EQ(view.restoreButton()->text(), QStringLiteral("Restaurar"));
    QWidget page;
    page.setObjectName(QStringLiteral("profilePage"));
    page.setStyleSheet(QStringLiteral("QWidget#profilePage { background: #0B0D12; }"));
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(16, 16, 16, 16);
    view.setParent(&page);
    layout->addWidget(&view);
    layout->addStretch(1);
    test::grabPng(page, QStringLiteral("backup_card"), QSize(420, 260));
    // view is a stack object declared before page, so page is destroyed first; detaching view
    // keeps page from deleting it.
    view.setParent(nullptr);
}

TEST(BackupRestore, RestoreFaultsChangeNothingAndSaySo)
{
    ProfileRig rig;
    fillLibrary(rig);
    // A preset is saved after the backup, so any restore that applied anything would change the
    // snapshot taken next.
    await(rig.service->backupNow(rig.targets()));
    const QByteArray good = test::readAll(rig.backupFile());
    QuilloJson doc = QuilloJson::parse(good.toStdString());
    rig.userPresets->save(QStringLiteral("Depois do backup"), valuesFrom(1, 3.0));
    const Snapshot before = snapshotOf(rig);

    auto status = std::make_shared<QuilloBackupStatus>([&] { return rig.service->lastBackupAt(); });
    BackupSectionController card(cardSources(rig, status));
    auto restoreThroughCard = [&] {
        // Dismissing first makes current() show only the message of this restore.
        SnackBar::shared().dismiss();
        card.restore();
        EXPECT_TRUE(test::waitFor([&] { return card.running() == 0; }));
        return SnackBar::shared().current();
    };

    const struct {
        const char* name;
        std::function<void()> prepare;
        QString message;
    } cases[] = {
        {"a malformed board in the middle",
         [&] {
             QuilloJson bad = doc;
             // Inserts a board whose songName is a number at index 1, followed by a good copy. The
             // error names songBoards[1], and the good elements around it are not applied either.
             bad["songBoards"].push_back({{"id", "board-2"}, {"songName", 5}});
             bad["songBoards"].push_back(bad["songBoards"][0]);
             test::writeAll(rig.backupFile(), QByteArray::fromStdString(bad.dump()));
         },
         QStringLiteral("Backup não restaurado: songBoards[1]: ")},
        {"an entry whose createdAt is not a date",
         [&] {
             QuilloJson bad = doc;
             bad["shows"][1]["createdAt"] = "amanhã";
             test::writeAll(rig.backupFile(), QByteArray::fromStdString(bad.dump()));
         },
         QStringLiteral("Backup não restaurado: shows[1].createdAt: ")},
        {"a track id beyond 64 bits",
         [&] {
             // Overwrites the first trackId in the compact text with a value above the signed
             // 64-bit range. The splice relies on a comma following that value.
             std::string text = doc.dump();
             const auto at = text.find("\"trackId\":");
             const auto end = text.find(',', at);
             text.replace(at, end - at, "\"trackId\":18446744073709551615");
             test::writeAll(rig.backupFile(), QByteArray::fromStdString(text));
         },
         QStringLiteral("Backup não restaurado: shows[0].items[0].trackId: ")},
        {"text that is not JSON and no .bak",
         [&] { test::writeAll(rig.backupFile(), good.left(good.size() / 2)); },
         QStringLiteral("Backup não restaurado: o arquivo está danificado ou cortado; nada foi alterado.")},
        {"no file and no .bak",
         [&] { QFile::remove(rig.backupFile()); },
         QStringLiteral("Backup não restaurado: Nenhum arquivo de backup encontrado.")},
    };
    // Cases run in order on the same files, each overwriting the backup. After every failed
    // restore the snapshot must be unchanged and no before-restore file written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const QString shown = restoreThroughCard();
        EXPECT_TRUE(shown.startsWith(c.message)) << shown.toStdString();
        const Snapshot after = snapshotOf(rig);
        EXPECT_EQ(after.presets, before.presets);
        EXPECT_EQ(after.boards, before.boards);
        EXPECT_EQ(after.shows, before.shows);
        EXPECT_FALSE(QFile::exists(rig.service->beforeRestoreFilePath())) << "nothing was about to be written";
    }

    // A damaged file with a good .bak beside it: the .bak is restored.
    test::writeAll(rig.backupFile() + QStringLiteral(".bak"), good);
    test::writeAll(rig.backupFile(), good.left(100));
    EXPECT_EQ(restoreThroughCard(), QStringLiteral("Backup restaurado com sucesso"));
    EXPECT_EQ(rig.userPresets->loadAll().constLast().name, QStringLiteral("Drive <b>quente</b>"))
        << "the backup's presets end the list in its order";
    EXPECT_EQ(showsOf(rig), before.shows) << "shows already there are not added again";
}

TEST(BackupRestore, MergeRulesForOlderFilesMissingTracksAndRepeatedShows)
{
    ProfileRig rig;
    const LibraryTrack a = rig.import(rig.audioSource(QStringLiteral("a.wav")));
    const LibraryTrack b = rig.import(rig.audioSource(QStringLiteral("b.wav")));
    const QString unknownHash(64, QLatin1Char('e'));
    // Older items carry only trackId and are matched by id: 999 matches nothing and is skipped,
    // and positions 3 and 9 become 0 and 1. In "Com hash" the unknown hash wins over the matching
    // id 77 or a's id, so that item is skipped while the known hash links to b with preset "x".
    const QString older = QStringLiteral(R"({"version":1,"exportedAt":"2026-01-01T00:00:00.000",
        "userPresets":[],"songBoards":[],"shows":[
        {"name":"Antigo","createdAt":"2026-01-01T10:00:00.000","scheduledAt":null,
         "items":[{"trackId":%1,"position":3},{"trackId":%2,"position":9},{"trackId":999,"position":12}]},
        {"name":"Com hash","createdAt":"2026-01-02T10:00:00.000","scheduledAt":"2026-02-01T20:00:00.000",
         "items":[{"trackId":%1,"position":0,"fileHash":"%3","title":"sumiu"},{"trackId":77,"position":1,"fileHash":"%4","presetId":"x"}]},
        {"name":"Repetido","createdAt":"2026-01-03T10:00:00.000","scheduledAt":null,"items":[]},
        {"name":"Repetido","createdAt":"2026-01-03T10:00:00.000","scheduledAt":null,"items":[]}]})")
                              .arg(a.id)
                              .arg(b.id)
                              .arg(unknownHash, b.fileHash);
    test::writeAll(rig.backupFile(), older.toUtf8());
    const QuilloRestoreResult result = await(rig.service->restore(rig.targets()));
    EXPECT_EQ(result.showsCreated, 3);
    EXPECT_EQ(result.showsSkipped, 1) << "two equal entries make one show";
    EXPECT_EQ(result.entriesSkipped, 2) << "a missing track id and an unknown hash";
    const QList<ShowView> shows = showsOf(rig);
    ASSERT_EQ(shows.size(), 3);
    // Index 2 holds "Antigo", the earliest-created show, consistent with the round trip's later
    // show coming first.
    EXPECT_EQ(shows[2].name, QStringLiteral("Antigo"));
    EXPECT_EQ(shows[2].entries, (QStringList{a.fileHash + "|-|0", b.fileHash + "|-|1"})) << "an older file restores by id";
    EXPECT_EQ(shows[1].entries, QStringList{b.fileHash + "|x|0"})
        << "an unknown hash is skipped, never linked to the track that has its saved id";

    // A file without "shows" restores presets and boards and leaves the shows alone.
    rig.userPresets->save(QStringLiteral("Local"), valuesFrom(0, 5.0), std::nullopt, QStringLiteral("1"));
    // This file has no version and no shows key. Preset id "1" replaces the local preset with that
    // id, boards are restored, and the shows stay as they were.
    const QString presetsOnly =
        QStringLiteral(R"({"userPresets":[%1],"songBoards":[%2]})")
            .arg(QString::fromStdString(QuilloUserPreset{QStringLiteral("1"), QStringLiteral("Do backup"), valuesFrom(1, 2.0), std::nullopt}.toJson().dump()),
                 QString::fromStdString(boardNamed(QStringLiteral("b"), QStringLiteral("Song")).toJson().dump()));
    test::writeAll(rig.backupFile(), presetsOnly.toUtf8());
    await(rig.service->restore(rig.targets()));
    ASSERT_EQ(rig.userPresets->loadAll().size(), 1);
    EXPECT_EQ(rig.userPresets->loadAll()[0].name, QStringLiteral("Do backup")) << "the same id is replaced";
    EXPECT_EQ(rig.songBoards->loadAll().size(), 1);
    EXPECT_EQ(showsOf(rig), shows);
}

TEST(BackupRestore, AStoppedOrFailedWriteKeepsThePreviousBackupAndItsTime)
{
    bool stop = false;
    QuilloBackupService::Options options;
    // The hook runs between writing the temporary file and the rename, and throws only while stop
    // is set.
    options.beforeRename = [&] {
        if (stop) throw std::runtime_error("interrompido antes de renomear");
    };
    ProfileRig rig(options);
    fillLibrary(rig);
    await(rig.service->backupNow(rig.targets()));
    const QByteArray previous = test::readAll(rig.backupFile());
    const auto previousTime = rig.preferences->getString(QuilloBackupService::kLastBackupKey);
    rig.userPresets->save(QStringLiteral("Novo"), valuesFrom(1, 1.0));
    // Ten minutes later, a successful backup would show 21:14 instead of 21:04.
    rig.now = rig.now.addSecs(600);

    auto status = std::make_shared<QuilloBackupStatus>([&] { return rig.service->lastBackupAt(); });
    BackupSectionController card(cardSources(rig, status));
    const struct {
        const char* name;
        std::function<void()> prepare, undo;
        QString message;
    } cases[] = {
        {"stopped between the temporary file and the rename", [&] { stop = true; }, [&] { stop = false; },
         QStringLiteral("Backup não foi feito: interrompido antes de renomear")},
        {"a write that fails (a folder where the temporary file goes)",
         [&] { QDir().mkpath(rig.backupFile() + QStringLiteral(".tmp/x")); },
         [&] { QDir(rig.backupFile() + QStringLiteral(".tmp")).removeRecursively(); },
         QStringLiteral("Backup não foi feito: não foi possível gravar")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        SnackBar::shared().dismiss();
        card.makeBackup();
        ASSERT_TRUE(test::waitFor([&] { return card.running() == 0; }));
        EXPECT_TRUE(SnackBar::shared().current().startsWith(c.message)) << SnackBar::shared().current().toStdString();
        EXPECT_EQ(test::readAll(rig.backupFile()), previous);
        EXPECT_EQ(rig.preferences->getString(QuilloBackupService::kLastBackupKey), previousTime);
        EXPECT_EQ(card.lastBackupText(), QStringLiteral("Hoje • 21:04"));
        // Each case is undone before the next, so the final backup below can succeed.
        c.undo();
    }
    await(rig.service->backupNow(rig.targets()));
    // A successful write keeps the file it replaces as .bak. After invalidate() the card shows the
    // new time, 21:14.
    EXPECT_EQ(test::readAll(rig.backupFile() + QStringLiteral(".bak")), previous) << "the previous backup is kept as .bak";
    status->invalidate();
    EXPECT_EQ(card.lastBackupText(), QStringLiteral("Hoje • 21:14"));
}

}  // namespace
}  // namespace quillo::app

// The shows and the set list of the SONG screen, through their controller on
// the real song library in the test's home: the drag table, the typed order,
// the date range, removed tracks and deleted boards, the blank show name, the
// replace search, and a whole set list whose database an independent reader
// (Python's sqlite3) checks.
#include "design_system/quillo_date_picker.h"
#include "features/presets/preset_stores.h"
#include "features/song_engine/song_shows_controller.h"

#include "qt/screen_grab.h"
#include "song_audio_fixtures.h"

#include <QCalendarWidget>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace quillo::app {
namespace {

LibraryTrack addTrack(const QString& title)
{
    auto repository = songLibraryProviders().songLibraryRepositoryProvider.read();
    // The title is hashed together with the current time in milliseconds, then written as 64 hex
    // digits padded on the left with zeros. A title added again later therefore gets a different
    // hash, and the repository is given a hash in a fixed-width form.
    const QString hash = QStringLiteral("%1").arg(qHash(title + QString::number(QDateTime::currentMSecsSinceEpoch())), 64, 16, QLatin1Char('0'));
    auto added = repository->addTrack(hash, QStringLiteral("wav"), QStringLiteral("/nowhere/%1.wav").arg(title), title);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. If the add fails, the test is marked failed, and the returned track comes
    // from a future that did not succeed.
    EXPECT_TRUE(test::waitFor(added));
    return added.result();
}

class SongShowsTest : public ::testing::Test {
protected:
    // A new active show with one item per title (an empty title: a track not in the library).
    void makeShow(const QString& name, const QStringList& titles)
    {
        // The new show becomes the active one, and activeShowId() is dereferenced below without a
        // check. So ASSERT is needed here to stop the test before that dereference if creation
        // failed.
        auto created = shows.createShow(name);
        ASSERT_TRUE(test::waitFor(created));
        ASSERT_TRUE(created.result());
        auto setlists = songLibraryProviders().setlistRepositoryProvider.read();
        for (const QString& title : titles) {
            // An empty title skips addTrack and links the fixed id, so the row points at no stored
            // track. Every other title adds a new library track, so repeating a title across tests
            // never reuses an id.
            const std::int64_t trackId = title.isEmpty() ? 987654321 : addTrack(title).id;
            // Items are added straight through the set list repository, not the controller. Each
            // one is awaited, so the items keep the order of titles.
            ASSERT_TRUE(test::waitFor(setlists->addTrackToShow(*shows.activeShowId(), trackId)));
        }
        // The controller learns of the repository writes later, so this waits until its own set
        // list has one title per item. For an empty titles list the wait ends as soon as the set
        // list is empty.
        ASSERT_TRUE(test::waitUntil([&] { return order().size() == titles.size(); }));
    }
    QStringList order() const
    {
        QStringList titles;
        // A set list that has not loaded yet reads as no titles, because value_or supplies an
        // empty list instead of dereferencing an empty optional.
        for (const SetlistItem& item : shows.setlist().value().value_or(QList<SetlistItem>())) titles << shows.titleOf(item);
        return titles;
    }
    bool orderBecomes(const QStringList& expected)
    {
        // The longer 10-second wait covers a reorder that has to go through the repository and
        // back to the controller before the new order is visible.
        return test::waitUntil([&] { return order() == expected; }, 10000);
    }

    SongShowsController shows;
};

TEST_F(SongShowsTest, DraggingMovesTheItemToTheDropPlace)
{
    makeShow(QStringLiteral("Arrastar"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    const QList<SetlistItem> start = *shows.setlist().value();
    auto setlists = songLibraryProviders().setlistRepositoryProvider.read();
    struct Case {
        int from;
        int drop;
        const char* expected;
    };
    // drop is a gap index in the unchanged list, with 0 before the first item and 3 after the
    // last. Worked cases: from 0 to drop 3 moves "1" to the end, giving 2,3,1. From 2 to drop 0
    // moves "3" to the front, giving 3,1,2. Item 1 dropped at gap 1 or gap 2 lands beside itself,
    // so 1,2,3 does not change.
    for (const Case& c : {Case{0, 3, "2,3,1"}, Case{2, 0, "3,1,2"}, Case{1, 1, "1,2,3"}, Case{1, 2, "1,2,3"}}) {
        std::vector<std::int64_t> ids;
        for (const SetlistItem& item : start) ids.push_back(item.id);
        // Every case first puts back the starting order with the original item ids. Without this,
        // each case would begin from the previous case's result and the expected strings would no
        // longer hold.
        ASSERT_TRUE(test::waitFor(setlists->reorder(*shows.activeShowId(), ids)));
        ASSERT_TRUE(orderBecomes({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        ASSERT_TRUE(test::waitFor(shows.dragReorder(c.from, c.drop)));
        EXPECT_TRUE(orderBecomes(QString::fromLatin1(c.expected).split(QLatin1Char(','))))
            << c.from << " -> " << c.drop << ": " << order().join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(SongShowsTest, AnInvalidTypedOrderShowsTheErrorAndKeepsOrderAndField)
{
    const QString error = QStringLiteral("Sequência inválida — confira números repetidos, fora do intervalo ou faltando.");
    // A show with no items. Any typed order on it, even "1", must be rejected with the error text.
    makeShow(QStringLiteral("Vazio"), {});
    shows.setTypedOrder(QStringLiteral("1"));
    ASSERT_TRUE(test::waitFor(shows.applyTypedReorder()));
    EXPECT_EQ(shows.typedOrderError(), error) << "any order on an empty set list";

    makeShow(QStringLiteral("Digitar"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    // "2,2,1" repeats 2 and leaves out 3. It must be refused as a whole, and the field keeps what
    // was typed so it can be corrected.
    shows.setTypedOrder(QStringLiteral("2,2,1"));
    ASSERT_TRUE(test::waitFor(shows.applyTypedReorder()));
    EXPECT_EQ(shows.typedOrderError(), error);
    EXPECT_EQ(shows.typedOrder(), QStringLiteral("2,2,1"));
    // A short pause gives any reorder that was wrongly started time to arrive, before the test
    // checks that the order is unchanged.
    QTest::qWait(50);
    EXPECT_EQ(order(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));

    // Spaces after the commas are accepted. The numbers are 1-based positions in the current
    // order, so "3, 1, 2" puts the third item first. On success both the error and the field are
    // cleared.
    shows.setTypedOrder(QStringLiteral("3, 1, 2"));
    ASSERT_TRUE(test::waitFor(shows.applyTypedReorder()));
    EXPECT_TRUE(orderBecomes({QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_TRUE(shows.typedOrderError().isEmpty());
    EXPECT_TRUE(shows.typedOrder().isEmpty());
}

TEST_F(SongShowsTest, TheDateRangeAndItsClamping)
{
    // Today is fixed at 2026-12-15 so the range does not depend on the clock. The expected last
    // day, 2028-12-14, is today plus two years less one day.
    shows.setToday([] { return QDate(2026, 12, 15); });
    const auto range = shows.dateRange(std::nullopt);
    EXPECT_EQ(range.first, QDate(2025, 1, 1));
    EXPECT_EQ(range.initial, QDate(2026, 12, 15));
    EXPECT_EQ(range.last, QDate(2028, 12, 14));
    // An initial date before the range is moved to its first day, and one after it to its last
    // day. A date inside the range, such as 2027-02-03, is kept.
    EXPECT_EQ(shows.dateRange(QDate(2020, 5, 5)).initial, QDate(2025, 1, 1));
    EXPECT_EQ(shows.dateRange(QDate(2030, 5, 5)).initial, QDate(2028, 12, 14));
    EXPECT_EQ(shows.dateRange(QDate(2027, 2, 3)).initial, QDate(2027, 2, 3));

    // The dialog is given 2030-05-05, which is outside the range, and is expected to select
    // range.last. So the picker clamps its starting date in the same way the controller does.
    QuilloDatePickerDialog picker(QDate(2030, 5, 5), range.first, range.last);
    EXPECT_EQ(picker.calendar()->minimumDate(), range.first);
    EXPECT_EQ(picker.calendar()->maximumDate(), range.last);
    EXPECT_EQ(picker.selectedDate(), range.last);

    EXPECT_EQ(SongShowsController::formatDate(QDate(2027, 2, 3)), QStringLiteral("03/02/2027"));
    // Before any date is chosen, the text is the placeholder rather than a formatted date.
    EXPECT_EQ(shows.chosenDateText(), QStringLiteral("Data do show (opcional)"));
    shows.setChosenDate(QDate(2026, 12, 22));
    EXPECT_EQ(shows.chosenDateText(), QStringLiteral("22/12/2026"));
}

TEST_F(SongShowsTest, ABlankNameCreatesNothing)
{
    auto before = songLibraryProviders().showRepositoryProvider.read()->allShows();
    ASSERT_TRUE(test::waitFor(before));
    const auto active = shows.activeShowId();
    // A name made only of spaces and a tab counts as blank. The call yields false, no show is
    // stored, and the active show stays the same.
    auto created = shows.createShow(QStringLiteral("  \t "));
    ASSERT_TRUE(test::waitFor(created));
    EXPECT_FALSE(created.result()) << "the page stays open";
    auto after = songLibraryProviders().showRepositoryProvider.read()->allShows();
    ASSERT_TRUE(test::waitFor(after));
    EXPECT_EQ(after.result().size(), before.result().size());
    EXPECT_EQ(shows.activeShowId(), active);
}

TEST_F(SongShowsTest, RemovedTracksAndDeletedBoards)
{
    makeShow(QStringLiteral("Removidos"), {QString(), QStringLiteral("Ligada")});
    const QList<SetlistItem> items = *shows.setlist().value();
    // The row whose track is not in the library shows the placeholder title. trackOf gives nothing
    // for it, so the row cannot open a track.
    EXPECT_EQ(shows.titleOf(items[0]), QStringLiteral("(música removida)"));
    EXPECT_FALSE(shows.trackOf(items[0])) << "a row without a track cannot be tapped";
    ASSERT_TRUE(shows.trackOf(items[1]));

    // A link to a board that is no longer stored: no name, but a link to remove.
    ASSERT_TRUE(test::waitFor(shows.answerSongBoardSheet(items[1].id, QStringLiteral("board-that-was-deleted"))));
    // A board id that is not stored is still written as the item's link. The test waits for
    // presetId to appear before reloading the boards, so the lookup below runs against the link.
    ASSERT_TRUE(test::waitUntil([&] { return shows.setlist().value()->at(1).presetId.has_value(); }));
    shows.reloadSongBoards();
    // After the reload, the link names no stored board, so songBoardOf finds nothing.
    EXPECT_FALSE(shows.songBoardOf(shows.setlist().value()->at(1)));
    // A nullopt answer stands for dismissing the sheet. The pause and the check below confirm that
    // the link survives it.
    ASSERT_TRUE(test::waitFor(shows.answerSongBoardSheet(items[1].id, std::nullopt)));
    QTest::qWait(50);
    EXPECT_TRUE(shows.setlist().value()->at(1).presetId.has_value()) << "closing the sheet changes nothing";
    // The kRemoveSongBoard value, rather than a board id, is the answer that clears the item's
    // link.
    ASSERT_TRUE(test::waitFor(shows.answerSongBoardSheet(items[1].id, QString::fromLatin1(SongShowsController::kRemoveSongBoard))));
    EXPECT_TRUE(test::waitUntil([&] { return !shows.setlist().value()->at(1).presetId.has_value(); }));

    // The removed track's entry can still be removed.
    ASSERT_TRUE(test::waitFor(shows.removeItem(items[0].id)));
    EXPECT_TRUE(orderBecomes({QStringLiteral("Ligada")}));
}

TEST_F(SongShowsTest, TheReplaceSearchListsEveryTrackForBlanksAndReplaces)
{
    makeShow(QStringLiteral("Trocar"), {QStringLiteral("Velha")});
    addTrack(QStringLiteral("Nova Zebra"));
    // A query made only of spaces is treated as blank, so it lists every library track. The count
    // is compared with allTracks, which also holds the tracks earlier tests added.
    auto all = shows.searchReplacement(QStringLiteral("   "));
    ASSERT_TRUE(test::waitFor(all));
    auto everything = songLibraryProviders().songLibraryRepositoryProvider.read()->allTracks();
    ASSERT_TRUE(test::waitFor(everything));
    EXPECT_EQ(all.result().size(), everything.result().size());
    // "zebr" finds "Nova Zebra", so the search matches regardless of case and matches part of a
    // title. Exactly one library title contains it.
    auto found = shows.searchReplacement(QStringLiteral("zebr"));
    ASSERT_TRUE(test::waitFor(found));
    ASSERT_EQ(found.result().size(), 1);
    // The item keeps its place in the set list, and only its track changes to the found one.
    ASSERT_TRUE(test::waitFor(shows.replaceTrack(shows.setlist().value()->at(0).id, found.result()[0].id)));
    EXPECT_TRUE(orderBecomes({QStringLiteral("Nova Zebra")}));
}

TEST_F(SongShowsTest, AWholeSetListReadBackByAnIndependentReader)
{
    const QDate today(2026, 12, 15);
    shows.setToday([today] { return today; });
    QuilloSongBoard board;
    board.id = newQuilloPresetId();
    board.songName = QStringLiteral("Ave Maria");
    // The board is saved through the preset store directly. Disposing the provider makes the next
    // reload read the store again, so the controller sees the new board.
    QuilloSongPresetStore().save(board);
    quilloSongBoardsProvider().dispose();

    // The date is chosen before the show is created, so 2026-12-22 is stored with the show. The
    // script below asserts that scheduled_at is not null.
    shows.setChosenDate(today.addDays(7));
    makeShow(QStringLiteral("Banda Alpha"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    EXPECT_EQ(shows.chipText(), QStringLiteral("Banda Alpha"));
    // Moving item 0 to gap 3 sends A to the end, giving B,C,A, the order that the database must
    // hold.
    ASSERT_TRUE(test::waitFor(shows.dragReorder(0, 3)));
    ASSERT_TRUE(orderBecomes({QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
    shows.reloadSongBoards();
    const QList<SetlistItem> items = *shows.setlist().value();
    ASSERT_TRUE(test::waitFor(shows.answerSongBoardSheet(items[0].id, board.id)));
    ASSERT_TRUE(test::waitFor(shows.answerSongBoardSheet(items[1].id, board.id)));
    ASSERT_TRUE(test::waitUntil([&] { return shows.songBoardOf(shows.setlist().value()->at(1)).has_value(); }));
    EXPECT_EQ(shows.songBoardOf(shows.setlist().value()->at(0))->songName, QStringLiteral("Ave Maria"));
    // A board that was just created has no presets filled, so the text reads 0 of 8.
    EXPECT_EQ(SongShowsController::slotCountText(board), QStringLiteral("0/8 presets"));
    // The board stays linked to B and is removed from C. The expected rows are therefore B with
    // the board, and C and A with no board.
    ASSERT_TRUE(test::waitFor(shows.answerSongBoardSheet(items[1].id, QString::fromLatin1(SongShowsController::kRemoveSongBoard))));
    ASSERT_TRUE(test::waitUntil([&] { return !shows.setlist().value()->at(1).presetId; }));

    const QString live = songLibraryProviders().songLibraryDatabaseProvider.read()->filePath();
    ASSERT_FALSE(live.isEmpty());
    // The copy is written to a samples folder beside the screen grab folder, so it stays after the
    // test.
    const QString sample = QDir(test::screenGrabFolder() + QStringLiteral("/../samples")).absoluteFilePath(QStringLiteral("song_setlist.sqlite"));
    QDir().mkpath(QFileInfo(sample).absolutePath());
    // Any copy from an earlier run is deleted first, so the backup writes into a fresh file.
    QFile::remove(sample);
    // The script copies the live database with sqlite3's backup and reads only the copy. It picks
    // the newest "Banda Alpha" show by its highest id, because earlier runs may have left shows
    // with the same name. It then checks the order by position and the board link of each row.
    const QString script = QStringLiteral(R"(
import sqlite3, sys
live, sample, board = sys.argv[1], sys.argv[2], sys.argv[3]
src = sqlite3.connect(live); dst = sqlite3.connect(sample); src.backup(dst); src.close(); dst.close()
db = sqlite3.connect(sample)
show_id, scheduled = db.execute("SELECT id, scheduled_at FROM shows WHERE name = 'Banda Alpha' ORDER BY id DESC").fetchone()
assert scheduled is not None, "not scheduled"
rows = db.execute("SELECT t.title, s.preset_id FROM setlist_items s JOIN library_tracks t ON t.id = s.track_id "
                  "WHERE s.show_id = ? ORDER BY s.position", (show_id,)).fetchall()
assert [r[0] for r in rows] == ["B", "C", "A"], rows
assert rows[0][1] == board and rows[1][1] is None and rows[2][1] is None, rows
print("ok")
)");
    QProcess python;
    // The paths and the board id are passed as arguments, not built into the script text.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, live, sample, board.id});
    ASSERT_TRUE(python.waitForFinished(30000));
    // A failing Python assert exits with a nonzero code, and its message on stderr is shown with
    // the failure.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArray("ok"));
}

}  // namespace
}  // namespace quillo::app

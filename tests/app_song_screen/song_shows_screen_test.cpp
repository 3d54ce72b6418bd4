// The shows and the set list drawn on the SONG screen offscreen: the "SHOWS"
// page with a blank name and a dated show, the set list with a linked board,
// and the two sheets; PNGs go to the build's screens/ folder.
#include "design_system/bottom_sheet.h"
#include "features/presets/preset_stores.h"
#include "features/song_engine/song_playback_screen.h"

#include "qt/screen_grab.h"
#include "song_audio_fixtures.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quillo::app {
namespace {

// The same portrait size is used for layout and for every grab.
constexpr QSize kScreen(480, 820);

// Null when no descendant has the name; callers dereference the result directly.
template <typename T>
T* named(const QWidget& root, const char* name)
{
    return root.findChild<T*>(QLatin1String(name));
}

// Texts of the matching labels visible under root, in findChildren order; hidden labels are
// skipped so comparisons see only what is shown.
QStringList labelTexts(const QWidget& root, const char* name)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>(QLatin1String(name)))
        if (label->isVisibleTo(&root)) texts << label->text();
    return texts;
}

TEST(SongShowsScreenTest, ShowsSetListAndSheets)
{
    // A fixed today makes the date button's text predictable.
    const QDate today(2026, 12, 15);
    SongPlaybackScreen screen;
    screen.resize(kScreen);
    screen.show();
    SongShowsController& shows = screen.controller().shows();
    shows.setToday([today] { return today; });
    // The date prompt always answers the initial date plus seven days and ignores the bounds.
    screen.setAskDate([](QWidget*, QDate initial, QDate, QDate) { return std::optional<QDate>(initial.addDays(7)); });

    screen.openShowSelector();
    ASSERT_NE(screen.showSelector(), nullptr);
    QWidget& page = *screen.showSelector();
    // A name of spaces only counts as blank, so creating is refused and the page stays open.
    named<QLineEdit>(page, "showName")->setText(QStringLiteral("   "));
    named<QPushButton>(page, "createShow")->click();
    // Gives any deferred close a chance to run before checking that the page is still there.
    QTest::qWait(50);
    EXPECT_NE(screen.showSelector(), nullptr) << "a blank name keeps the page open";
    named<QPushButton>(page, "showDate")->click();
    // The button shows the prompt's answer, a week after the fixed today, as day/month/year.
    EXPECT_EQ(named<QPushButton>(page, "showDate")->text(), QStringLiteral("22/12/2026"));
    named<QLineEdit>(page, "showName")->setText(QStringLiteral("Banda Alpha"));
    named<QPushButton>(page, "createShow")->click();
    // Creating a show closes the page by deferred deletion and makes it the active show, whose
    // name the chip then shows.
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen.showSelector() == nullptr;
    }));
    EXPECT_TRUE(test::waitUntil([&] { return named<QPushButton>(screen, "showChip")->text() == QStringLiteral("Banda Alpha"); }));

    screen.openShowSelector();
    ASSERT_TRUE(test::waitUntil([&] { return labelTexts(*screen.showSelector(), "activeShowName").contains(QStringLiteral("Banda Alpha")); }));
    EXPECT_TRUE(labelTexts(*screen.showSelector(), "rowDetail").contains(QStringLiteral("22/12/2026")));
    test::grabPng(screen, QStringLiteral("song_shows"), kScreen);
    named<QToolButton>(*screen.showSelector(), "showsBack")->click();
    QTest::qWait(20);

    QuilloSongBoard board;
    board.id = newQuilloPresetId();
    board.songName = QStringLiteral("Ave Maria");
    // The board is stored, then the provider is disposed so it loads the stored boards again and
    // finds this one.
    QuilloSongPresetStore().save(board);
    quilloSongBoardsProvider().dispose();
    auto library = songLibraryProviders().songLibraryRepositoryProvider.read();
    for (const char* title : {"Asa Branca", "Garota de Ipanema", "Trem das Onze"}) {
        // The hex of the title, padded with '0' to 64 characters, gives each track a distinct hash
        // of digest length.
        auto added = library->addTrack(QString::fromLatin1(title).toUtf8().toHex().leftJustified(64, '0'), QStringLiteral("wav"),
                                       QStringLiteral("/nowhere/x.wav"), QString::fromLatin1(title));
        ASSERT_TRUE(test::waitFor(added));
        // Each track is appended to the active show, so the set list holds them in this order.
        ASSERT_TRUE(test::waitFor(screen.controller().addTrackToActiveShow(added.result())));
    }
    screen.controller().setTab(1);
    shows.reloadSongBoards();
    ASSERT_TRUE(test::waitUntil([&] { return shows.setlist().value() && shows.setlist().value()->size() == 3; }));
    const QList<SetlistItem> items = *shows.setlist().value();
    // Links the board to the middle item; only that row should then show a board name.
    ASSERT_TRUE(test::waitFor(shows.answerSongBoardSheet(items[1].id, board.id)));
    QListWidget* list = screen.setlistTab()->list();
    ASSERT_TRUE(test::waitUntil([&] { return labelTexts(*list, "boardName") == QStringList{QStringLiteral("Ave Maria")}; }));
    EXPECT_EQ(labelTexts(*list, "rowTitle"),
              (QStringList{QStringLiteral("Asa Branca"), QStringLiteral("Garota de Ipanema"), QStringLiteral("Trem das Onze")}));
    EXPECT_NE(named<QToolButton>(*list, "boardLinked"), nullptr);
    // "2,2,1" repeats 2 and leaves out 3, so the reorder is refused and the error below is shown.
    shows.setTypedOrder(QStringLiteral("2,2,1"));
    test::waitFor(shows.applyTypedReorder());
    test::grabPng(screen, QStringLiteral("song_setlist"), kScreen);
    EXPECT_TRUE(labelTexts(screen, "listError").contains(
        QStringLiteral("Sequência inválida — confira números repetidos, fora do intervalo ou faltando.")));

    openReplaceSheet(&screen, shows, items[0]);
    BottomSheet* sheet = BottomSheet::openOn(&screen);
    ASSERT_NE(sheet, nullptr);
    // Waits out the sheet's opening slide before reading its rows.
    QTest::qWait(400);
    EXPECT_TRUE(sheet->findChildren<QPushButton*>(QStringLiteral("replaceRow")).isEmpty()) << "empty until something is typed";
    named<QLineEdit>(*sheet, "replaceSearch")->setText(QStringLiteral("Trem"));
    // Of the three titles only "Trem das Onze" contains "Trem".
    ASSERT_TRUE(test::waitUntil([&] { return sheet->findChildren<QPushButton*>(QStringLiteral("replaceRow")).size() == 1; }));
    test::grabPng(screen, QStringLiteral("song_replace_sheet"), kScreen);
    sheet->dismiss();
    ASSERT_TRUE(test::waitUntil([&] { return BottomSheet::openOn(&screen) == nullptr; }));

    // The item is looked up again in the current set list, so the sheet receives it as it is after
    // linking, not the copy taken before.
    openSongBoardSheet(&screen, shows, *std::find_if(shows.setlist().value()->begin(), shows.setlist().value()->end(),
                                                     [&](const SetlistItem& i) { return i.id == items[1].id; }));
    sheet = BottomSheet::openOn(&screen);
    ASSERT_NE(sheet, nullptr);
    QTest::qWait(400);
    EXPECT_NE(named<QPushButton>(*sheet, "removeBoardLink"), nullptr);
    // The sheet describes the linked board, saved above with no presets.
    EXPECT_TRUE(labelTexts(*sheet, "rowDetail").contains(QStringLiteral("0/8 presets")));
    test::grabPng(screen, QStringLiteral("song_board_link_sheet"), kScreen);
    named<QPushButton>(*sheet, "removeBoardLink")->click();
    EXPECT_TRUE(test::waitUntil([&] { return !shows.setlist().value()->at(1).presetId; }));

    // A drag in the list (the first row dropped after the last) reaches the stored order.
    ASSERT_TRUE(list->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
    EXPECT_TRUE(test::waitUntil([&] {
        return labelTexts(*list, "rowTitle") ==
               QStringList{QStringLiteral("Garota de Ipanema"), QStringLiteral("Trem das Onze"), QStringLiteral("Asa Branca")};
    }));
    // The stored set list follows the drag: its third item is now the first song.
    EXPECT_EQ(shows.titleOf(shows.setlist().value()->at(2)), QStringLiteral("Asa Branca"));

    // A live list that fails shows its error in place of the list; the next delivery replaces it.
    auto setlist = shows.setlist();
    // fail() pushes an error into the live list, which the list shows in place of its rows.
    setlist.fail(std::make_exception_ptr(std::runtime_error("disco indisponível")));
    EXPECT_TRUE(test::waitUntil([&] { return labelTexts(*list, "listError") == QStringList{QStringLiteral("Erro: disco indisponível")}; }));
    screen.openShowSelector();
    auto allShows = shows.shows();
    allShows.fail(std::make_exception_ptr(std::runtime_error("disco indisponível")));
    EXPECT_TRUE(test::waitUntil([&] {
        return labelTexts(*screen.showSelector(), "listError") == QStringList{QStringLiteral("Erro: disco indisponível")};
    }));
    // With the shows list failed, the chip falls back to its default text.
    EXPECT_EQ(named<QPushButton>(screen, "showChip")->text(), QStringLiteral("Selecionar Show"));
    // Duplicating the active show changes the stored data, which makes both live lists deliver
    // values again and clears their errors.
    ASSERT_TRUE(test::waitFor(shows.duplicateShow(*shows.activeShowId())));  // the live lists deliver again
    EXPECT_TRUE(test::waitUntil([&] { return !shows.shows().error() && !shows.setlist().error(); }));
}

// The replace sheet with 30 tracks: its list scrolls within its 280 px, each
// row keeps its height and none overlaps another, and the last row can be
// scrolled into view.
TEST(SongShowsScreenTest, TheReplaceSheetScrollsThroughThirtyTracks)
{
    SongPlaybackScreen screen;
    screen.resize(kScreen);
    screen.show();
    auto library = songLibraryProviders().songLibraryRepositoryProvider.read();
    for (int i = 1; i <= 30; ++i) {
        // Two-digit padding makes the title order match the numeric order 01 to 30.
        const QString title = QStringLiteral("Faixa %1 do repertório").arg(i, 2, 10, QLatin1Char('0'));
        // left(64) keeps the hash at 64 characters for any title whose hex is longer.
        auto added = library->addTrack(title.toUtf8().toHex().leftJustified(64, '0').left(64), QStringLiteral("wav"),
                                       QStringLiteral("/nowhere/f.wav"), title);
        ASSERT_TRUE(test::waitFor(added));
    }
    // An empty item is enough to open the sheet here.
    openReplaceSheet(&screen, screen.controller().shows(), SetlistItem{});
    BottomSheet* sheet = BottomSheet::openOn(&screen);
    ASSERT_NE(sheet, nullptr);
    named<QLineEdit>(*sheet, "replaceSearch")->setText(QStringLiteral("do repertório"));
    // On failure the message shows how many rows did appear.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->findChildren<QPushButton*>(QStringLiteral("replaceRow")).size() == 30; }))
        << sheet->findChildren<QPushButton*>(QStringLiteral("replaceRow")).size();
    QTest::qWait(400);  // the sheet's opening slide
    test::grabPng(screen, QStringLiteral("replace_sheet_30"), kScreen);

    auto* scroller = named<QScrollArea>(*sheet, "replaceScroll");
    ASSERT_NE(scroller, nullptr);
    EXPECT_LE(scroller->height(), 280);
    EXPECT_GT(scroller->verticalScrollBar()->maximum(), 0) << "the list is longer than its room";
    QList<QPushButton*> rows = sheet->findChildren<QPushButton*>(QStringLiteral("replaceRow"));
    // findChildren order is not layout order, so the rows are sorted by their y before comparing.
    std::sort(rows.begin(), rows.end(), [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // A row squeezed by the layout would fall below its minimum height.
        EXPECT_EQ(rows[i]->height(), rows[i]->minimumHeight()) << "rows keep their height";
        EXPECT_EQ(rows[i]->findChild<QLabel*>(QStringLiteral("rowTitle"))->text(),
                  QStringLiteral("Faixa %1 do repertório").arg(i + 1, 2, 10, QLatin1Char('0')));
        if (i > 0) EXPECT_FALSE(rows[i]->geometry().intersects(rows[i - 1]->geometry())) << "no two rows overlap";
    }

    // Scrolling to the end and then processing events moves the viewport before positions are
    // read.
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    QPushButton* last = rows.back();
    // The last row's rectangle, mapped into viewport coordinates, must fit wholly inside the
    // visible area.
    const QRect inViewport(last->mapTo(scroller->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroller->viewport()->rect().contains(inViewport)) << "the last row is reachable";
    test::grabPng(screen, QStringLiteral("replace_sheet_30_end"), kScreen);
    sheet->dismiss();
}

}  // namespace
}  // namespace quillo::app

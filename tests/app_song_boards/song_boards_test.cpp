// MÚSICAS, the board editor and ESCOLHER PRESET BASE over their stores: what
// is stored when, what a failure leaves alone, and the screens' grabs.
#include "song_boards_fixture.h"

#include "qt/screen_grab.h"

#include "design_system/bottom_sheet.h"
#include "design_system/quillo_dialogs.h"
#include "features/presets/preset_stores.h"
#include "features/song_boards/base_preset_picker.h"
#include "features/song_boards/song_board_editor_screen.h"
#include "features/song_boards/song_preset_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quillo::app;
using quillo::test::storedBoards;

namespace {

// A fixture whose tests read the pages it records as pushed (`pushed`), the close callbacks beside
// them (`closers`), the count of closes (`closes`) and the fine-tune setups it receives
// (`setups`). Each screen and editor the tests build is parented to `host` and sized to it.
class SongBoards : public quillo::test::SongBoardsFixture {
protected:
    // Builds the MÚSICAS screen over the fixture's stores and shows it, so `isVisible()` checks
    // mean something. The default player ignores the board. The caller owns the screen through the
    // `unique_ptr`, even though it also has `host` as its Qt parent.
    std::unique_ptr<SongPresetScreen> boardsScreen(SongBoardPlayer onPlay = [](const QuilloSongBoard&) {})
    {
        auto screen = std::make_unique<SongPresetScreen>(*bridge, cabinets, std::move(onPlay), pages(), preferences);
        screen->setParent(&host);
        screen->setGeometry(host.rect());
        screen->show();
        return screen;
    }
    // Writes a board to the song store at once and returns it. Each index `i` in `filled` gets a
    // factory slot: a copy of live card `i` with that card's id, named "CARD i+1". For example,
    // `filled {2}` gives the third slot "CARD 3" with card 3's id. All other slots stay empty.
    QuilloSongBoard storeBoard(const QString& id, const QString& name, std::initializer_list<int> filled = {})
    {
        QuilloSongBoard board;
        board.id = id;
        board.songName = name;
        // The same index picks both the slot and the factory card, so every index given here must
        // lie within the eight slots and the factory list.
        for (int i : filled)
            board.songSlots[static_cast<std::size_t>(i)] =
                QuilloSongSlot{QuilloSongPresetBaseSource::factory, quilloFactoryPresets()[i]->id(),
                               QStringLiteral("CARD %1").arg(i + 1), quilloFactoryPresets()[i]->copy()};
        QuilloSongPresetStore(preferences).save(board);
        return board;
    }
    // Reads the subtitles through the controller's static `rowSubtitle`, in the controller's list
    // order, so the checks compare text without looking into the row widgets.
    QStringList rowSubtitles(const SongPresetScreen& screen) const
    {
        QStringList out;
        for (const auto& board : screen.controller().boards()) out << SongPresetController::rowSubtitle(board);
        return out;
    }
};

// The name answer has spaces on both sides, and the stored board must carry the trimmed name. The
// check below reads the file straight after the click, which is why the board must be saved before
// the editor page is pushed.
TEST_F(SongBoards, ANewBoardIsStoredWithEightEmptySlotsBeforeItsEditorOpens)
{
    auto screen = boardsScreen();
    // With nothing stored, the list shows its empty block.
    EXPECT_TRUE(screen->emptyBlock()->isVisible());
    screen->setAskSongName([] { return std::optional<QString>(QStringLiteral("  Ave Maria  ")); });
    QJsonArray atOpening;
    auto p = pages();
    screen->newButton()->click();
    // Clicking NOVA MÚSICA pushes exactly one page: the editor.
    ASSERT_EQ(pushed.size(), 1u);
    // What the file held when the editor was shown.
    atOpening = storedBoards(preferencesFile());
    ASSERT_EQ(atOpening.size(), 1);
    const QJsonObject board = atOpening[0].toObject();
    EXPECT_EQ(board.value("songName").toString(), QStringLiteral("Ave Maria"));
    EXPECT_FALSE(board.value("id").toString().isEmpty());
    ASSERT_EQ(board.value("slots").toArray().size(), 8);
    // Each of the eight slots of a new board is written as JSON `null`.
    for (const QJsonValue slot : board.value("slots").toArray()) EXPECT_TRUE(slot.isNull());
    auto* editor = qobject_cast<SongBoardEditorScreen*>(pushed[0].data());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->controller().songName(), QStringLiteral("Ave Maria"));

    // Leaving the editor at once keeps the board; the list reads it again.
    editor->backButton()->click();
    // Going back makes the list read the store again. The subtitle counts the filled slots out of
    // eight, here 0/8.
    ASSERT_EQ(screen->boardRows().size(), 1);
    EXPECT_EQ(rowSubtitles(*screen), QStringList{QStringLiteral("0/8 presets definidos — toque pra carregar no Live")});

    // The same name again is another board.
    screen->newButton()->click();
    // Runs the close callback of the second editor directly, without its back button. The second
    // board with the same name must get an id of its own.
    closers.back()();
    EXPECT_EQ(screen->controller().boards().size(), 2);
    EXPECT_NE(screen->controller().boards()[0].id, screen->controller().boards()[1].id);
}

// A name of only spaces, which trims to empty, and a cancelled dialog (an empty optional) both
// stop before any save. So no page is pushed and the preferences key never appears.
TEST_F(SongBoards, ABlankOrCancelledNameCreatesNothing)
{
    auto screen = boardsScreen();
    for (std::optional<QString> answer : {std::optional<QString>(QStringLiteral("   ")), std::optional<QString>()}) {
        screen->setAskSongName([answer] { return answer; });
        // `createNew` runs the same path as the button, one answer per pass.
        screen->createNew();
    }
    EXPECT_TRUE(pushed.empty());
    EXPECT_FALSE(preferences.getString(QStringLiteral("quillo_song_boards_v1")).has_value());
}

// Enter in the field accepts the dialog. `text()` returns the typed "  Hosana " trimmed to
// "Hosana". The placeholder is the second field of the options.
TEST_F(SongBoards, TheNameDialogTrimsAndEnterContinues)
{
    QuilloTextDialog dialog({QStringLiteral("NOVA MÚSICA"), QStringLiteral("Nome da música (ex.: Sweet Child O' Mine)"),
                             QString(), QStringLiteral("CONTINUAR"), QStringLiteral("CANCELAR"), QString()});
    dialog.show();
    EXPECT_EQ(dialog.field()->placeholderText(), QStringLiteral("Nome da música (ex.: Sweet Child O' Mine)"));
    QTest::keyClicks(dialog.field(), QStringLiteral("  Hosana "));
    QTest::keyClick(dialog.field(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.text(), QStringLiteral("Hosana"));
}

// Board "1" starts first with slots 0 and 1 filled. Clearing slot 1 saves at once and moves the
// board to the end of the stored list, so the list order becomes Segunda, Primeira.
TEST_F(SongBoards, AnEditedBoardMovesToTheEndAndAClearedSlotCountsOneLess)
{
    storeBoard("1", "Primeira", {0, 1});
    storeBoard("2", "Segunda");
    auto screen = boardsScreen();
    ASSERT_EQ(screen->boardRows().size(), 2);
    // Row 0 is board "1" ("Primeira"), because the rows follow the stored order.
    screen->editButton(0)->click();
    auto* editor = qobject_cast<SongBoardEditorScreen*>(pushed.back().data());
    ASSERT_NE(editor, nullptr);
    editor->clearButton(1)->click();
    // Saved at once: the stored slot is null before the editor closes.
    const QJsonArray stored = storedBoards(preferencesFile());
    // The rewritten list holds both boards, with the edited one last.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].toObject().value("id").toString(), QStringLiteral("1"));
    EXPECT_TRUE(stored[1].toObject().value("slots").toArray()[1].isNull());
    editor->backButton()->click();
    ASSERT_EQ(screen->controller().boards().size(), 2);
    EXPECT_EQ(screen->controller().boards()[0].songName, QStringLiteral("Segunda"));
    EXPECT_EQ(screen->controller().boards()[1].songName, QStringLiteral("Primeira"));
    // Primeira had two filled slots; one was cleared, which leaves 1/8.
    EXPECT_EQ(rowSubtitles(*screen)[1], QStringLiteral("1/8 presets definidos — toque pra carregar no Live"));

    // After the reorder, row 0 is "Segunda". Deleting it removes it from both the controller and
    // the stored list.
    screen->deleteButton(0)->click();
    ASSERT_EQ(screen->controller().boards().size(), 1);
    EXPECT_EQ(storedBoards(preferencesFile()).size(), 1);
}

// A tap on a row runs the player before the screen closes. If the player throws, the screen stays
// open and the exception's text goes to the snack bar.
TEST_F(SongBoards, TheCallbackIsAwaitedBeforeClosingAndAFailingOneKeepsTheScreen)
{
    storeBoard("7", "Aleluia", {2});
    int calls = 0;
    bool openDuringCall = false;
    bool fail = true;
    // The player lambda is built before the screen exists, so it reads the screen through this
    // pointer, which is set right after construction.
    SongPresetScreen* self = nullptr;
    auto screen = boardsScreen([&](const QuilloSongBoard& board) {
        ++calls;
        EXPECT_EQ(board.id, QStringLiteral("7"));
        EXPECT_TRUE(board.songSlots[2].has_value());
        // Records whether, at the moment of the call, the screen was still shown and nothing had
        // been closed yet. The second, successful call overwrites the value, so the final check is
        // about that call.
        openDuringCall = self->isVisible() && closes == 0;
        if (fail) throw std::runtime_error("falhou");
    });
    self = screen.get();
    // Enters the screen in `pushed` with a default closer, as a page opened through the fixture
    // would be. The close count in `closes` is what the checks below read.
    pushed.emplace_back(screen.get());
    closers.emplace_back();

    QTest::mouseClick(screen->boardRows()[0], Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(screen->isVisible());
    // The `what()` text of the thrown error is what the snack bar shows.
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("falhou"));

    fail = false;
    QTest::mouseClick(screen->boardRows()[0], Qt::LeftButton);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(openDuringCall);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(screen->isVisible());
    screen.release();  // deleted later by its close
}

// A stored string that is not a readable list leaves the screen on its spinner and puts a message
// in the snack bar. Creating a board then fails at its save, so no editor is pushed and the string
// stays exactly as it was.
TEST_F(SongBoards, AnUnreadableListKeepsTheSpinnerAndIsNeverWrittenOver)
{
    const QString garbage = QStringLiteral("{não é uma lista");
    preferences.setString(QStringLiteral("quillo_song_boards_v1"), garbage);
    auto screen = boardsScreen();
    // The list was never read, so the spinner stays visible instead of the empty block.
    EXPECT_TRUE(screen->spinner()->isVisible());
    EXPECT_FALSE(screen->emptyBlock()->isVisible());
    EXPECT_FALSE(SnackBar::shared().current().isEmpty());  // said, not crashed
    screen->setAskSongName([] { return std::optional<QString>(QStringLiteral("Nova")); });
    screen->newButton()->click();  // the save fails: no editor, nothing written
    EXPECT_TRUE(pushed.empty());
    EXPECT_TRUE(screen->spinner()->isVisible());
    EXPECT_EQ(preferences.getString(QStringLiteral("quillo_song_boards_v1")), garbage);
}

// A factory slot takes the live card's values as they are when the row is tapped, including edits
// such as `ampGain` 7.25 with reverb on, and not the built-in values.
TEST_F(SongBoards, AFactorySlotCopiesTheLiveCardAsItIsNow)
{
    quilloFactoryPresets()[2]->ampGain = 7.25;  // the card was edited, or a board was applied
    quilloFactoryPresets()[2]->reverbOn = true;
    // The editor is built directly over stored board "3", whose slots are all empty.
    SongBoardEditorScreen editor(storeBoard("3", "Luz"), *bridge, cabinets, pages(), preferences, &host);
    editor.setGeometry(host.rect());
    editor.show();
    // Tapping a slot row opens the picker. Its first eight rows are the factory cards, in card
    // order.
    QTest::mouseClick(editor.slotRow(0), Qt::LeftButton);
    ASSERT_NE(editor.picker(), nullptr);
    EXPECT_EQ(editor.picker()->rowTexts().mid(0, 8),
              (QStringList{"QUILLOV460B PALCO", "QUILLOK52 PALCO", "QUILLOR37 PALCO", "QUILLONOV PALCO", "QUILLOBZ PALCO",
                           "QUILLO PX PALCO", "SOLO BOOST", "WORSHIP AMBIENTE"}));
    // Row 2 is the third card, "QUILLOR37 PALCO", whose id is "drive".
    editor.picker()->tapRow(2);
    const auto& slot = editor.controller().slotAt(0);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->baseSource, QuilloSongPresetBaseSource::factory);
    EXPECT_EQ(slot->basePresetId, QStringLiteral("drive"));
    EXPECT_EQ(slot->basePresetName, QStringLiteral("QUILLOR37 PALCO"));
    EXPECT_EQ(slot->values.toJson(), quilloFactoryPresets()[2]->toJson());
    // The slot differs from the built-in copy only because of the two edits made above.
    EXPECT_NE(slot->values.toJson(), originalFactoryPresetsCopy()[2].toJson());
    EXPECT_EQ(editor.slotTitle(0)->text(), QStringLiteral("QUILLOR37 PALCO"));
    EXPECT_EQ(editor.slotSubtitle(0)->text(), QStringLiteral("Factory Preset"));
    // A copy: the live card changing later does not change the slot.
    quilloFactoryPresets()[2]->ampGain = 1.0;
    EXPECT_DOUBLE_EQ(slot->values.ampGain, 7.25);
    // The tap already saved the board: the file holds the factory source and the edited gain of
    // 7.25.
    const QJsonObject stored = storedBoards(preferencesFile())[0].toObject().value("slots").toArray()[0].toObject();
    EXPECT_EQ(stored.value("baseSource").toString(), QStringLiteral("factory"));
    EXPECT_DOUBLE_EQ(stored.value("values").toObject().value("ampGain").toDouble(), 7.25);
}

// User presets are listed after the eight factory rows, at rows 8 and 9. "Meu Violão" is saved
// with an explicit cabinet over card 0's values. "Sem IR" is saved without one, so its values keep
// their own cabinet, `quillo_gb_57_a`. In both cases the slot takes the preset's cabinet.
TEST_F(SongBoards, AUserPresetGivesItsCabinetToTheSlot)
{
    QuilloUserPresetStore users(preferences);
    QuilloPresetValues withOwn = originalFactoryPresetsCopy()[7];
    withOwn.cabinetIrId = QStringLiteral("quillo_gb_57_a");
    // The third argument sets the preset's cabinet.
    users.save(QStringLiteral("Meu Violão"), originalFactoryPresetsCopy()[0], QStringLiteral("quillo_gb_57_b"));
    // No cabinet argument here, so `cabinetIrId` set on the values above is what the preset
    // carries.
    users.save(QStringLiteral("Sem IR"), withOwn);
    SongBoardEditorScreen editor(storeBoard("4", "Mar"), *bridge, cabinets, pages(), preferences, &host);
    editor.setGeometry(host.rect());
    editor.show();
    struct Case {
        int row;
        QString name;
        QString cabinet;
    } cases[] = {{8, "Meu Violão", "quillo_gb_57_b"}, {9, "Sem IR", "quillo_gb_57_a"}};
    for (const Case& c : cases) {
        editor.assignSlot(c.row - 6);
        ASSERT_NE(editor.picker(), nullptr);
        EXPECT_EQ(editor.picker()->rowTexts().value(c.row), c.name);
        editor.picker()->tapRow(c.row);
        // Lets the picker's tap finish, including the save, before the slot and the file are
        // checked.
        QCoreApplication::processEvents();
        const auto& slot = editor.controller().slotAt(c.row - 6);
        ASSERT_TRUE(slot) << c.name.toStdString();
        EXPECT_EQ(slot->baseSource, QuilloSongPresetBaseSource::myPreset);
        EXPECT_EQ(slot->basePresetName, c.name);
        EXPECT_EQ(slot->values.cabinetIrId, c.cabinet);
        EXPECT_EQ(editor.slotSubtitle(c.row - 6)->text(), QStringLiteral("My Preset"));
        const QJsonObject stored =
            storedBoards(preferencesFile())[0].toObject().value("slots").toArray()[c.row - 6].toObject();
        // A user-preset source is stored as "myPreset".
        EXPECT_EQ(stored.value("baseSource").toString(), QStringLiteral("myPreset"));
        EXPECT_EQ(stored.value("values").toObject().value("cabinetIrId").toString(), c.cabinet);
    }
}

// Dismissing the picker without a tap leaves slot 1 as "CARD 2", and the stored string stays byte
// for byte the same.
TEST_F(SongBoards, ClosingThePickerWithoutATapLeavesTheSlot)
{
    SongBoardEditorScreen editor(storeBoard("5", "Paz", {1}), *bridge, cabinets, pages(), preferences, &host);
    editor.setGeometry(host.rect());
    editor.show();
    // A snapshot of the stored list, taken before the picker opens.
    const QByteArray before = preferences.getString(QStringLiteral("quillo_song_boards_v1"))->toUtf8();
    editor.assignSlot(1);
    ASSERT_NE(editor.picker(), nullptr);
    // With no user presets stored, only the eight factory rows are listed.
    EXPECT_TRUE(editor.picker()->rowTexts().size() == 8);  // no user presets
    EXPECT_NE(editor.picker()->findChild<QLabel*>(), nullptr);
    // Dismisses the sheet open on the editor, the same as closing it without tapping a row.
    BottomSheet::openOn(&editor)->dismiss();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.controller().slotAt(1)->basePresetName, QStringLiteral("CARD 2"));
    EXPECT_EQ(preferences.getString(QStringLiteral("quillo_song_boards_v1"))->toUtf8(), before);
}

// Fine-tuning slot 3 and saving twice, with gains 6.5 and then 3.0. Each save keeps the base
// source, the base id "drive" and the base name "CARD 3", while the slot and the file take the new
// gain.
TEST_F(SongBoards, FineTuningAndSavingTwiceKeepsTheBaseFields)
{
    SongBoardEditorScreen editor(storeBoard("6", "Ave Maria", {2}), *bridge, cabinets, pages(), preferences, &host);
    editor.setGeometry(host.rect());
    editor.show();
    editor.fineTuneButton(2)->click();
    // The fixture receives the fine-tune request as one `SongSlotSetup`.
    ASSERT_EQ(setups.size(), 1u);
    const SongSlotSetup& setup = setups[0];
    // The label is the song name plus "slot n", where n is the slot index + 1: index 2 shows as
    // "slot 3".
    EXPECT_EQ(setup.songLabel, QStringLiteral("Ave Maria — slot 3"));
    EXPECT_EQ(setup.presetName, QStringLiteral("CARD 3"));
    EXPECT_EQ(setup.accent, QColor(0xFF2BD991u));
    ASSERT_TRUE(setup.onSaveSong && setup.values);
    // `setup.values` points at the slot's own values in the controller, so a change made through
    // it reaches the slot even before `onSaveSong` runs.
    EXPECT_EQ(setup.values.get(), &editor.controller().slotAt(2)->values);  // edited in place
    for (double gain : {6.5, 3.0}) {
        setup.values->ampGain = gain;
        setup.onSaveSong(*setup.values);
        const auto& slot = editor.controller().slotAt(2);
        EXPECT_EQ(slot->baseSource, QuilloSongPresetBaseSource::factory);
        EXPECT_EQ(slot->basePresetId, QStringLiteral("drive"));
        EXPECT_EQ(slot->basePresetName, QStringLiteral("CARD 3"));
        EXPECT_DOUBLE_EQ(slot->values.ampGain, gain);
        const QJsonObject stored = storedBoards(preferencesFile())[0].toObject().value("slots").toArray()[2].toObject();
        EXPECT_EQ(stored.value("basePresetName").toString(), QStringLiteral("CARD 3"));
        EXPECT_DOUBLE_EQ(stored.value("values").toObject().value("ampGain").toDouble(), gain);
    }
    // An empty slot has nothing to fine-tune and no such button.
    EXPECT_FALSE(editor.fineTuneButton(0)->isVisible());
    EXPECT_TRUE(editor.plusSymbol(0)->isVisible());
    EXPECT_EQ(editor.slotTitle(0)->text(), QStringLiteral("Vazio — toque pra escolher"));
}

// The stored list is broken after the editor opened. Picking row 6 ("SOLO BOOST") into slot 4
// still shows on screen, the failed save puts a message in the snack bar, and the broken string is
// left untouched.
TEST_F(SongBoards, AFailedSaveKeepsTheSlotOnScreenAndSaysSo)
{
    SongBoardEditorScreen editor(storeBoard("8", "Graça"), *bridge, cabinets, pages(), preferences, &host);
    editor.setGeometry(host.rect());
    editor.show();
    const QString garbage = QStringLiteral("[{\"id\": 3");
    preferences.setString(QStringLiteral("quillo_song_boards_v1"), garbage);  // another program broke the list
    QTest::mouseClick(editor.slotRow(4), Qt::LeftButton);
    ASSERT_NE(editor.picker(), nullptr);
    editor.picker()->tapRow(6);
    QCoreApplication::processEvents();
    // The pick stays on screen even though the save behind it failed.
    EXPECT_EQ(editor.slotTitle(4)->text(), QStringLiteral("SOLO BOOST"));
    EXPECT_FALSE(SnackBar::shared().current().isEmpty());
    EXPECT_EQ(preferences.getString(QStringLiteral("quillo_song_boards_v1")), garbage);
}

// Saves pictures of the empty list, of a list of three boards, of the editor with renamed bases,
// and of the picker with one user preset.
TEST_F(SongBoards, ScreenGrabs)
{
    {
        // Each list screen lives in its own block, so it is destroyed before the next one is
        // built.
        auto screen = boardsScreen();
        quillo::test::grabPng(*screen, "song_boards_empty", QSize(900, 640));
    }
    storeBoard("1", "Ave Maria", {0, 2, 5});
    // "Hosana" fills all eight slots and "Sweet Child O' Mine" fills none, so the list shows both
    // ends of the count (8/8 and 0/8).
    storeBoard("2", "Hosana", {0, 1, 2, 3, 4, 5, 6, 7});
    storeBoard("3", "Sweet Child O' Mine");
    {
        auto screen = boardsScreen();
        quillo::test::grabPng(*screen, "song_boards_list", QSize(900, 640));
    }
    // Stored again only to get the board value back. The renames below change only this local
    // copy, which is then given to the editor.
    QuilloSongBoard board = storeBoard("1", "Ave Maria", {0, 2, 5});
    // Marked as a user preset so that slot 3 shows the "My Preset" subtitle.
    board.songSlots[2]->baseSource = QuilloSongPresetBaseSource::myPreset;
    board.songSlots[2]->basePresetName = QStringLiteral("Meu Violão");
    board.songSlots[0]->basePresetName = QStringLiteral("QUILLOV460B PALCO");
    board.songSlots[5]->basePresetName = QStringLiteral("QUILLO PX PALCO");
    SongBoardEditorScreen editor(board, *bridge, cabinets, pages(), preferences, &host);
    // Grabbed before `show()`, at the given size.
    quillo::test::grabPng(editor, "song_board_editor", QSize(900, 720));
    // Saved before the picker opens, so that the picker can list it after the factory rows.
    QuilloUserPresetStore(preferences).save(QStringLiteral("Meu Violão"), originalFactoryPresetsCopy()[7]);
    editor.show();
    editor.assignSlot(1);
    // Gives the sheet a moment to appear before `host` is grabbed.
    QTest::qWait(50);
    // The grab is of `host`, because the picker sheet lies over the editor there.
    quillo::test::grabPng(host, "base_preset_picker", QSize(900, 720));
}

}  // namespace

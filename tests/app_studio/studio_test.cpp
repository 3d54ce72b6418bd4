// The Studio tab with the recording stand-in engine: what each tap sends, what
// the screen shows afterwards, and the pieces on their own.
#include "live_screen_fixture.h"
#include "studio_fixture.h"

#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "design_system/elided_label.h"
#include "features/presets/control_taper.h"
#include "features/live_screen/live_os_screen.h"
#include "features/presets/preset_stores.h"
#include "features/song_boards/song_preset_screen.h"
#include "features/studio/studio_pieces.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

using namespace quillo::app;
using quillo::test::callsLike;
using quillo::test::countCalls;

namespace {

// The fixture is used unchanged; the StudioPieces tests below build single widgets without it.
class Studio : public quillo::test::StudioFixture {};

TEST_F(Studio, OpeningSendsNothingAndTheArrowsWrap)
{
    // Calls are cleared before open(), so anything sent while opening would be caught.
    fake.clearCalls();
    StudioOsScreen& s = open();
    EXPECT_TRUE(callsLike(fake, "quillo_engine_enqueue_parameter").empty());
    EXPECT_TRUE(callsLike(fake, "quillo_engine_set_node_state").empty());
    EXPECT_EQ(s.controller().selectedIndex(), 0);
    EXPECT_EQ(s.header()->presetName()->text(), QStringLiteral("QUILLOV460B PALCO"));

    // From index 0, previous wraps to the last of the eight cards, index 7.
    s.presetBar()->previousButton()->click();  // 1 → 8
    EXPECT_EQ(s.controller().selectedIndex(), 7);
    EXPECT_EQ(s.presetBar()->nameLabel()->text(), QStringLiteral("WORSHIP AMBIENTE"));
    EXPECT_TRUE(s.presetGrid()->cards()[7]->isSelected());
    s.presetBar()->nextButton()->click();  // 8 → 1
    EXPECT_EQ(s.controller().selectedIndex(), 0);
    EXPECT_FALSE(callsLike(fake, "quillo_engine_set_node_state").empty());  // each choice is sent whole
}

TEST_F(Studio, ModuleSwitchesActOnTheEngineOnlyAndAPresetBringsItsFlagsBack)
{
    // Set before open() so the CAB row starts ON and the click turns it off.
    quilloFactoryPresets()[0]->cabinetOn = true;
    StudioOsScreen& s = open();
    fake.clearCalls();
    // Row 5 is CAB; exactly one node-state call with this exact text is expected.
    QTest::mouseClick(s.chain()->rows()[5], Qt::LeftButton);  // CAB
    EXPECT_EQ(callsLike(fake, "quillo_engine_set_node_state"),
              std::vector<std::string>{"quillo_engine_set_node_state(5,2)"});
    EXPECT_FALSE(s.controller().module("cab").enabled);
    EXPECT_EQ(s.chain()->pill(5)->text(), QStringLiteral("OFF"));
    EXPECT_TRUE(quilloFactoryPresets()[0]->cabinetOn);  // the preset keeps its own flag

    // These two toggles flip the screen's module state without any engine call.
    for (const char* id : {"fx", "output"}) {
        fake.clearCalls();
        s.controller().toggleModule(QString::fromLatin1(id));
        EXPECT_TRUE(fake.callsSinceClear().empty()) << id;
        EXPECT_FALSE(s.controller().module(QString::fromLatin1(id)).enabled);
    }
    // Pill 11 is the last row of the twelve-row chain.
    EXPECT_EQ(s.chain()->pill(11)->text(), QStringLiteral("OFF"));

    fake.clearCalls();
    // Clicking the card already chosen reloads its flags: CAB comes back with one node-state call,
    // while fx stays off.
    s.presetGrid()->cards()[0]->setFocus();
    QTest::mouseClick(s.presetGrid()->cards()[0], Qt::LeftButton);  // the same preset again
    EXPECT_TRUE(s.controller().module("cab").enabled);
    EXPECT_EQ(s.chain()->pill(5)->text(), QStringLiteral("ON"));
    EXPECT_EQ(countCalls(fake.callsSinceClear(), "quillo_engine_set_node_state(5,0)"), 1);
    EXPECT_FALSE(s.controller().module("fx").enabled);  // fx and output are the screen's own
}

TEST_F(Studio, KnobsSendTheirMessageAndReadTheirPresetPinned)
{
    StudioOsScreen& s = open();
    // GAIN also sets the preamp gain the engine plays, as the block editor's GAIN does.
    const double preampDb =
        QuilloAmpGainRange::forModel(quilloFactoryPresets()[0]->namModel).dbOf(5.0);
    char preamp[96];
    // The dB value is rounded through float before %g, because the expected line is compared as
    // text.
    std::snprintf(preamp, sizeof preamp, "quillo_engine_enqueue_parameter(4,6,%g)", static_cast<double>(float(preampDb)));
    // The table implies the tone knobs map 0..1 linearly onto -12..+12 dB, for example MID 0.25 →
    // -12 + 24 × 0.25 = -6. GAIN is the position × 10, and MASTER is passed as is.
    struct Case {
        const char* label;
        double position;
        std::vector<std::string> sent;
    } cases[] = {
        {"GAIN", 0.5, {"quillo_engine_enqueue_parameter(4,0,5)", preamp}},
        {"BASS", 0.5, {"quillo_engine_enqueue_parameter(4,2,0)"}},
        {"MID", 0.25, {"quillo_engine_enqueue_parameter(4,3,-6)"}},
        {"TREBLE", 1.0, {"quillo_engine_enqueue_parameter(4,4,12)"}},
        {"PRESENCE", 0.75, {"quillo_engine_enqueue_parameter(6,2,6)"}},
        {"MASTER", 0.375, {"quillo_engine_enqueue_parameter(4,1,0.375)"}},
    };
    for (const Case& c : cases) {
        fake.clearCalls();
        s.controller().applyQuickControlChange(QString::fromLatin1(c.label), c.position);
        EXPECT_EQ(callsLike(fake, "quillo_engine_enqueue_parameter"), c.sent) << c.label;
    }
    fake.clearCalls();
    // VOLUME sends nothing, and the preset still reads 0.5 for it.
    s.controller().applyQuickControlChange(QStringLiteral("VOLUME"), 0.5);
    EXPECT_TRUE(fake.callsSinceClear().empty());
    EXPECT_DOUBLE_EQ(quickKnobFromPreset(QStringLiteral("VOLUME"), *quilloFactoryPresets()[0]), 0.5);

    // Values beyond the knobs' range show at their ends.
    QuilloPresetValues& wild = *quilloFactoryPresets()[1];
    // Each value lies beyond its knob's range: GAIN above 10, BASS below -12, a high EQ of 30 dB,
    // and a negative output level. The knobs clamp and show 100, 0, 100 and 0, so PRESENCE reads
    // eqHighDb.
    wild.ampGain = 14.0;
    wild.ampBassDb = -20.0;
    wild.eqHighDb = 30.0;
    wild.ampOutputLevel = -0.5;
    // processEvents lets the panel for the newly chosen preset be built before its knobs are read.
    s.controller().selectPreset(1);
    QCoreApplication::processEvents();
    QuickControlsPanel* panel = s.quickControls();
    EXPECT_EQ(StudioKnob::shown(panel->knob("GAIN")->position()), QStringLiteral("100"));
    EXPECT_EQ(StudioKnob::shown(panel->knob("BASS")->position()), QStringLiteral("0"));
    EXPECT_EQ(StudioKnob::shown(panel->knob("PRESENCE")->position()), QStringLiteral("100"));
    EXPECT_EQ(StudioKnob::shown(panel->knob("MASTER")->position()), QStringLiteral("0"));
}

TEST_F(Studio, TheSamePresetAgainKeepsTurnedKnobsAnotherReadsItsOwn)
{
    StudioOsScreen& s = open();
    QuickControlsPanel* panel = s.quickControls();
    StudioKnob* gain = panel->knob("GAIN");
    const double before = gain->position();
    fake.clearCalls();
    // 24 px up gives +0.2, so the full range is 120 px, as in the KnobDragsPointerAndNumbers drags
    // below.
    QTest::mousePress(gain, Qt::LeftButton, {}, QPoint(28, 40));
    QTest::mouseMove(gain, QPoint(28, 16));  // 24 px up: +0.2
    QTest::mouseRelease(gain, Qt::LeftButton, {}, QPoint(28, 16));
    EXPECT_NEAR(gain->position(), before + 0.2, 1e-9);
    ASSERT_FALSE(callsLike(fake, "quillo_engine_enqueue_parameter(4,0,").empty());
    // The knob shows ampGain / 10, and the preset still holds the value from before the drag.
    EXPECT_DOUBLE_EQ(quilloFactoryPresets()[0]->ampGain, before * 10.0);  // the preset is not changed

    fake.clearCalls();
    // Choosing the same preset again sends the node states again but keeps the panel object, along
    // with its turned GAIN.
    s.controller().selectPreset(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(callsLike(fake, "quillo_engine_set_node_state").empty());  // sent again
    EXPECT_EQ(s.quickControls(), panel);
    EXPECT_NEAR(panel->knob("GAIN")->position(), before + 0.2, 1e-9);

    // Another preset builds a new panel that reads that preset's ampGain / 10.
    s.controller().selectPreset(6);
    QCoreApplication::processEvents();
    EXPECT_NE(s.quickControls(), panel);
    EXPECT_DOUBLE_EQ(s.quickControls()->knob("GAIN")->position(), quilloFactoryPresets()[6]->ampGain / 10.0);
}

TEST_F(Studio, ThePlaySwitchShowsWhatTheEngineDoes)
{
    {
        StudioOsScreen& s = open();  // nothing started yet
        EXPECT_EQ(s.actionBar()->playText(), QStringLiteral("PLAY"));
        // The fake answers start_audio with "0" here, so the single start call leaves the switch
        // on PLAY.
        fake.script("start_audio", "0");
        QTest::mouseClick(s.actionBar()->playSwitch(), Qt::LeftButton);
        EXPECT_EQ(countCalls(fake.calls(), "quillo_engine_start_audio()"), 1);
        EXPECT_EQ(s.actionBar()->playText(), QStringLiteral("PLAY"));  // the engine refused
        fake.script("start_audio", "1");
        QTest::mouseClick(s.actionBar()->playSwitch(), Qt::LeftButton);
        EXPECT_EQ(s.actionBar()->playText(), QStringLiteral("PAUSE"));
        EXPECT_TRUE(bridge->audioRunning());
        fake.clearCalls();
        QTest::mouseClick(s.actionBar()->playSwitch(), Qt::LeftButton);
        EXPECT_EQ(callsLike(fake, "quillo_engine_stop_audio").size(), 1u);
        EXPECT_EQ(s.actionBar()->playText(), QStringLiteral("PLAY"));
    }
    // With audio already running before open(), a new screen shows PAUSE from the start.
    ASSERT_TRUE(bridge->startAudio());  // started elsewhere (the live screen)
    EXPECT_EQ(open().actionBar()->playText(), QStringLiteral("PAUSE"));
}

TEST_F(Studio, ASongBoardFillsItsSlotsLeavesTheEmptyOneAndTheSwitchOpensTheBoards)
{
    // Only slots 0 and 1 are filled. The board is saved through the preference store, so the songs
    // page lists exactly one row.
    QuilloSongBoard board;
    board.id = QStringLiteral("42");
    board.songName = QStringLiteral("Ave Maria");
    QuilloPresetValues first = originalFactoryPresetsCopy()[6];
    first.ampGain = 9.5;
    board.songSlots[0] = QuilloSongSlot{QuilloSongPresetBaseSource::factory, "solo", "SOLO BOOST", first};
    board.songSlots[1] = QuilloSongSlot{QuilloSongPresetBaseSource::factory, "ambient", "X", originalFactoryPresetsCopy()[5]};
    QuilloSongPresetStore(preferences).save(board);
    // Slot 2 is empty, so card 2 must come through with this exact JSON.
    quilloFactoryPresets()[2]->ampGain = 4.25;  // the third card as the guitarist left it
    const QuilloJson third = quilloFactoryPresets()[2]->toJson();

    StudioOsScreen& s = open();
    s.header()->folderButton()->click();
    SongPresetScreen* songs = s.songPresetsPage();
    ASSERT_NE(songs, nullptr);
    ASSERT_EQ(songs->boardRows().size(), 1);
    fake.clearCalls();
    // Applying the board keeps card 0's id while taking the slot's values (ampGain 9.5). It sends
    // the chosen card again, shows the message for 4000 ms and hides the songs page.
    QTest::mouseClick(songs->boardRows()[0], Qt::LeftButton);
    EXPECT_EQ(quilloFactoryPresets()[0]->id(), QStringLiteral("clean"));  // ids kept
    EXPECT_DOUBLE_EQ(quilloFactoryPresets()[0]->ampGain, 9.5);
    EXPECT_EQ(quilloFactoryPresets()[1]->reverbOn, originalFactoryPresetsCopy()[5].reverbOn);
    EXPECT_EQ(quilloFactoryPresets()[2]->toJson(), third);
    EXPECT_FALSE(callsLike(fake, "quillo_engine_enqueue_parameter(4,0,9.5)").empty());  // the chosen card, sent again
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Música \"Ave Maria\" carregada (áudio atualizado)"));
    EXPECT_EQ(SnackBar::shared().currentDurationMs(), 4000);
    EXPECT_FALSE(songs->isVisible());
}

// The tiles and the title are the live cards' names as they are now: a song
// board loaded on the live screen renames them, and one loaded here renames
// the live cards the next live screen takes back.
TEST_F(Studio, TheTilesAndTitleFollowTheLiveCardsNames)
{
    QuilloSongBoard board;
    board.id = QStringLiteral("7");
    board.songName = QStringLiteral("Hosana");
    // The null at index 2 leaves slot 2 empty, so that card keeps its built name.
    const char* const bases[] = {"SOLO BOOST", "QUILLOK52 PALCO · Hosana", nullptr, "Meu Drive do Culto",
                                 "WORSHIP AMBIENTE", "ÁGUA VIVA ÉPICO", "Limpo 2", "Final"};
    for (std::size_t i = 0; i < 8; ++i)
        if (bases[i])
            board.songSlots[i] = QuilloSongSlot{QuilloSongPresetBaseSource::factory, "clean", QString::fromUtf8(bases[i]),
                                                originalFactoryPresetsCopy()[i]};
    QStringList liveNames;
    {
        // The live screen lives only in this block; leaving it destroys the screen as a tab change
        // would, and the renamed cards outlast it.
        LiveOsScreen live(quillo::test::quietLiveOptions([this]() -> QuilloEngineBridge& { return *bridge; }, preferences,
                                                         assets, home.path()),
                          {});
        live.resize(1280, 720);
        live.show();
        ASSERT_TRUE(quillo::test::waitUntil([&] { return live.controller().isStarted(); }, 20000));
        live.controller().applySongBoard(board);
        for (const LiveCard& card : live.controller().cards()) liveNames << card.name;
    }  // the tab changes
    ASSERT_EQ(liveNames.size(), 8);
    EXPECT_EQ(liveNames[0], QStringLiteral("SOLO BOOST"));
    EXPECT_EQ(liveNames[2], QStringLiteral("QUILLOR37 PALCO")) << "an empty slot keeps its card";

    // Opened after the live screen: the tiles, header and bar all read the renamed cards.
    StudioOsScreen& s = open();
    QStringList tiles;
    for (const StudioPresetCard* card : s.presetGrid()->cards()) tiles << card->option().name;
    EXPECT_EQ(tiles, liveNames);
    for (const StudioPresetCard* card : s.presetGrid()->cards())
        EXPECT_EQ(card->findChild<ElidedLabel*>()->text(), card->option().name);
    EXPECT_EQ(s.header()->presetName()->text(), QStringLiteral("SOLO BOOST"));
    EXPECT_EQ(s.presetBar()->nameLabel()->text(), QStringLiteral("SOLO BOOST"));
    s.controller().selectPreset(5);
    EXPECT_EQ(s.header()->presetName()->text(), QString::fromUtf8("ÁGUA VIVA ÉPICO"));
    quillo::test::grabPng(s, QStringLiteral("studio_after_board"), QSize(600, 1000));
    // The edit button goes through the fixture's presetEditor, which records the name passed to
    // it.
    s.actionBar()->editButton()->click();
    EXPECT_EQ(editorName, QString::fromUtf8("ÁGUA VIVA ÉPICO")) << "the block editor is titled as the card";

    // A board loaded here renames the tiles at once, and the live cards after.
    QuilloSongBoard other;
    other.id = QStringLiteral("8");
    other.songName = QStringLiteral("Aleluia");
    other.songSlots[1] = QuilloSongSlot{QuilloSongPresetBaseSource::factory, "rock", "Rock do Aleluia",
                                        originalFactoryPresetsCopy()[1]};
    // Only slot 1 is filled, so tile 1 is renamed and tile 0 keeps the name from the first board.
    s.controller().applySongBoard(other);
    EXPECT_EQ(s.presetGrid()->cards()[1]->option().name, QStringLiteral("Rock do Aleluia"));
    EXPECT_EQ(s.presetGrid()->cards()[0]->option().name, QStringLiteral("SOLO BOOST"));
    // The Studio screen is destroyed first; the next live screen must take the new name from the
    // shared cards.
    screen.reset();
    LiveOsScreen back(quillo::test::quietLiveOptions([this]() -> QuilloEngineBridge& { return *bridge; }, preferences, assets,
                                                     home.path()),
                      {});
    back.show();
    ASSERT_TRUE(quillo::test::waitUntil([&] { return back.controller().isStarted(); }, 20000));
    EXPECT_EQ(back.controller().cards()[1].name, QStringLiteral("Rock do Aleluia"));
    EXPECT_EQ(back.controller().cards()[0].name, QStringLiteral("SOLO BOOST"));
}

// Tiles whose names share their beginning: each reads apart at 1280 x 720 by the
// words that differ, and a pointer resting on a cut one shows the whole name.
TEST_F(Studio, AlikeTileNamesReadApartAndShowTheirWholeNameOnHover)
{
    // The bundled font makes text widths, and so the cut points, independent of the machine's
    // fonts.
    quillo::test::useBundledFont();
    const QStringList names{QStringLiteral("QUILLO PRO — AMERICAN CLEAN"), QStringLiteral("QUILLO PRO — AMERICAN CRUNCH"),
                            QStringLiteral("QUILLO PRO — BOUTIQUE LEAD"),  QStringLiteral("QUILLO PRO — BRITISH STACK"),
                            QStringLiteral("QUILLO PRO — BOUTIQUE CLEAN"), QStringLiteral("WORSHIP AMBIENTE"),
                            QStringLiteral("Limpo 2"),                     QStringLiteral("Final")};
    QuilloSongBoard board;
    board.id = QStringLiteral("9");
    board.songName = QStringLiteral("Teste");
    for (std::size_t i = 0; i < 8; ++i)
        board.songSlots[i] = QuilloSongSlot{QuilloSongPresetBaseSource::factory, "clean", names[qsizetype(i)],
                                            originalFactoryPresetsCopy()[i]};
    StudioOsScreen& s = open();
    s.controller().applySongBoard(board);
    // The resize comes after the board is applied; the wait and processEvents let layout and
    // elision run before labels are measured.
    s.resize(1280, 720);
    QTest::qWait(50);
    QCoreApplication::processEvents();

    std::set<QString> shown;
    int cut = 0;
    for (StudioPresetCard* card : s.presetGrid()->cards()) {
        ElidedLabel* name = card->nameLabel();
        ASSERT_EQ(name->text(), card->option().name);
        // Only the first shown line at the label's content width is compared. A failed set insert
        // means two tiles read the same, and U+2026 marks a cut line.
        const QString line = name->shownLines(name->contentsRect().width()).front();
        EXPECT_TRUE(shown.insert(line).second) << "two tiles read \"" << line.toStdString() << "\"";
        if (!line.contains(QChar(0x2026))) continue;
        ++cut;
        // A pointer resting on it: the event goes to what is under that point, then up its parents.
        QWidget* window = name->window();
        const QPoint at = name->mapTo(window, name->rect().center());
        QWidget* under = window->childAt(at);
        ASSERT_NE(under, nullptr);
        // Any tooltip left from the previous card is cleared, so isVisible reflects this hover
        // alone.
        QToolTip::hideText();
        QHelpEvent hover(QEvent::ToolTip, under->mapFrom(window, at), window->mapToGlobal(at));
        QApplication::sendEvent(under, &hover);
        EXPECT_TRUE(QToolTip::isVisible()) << line.toStdString();
        EXPECT_EQ(QToolTip::text(), card->option().name);
        QToolTip::hideText();
    }
    // At least four of the eight names must be cut, or too few hover checks would run.
    EXPECT_GE(cut, 4) << "the long names should be cut at this width";
    quillo::test::grabPng(s, "studio_alike_tiles", QSize(1280, 720));
}

TEST_F(Studio, EditOpensTheChosenPresetAndTheCabCardReadsTheStoredChoiceAfter)
{
    StudioOsScreen& s = open();
    // Before any edit, the cabinet card shows the default name.
    EXPECT_EQ(s.spotlight()->cabText(), QStringLiteral("QUILLO DEFAULT"));
    s.controller().selectPreset(3);
    s.actionBar()->editButton()->click();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(edited, quilloFactoryPresets()[3].get());
    EXPECT_EQ(editorName, studioPresetOptions()[3].name);
    // The accent is compared as an ARGB value, the colour given to the fourth card.
    EXPECT_EQ(editorAccent, QColor(0xFFB56CFFu));
    // The editor stored another cabinet.
    const QString other = QStringLiteral("quillo_gb_57_b");
    preferences.setString(QStringLiteral("quillo_selected_cabinet_ir_id"), other);
    // Calling the stored close callback acts as the editor closing; the spotlight must then read
    // the cabinet id stored in preferences.
    closers[0]();
    EXPECT_EQ(s.spotlight()->cabText(), s.cabinets().displayNameFor(other));
    EXPECT_NE(s.spotlight()->cabText(), QStringLiteral("QUILLO DEFAULT"));
}

TEST(StudioPieces, KnobDragsPointerAndNumbers)
{
    struct Drag {
        double from, dy, to;
    } drags[] = {{0.25, -60, 0.75}, {0.0, 30, 0.0}, {1.0, -30, 1.0}, {0.5, 120, 0.0}};
    for (const Drag& d : drags) EXPECT_DOUBLE_EQ(StudioKnob::dragged(d.from, d.dy), d.to) << d.from << " " << d.dy;

    // At 0, dragging further down stays 0 and still reports on every update.
    std::vector<double> reported;
    // Three moves down from 0 each report 0.0, so the callback fires on every move even when the
    // position cannot change.
    StudioKnob knob(0.0, [&](double p) { reported.push_back(p); });
    knob.show();
    QTest::mousePress(&knob, Qt::LeftButton, {}, QPoint(28, 20));
    for (int y : {26, 32, 40}) QTest::mouseMove(&knob, QPoint(28, y));
    QTest::mouseRelease(&knob, Qt::LeftButton, {}, QPoint(28, 40));
    EXPECT_EQ(reported, (std::vector<double>{0.0, 0.0, 0.0}));

    // The dial's centre is (28, 28). Position 0.5 points straight up, and 0 and 1 point 45° below
    // the horizontal on either side, so each axis offset there is 13.2 × √0.5 ≈ 9.33.
    const QRectF dial(0, 0, 56, 56);  // r = 24, the pointer 13.2 long
    const double h = 13.2 * std::sqrt(0.5);
    struct End {
        double position;
        QPointF at;
    } ends[] = {{0.0, {28 - h, 28 + h}}, {0.5, {28, 28 - 13.2}}, {1.0, {28 + h, 28 + h}}};
    for (const End& e : ends) {
        const QPointF p = StudioKnob::pointerEnd(dial, e.position);
        EXPECT_NEAR(p.x(), e.at.x(), 1e-9) << e.position;
        EXPECT_NEAR(p.y(), e.at.y(), 1e-9) << e.position;
    }
    // Positions are shown as whole percents: 0.004 → 0.4 → "0" and 0.996 → 99.6 → "100".
    EXPECT_EQ(StudioKnob::shown(0.004), QStringLiteral("0"));
    EXPECT_EQ(StudioKnob::shown(0.996), QStringLiteral("100"));
}

TEST(StudioPieces, HeaderFavouriteAndSaveAreInertTheChainEndsWithoutAConnector)
{
    // Clicks on favourite and save leave the folder callback uncalled; only the folder button
    // reaches it.
    int folder = 0;
    StudioHeader header([&] { ++folder; });
    header.show();
    QTest::mouseClick(header.favouriteButton(), Qt::LeftButton);
    QTest::mouseClick(header.saveButton(), Qt::LeftButton);
    EXPECT_EQ(folder, 0);
    EXPECT_FALSE(header.favouriteButton()->isEnabled());
    QTest::mouseClick(header.folderButton(), Qt::LeftButton);
    EXPECT_EQ(folder, 1);

    // The default chain has twelve rows, and every row except the last has a connector below it.
    SignalChainStrip chain(buildDefaultSignalChain(), [](const QString&) {});
    const int last = static_cast<int>(chain.rows().size()) - 1;
    ASSERT_EQ(last, 11);
    for (int i = 0; i < last; ++i) EXPECT_NE(chain.below(i), nullptr) << i;
    EXPECT_EQ(chain.below(last), nullptr);
}

TEST_F(Studio, ScreenGrabs)
{
    // Audio is started before open(), so the grabs show PAUSE. The delay toggle applies to preset
    // 0, and the chorus toggle to preset 6 after it is chosen.
    bridge->startAudio();
    StudioOsScreen& s = open();
    s.controller().toggleModule(QStringLiteral("delay"));
    s.controller().selectPreset(6);
    s.controller().toggleModule(QStringLiteral("chorus"));
    QTest::qWait(250);  // the cards' change
    quillo::test::grabPng(s, "studio", QSize(1280, 900));
    quillo::test::grabPng(s, "studio_narrow", QSize(420, 900));
    quillo::test::grabPng(s, "studio_whole_column", QSize(640, 2300));  // the knobs and modules too
}

}  // namespace

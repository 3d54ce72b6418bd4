// The live screen: its start sequence through the recording stand-in engine
// (fresh bridge, prepared bridge, new handle), the hooks it owns, the song-board
// request, card taps and the reorder arithmetic, and the screen's PNG.
#include "fake_engine_fixture.h"
#include "live_screen_fixture.h"
#include "live_test_support.h"
#include "processed_output_capture.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "design_system/snack_bar.h"
#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/live_screen/live_os_screen.h"
#include "features/presets/factory_presets.h"
#include "features/presets/user_preset.h"
#include "features/profile/presentation/show_songs_sheet.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;

namespace {

// The landmarks of the start sequence: everything but the single parameters
// and states, which the preset and rack tests cover call by call.
Calls landmarks(const Calls& calls)
{
    // Calls are kept in order. A line is dropped when it starts with any listed prefix: rfind at
    // position 0 tests only the start of the string.
    Calls out;
    for (const std::string& line : calls)
        if (line.rfind("quillo_engine_enqueue_parameter", 0) != 0 && line.rfind("quillo_engine_set_node_state", 0) != 0 &&
            line.rfind("quillo_engine_set_chain_order", 0) != 0 && line.rfind("quillo_engine_log_note", 0) != 0 &&
            line.rfind("quillo_engine_current_model_bypasses_cabinet", 0) != 0 &&
            line.rfind("quillo_engine_set_preset_level_matching_db", 0) != 0)
            out.push_back(line);
    return out;
}

std::string withHome(std::string line, const QString& home)
{
    const std::string h = home.toStdString();
    // Every occurrence of the private home path becomes "<home>", so the expected call lists do
    // not depend on the temporary folder. The search restarts from the beginning after each
    // replacement.
    for (auto at = line.find(h); at != std::string::npos; at = line.find(h)) line.replace(at, h.size(), "<home>");
    return line;
}

using LiveScreenTest = quillo::test::LiveScreenFixture;
using quillo::test::settle;

}  // namespace


TEST_F(LiveScreenTest, StartSequenceOnAFreshAPreparedAndANewBridge)
{
    // These are the landmarks of applying the first factory card, which the start sequence ends
    // with.
    const Calls factoryCard = {
        "quillo_engine_select_nam_model(0)", "quillo_engine_reload_nam_model_if_pending()",
        "quillo_engine_select_drive_model(0)", "quillo_engine_rack80_mute_quillo_fx(0)",
        "quillo_engine_load_cabinet_ir_utf8(\"<home>/cabinet_irs/default_cabinet.wav\")"};
    // The order is part of the check: the model is selected before prepare, devices are listed and
    // chosen, the cabinet IR is loaded before start_audio, and the rack mute follows the start.
    Calls whole = {
        "quillo_engine_select_nam_model(0)",
        "quillo_engine_prepare(48000,256,2)",
        "quillo_engine_asio_compiled()",
        "quillo_engine_set_audio_backend(0,\"\",0)",
        "quillo_engine_windows_default_device_sentinel()",
        "quillo_engine_list_capture_devices()",
        "quillo_engine_list_render_devices()",
        "quillo_engine_set_preferred_capture_device_id(\"\")",
        "quillo_engine_set_preferred_render_device_id(\"\")",
        "quillo_engine_set_input_channel(-1)",
        "quillo_engine_load_cabinet_ir_utf8(\"<home>/cabinet_irs/default_cabinet.wav\")",
        "quillo_engine_set_usb_device_ids(0,0)",
        "quillo_engine_start_audio()",
        "quillo_engine_rack80_mute_quillo_fx(0)",
    };
    whole.insert(whole.end(), factoryCard.begin(), factoryCard.end());
    // Each call to log reads everything recorded since the last clear, filtered and with the home
    // path masked.
    auto log = [this] {
        Calls out;
        for (const auto& line : landmarks(fake.callsSinceClear())) out.push_back(withHome(line, home.path()));
        return out;
    };

    auto first = open();
    ASSERT_TRUE(first->isStarted());
    EXPECT_EQ(log(), whole);
    // One start calls Stage Pro and the seeding once each.
    EXPECT_EQ(stageProCalls, 1);
    EXPECT_EQ(seedings, 1);
    first.reset();

    // Back on the tab with the same engine: nothing is prepared, started or
    // sent again; the engine still plays the stage the first screen left.
    fake.clearCalls();
    // Same bridge, already prepared and started: the new controller sends no landmark at all.
    auto second = open();
    ASSERT_TRUE(second->isStarted());
    EXPECT_EQ(log(), Calls{});
    EXPECT_EQ(stageProCalls, 1);
    EXPECT_EQ(seedings, 1);  // no seeding on a prepared engine
    second.reset();

    // A new engine handle gets the whole sequence.
    bridge->dispose();
    bridge = fake.bridge();
    auto third = open();
    EXPECT_EQ(log(), whole);
    EXPECT_EQ(stageProCalls, 2);
}

TEST_F(LiveScreenTest, AudioThatDoesNotStartStillGetsTheRackAndTheCardButNoStageRouting)
{
    // The scripted start_audio answers 0, so the audio start fails.
    fake.script("start_audio", "0");
    auto screen = open();
    EXPECT_TRUE(screen->isStarted());
    const Calls log = landmarks(fake.callsSinceClear());
    const auto start = std::find(log.begin(), log.end(), "quillo_engine_start_audio()");
    ASSERT_NE(start, log.end());
    // The rack mute comes right after the failed start, and Stage Pro is skipped, so stageProCalls
    // stays 0.
    EXPECT_EQ(*(start + 1), "quillo_engine_rack80_mute_quillo_fx(0)");
    EXPECT_EQ(stageProCalls, 0);
    // The factory bank is still loaded even though there is no audio.
    EXPECT_EQ(screen->currentBank().name, QStringLiteral("BANK 1 VIOLÃO"));
}

TEST_F(LiveScreenTest, ALaterAudioStartSendsTheCurrentCardAgain)
{
    auto screen = open();
    screen->tapCard(3);
    const std::string cabinet = "quillo_engine_load_cabinet_ir_utf8";
    // A restart made elsewhere (a backend switch): the card follows the start;
    // a start that fails sends nothing: the screen only reads which device it was.
    struct Case {
        const char* answer;
        bool sendsCard;
    } cases[] = {{"1", true}, {"0", false}, {"1", true}};
    for (const Case& c : cases) {
        fake.script("start_audio", c.answer);
        fake.clearCalls();
        // The restart goes straight through the bridge, not the screen, and the screen reacts
        // because it follows the bridge's starts.
        bridge->startAudio();
        const Calls calls = fake.callsSinceClear();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "quillo_engine_start_audio()");
        if (!c.sendsCard) {
            // A failed start only lists the devices, which the screen uses to write its audio-off
            // reason.
            EXPECT_EQ(calls, (Calls{"quillo_engine_start_audio()", "quillo_engine_list_capture_devices()",
                                    "quillo_engine_list_render_devices()"}));
            EXPECT_FALSE(screen->audioOffReason().isEmpty());
            continue;
        }
        EXPECT_TRUE(screen->audioOffReason().isEmpty());
        // More than 50 calls is a full card apply: the morph reset right after the start, the
        // cabinet load last, and card 3 still selected.
        ASSERT_GT(calls.size(), 50u);
        EXPECT_EQ(calls[1], "quillo_engine_enqueue_parameter(11,0,0)");  // the card apply's morph reset
        EXPECT_EQ(calls.back().rfind(cabinet, 0), 0u) << calls.back();
        EXPECT_EQ(screen->selectedIndex(), 3);
    }

    // A closed screen no longer follows the engine.
    screen.reset();
    fake.script("start_audio", "1");
    fake.clearCalls();
    bridge->startAudio();
    EXPECT_EQ(fake.callsSinceClear(), (Calls{"quillo_engine_start_audio()"}));
}

TEST_F(LiveScreenTest, AStepThatFailsEndsTheSequenceAndLeavesTheScreenUsable)
{
    // A file where the cabinet folder should be: the extraction throws.
    QFile blocker(home.path() + "/cabinet_irs");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto screen = open();
    EXPECT_FALSE(screen->isStarted());
    const Calls log = landmarks(fake.callsSinceClear());
    EXPECT_EQ(std::count(log.begin(), log.end(), "quillo_engine_start_audio()"), 0);
    // The failure is reported through the shared snack bar.
    EXPECT_FALSE(SnackBar::shared().current().isEmpty());
    fake.clearCalls();
    // Even though the sequence failed, a tap still selects and sends the card.
    screen->tapCard(1);  // still usable
    EXPECT_EQ(screen->selectedIndex(), 1);
    EXPECT_FALSE(fake.callsSinceClear().empty());
}

TEST_F(LiveScreenTest, HooksBelongToTheNewestScreen)
{
    // Each screen installs the preset-apply hooks when it opens. Destroying the older screen a
    // leaves b's hooks in place, and destroying b clears all five.
    auto a = open();
    auto b = open();
    a.reset();
    EXPECT_TRUE(QuilloPresetValues::onGuitarApplied.isSet());
    EXPECT_TRUE(QuilloPresetValues::onRack80Applied.isSet());
    EXPECT_TRUE(QuilloPresetValues::onWahApplied.isSet());
    EXPECT_TRUE(QuilloPresetValues::onPhaserApplied.isSet());
    EXPECT_TRUE(QuilloPresetValues::onViolaoApplied.isSet());
    b.reset();
    EXPECT_FALSE(QuilloPresetValues::onGuitarApplied.isSet());
    EXPECT_FALSE(QuilloPresetValues::onRack80Applied.isSet());
    EXPECT_FALSE(QuilloPresetValues::onWahApplied.isSet());
    EXPECT_FALSE(QuilloPresetValues::onPhaserApplied.isSet());
    EXPECT_FALSE(QuilloPresetValues::onViolaoApplied.isSet());
}

TEST_F(LiveScreenTest, ASongBoardRequestComesAfterTheFactoryBankAndKeepsEmptySlots)
{
    // Slots 0, 1, 3, 4, 6 and 7 get a copy of factory card 6 under the name "SLOT i". Slots 2 and
    // 5 stay empty and keep their factory cards (checked at 652–653).
    auto board = std::make_shared<QuilloSongBoard>();
    board->id = QStringLiteral("42");
    board->songName = QStringLiteral("Aleluia");
    for (int i : {0, 1, 3, 4, 6, 7}) {
        board->songSlots[static_cast<std::size_t>(i)] = QuilloSongSlot{
            QuilloSongPresetBaseSource::factory, QStringLiteral("solo"), QStringLiteral("SLOT %1").arg(i),
            quilloFactoryPresets()[6]->copy()};
    }
    // An edit left in card 2 by an earlier visit is replaced by the factory values.
    quilloFactoryPresets()[2]->inputGainDb = 17.0;
    LiveScreenArguments args;
    args.songBoard = board;
    auto screen = open(args);
    ASSERT_TRUE(screen->isStarted());
    // The song bank's id is "song:" followed by the board id, and its type is user.
    EXPECT_EQ(screen->currentBank().id, QStringLiteral("song:42"));
    EXPECT_EQ(screen->currentBank().name, QStringLiteral("Aleluia"));
    EXPECT_EQ(screen->currentBank().type, QuilloBankType::user);
    EXPECT_EQ(screen->cards()[0].name, QStringLiteral("SLOT 0"));
    EXPECT_EQ(screen->cards()[2].name, QStringLiteral("QUILLOR37 PALCO"));
    EXPECT_EQ(screen->cards()[5].name, QStringLiteral("QUILLO PX PALCO"));
    EXPECT_EQ(quilloFactoryPresets()[2]->inputGainDb, originalFactoryPresetsCopy()[2].inputGainDb);
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Música \"Aleluia\" carregada no Live"));

    // Applying the first factory bank's content replaces the song board and reports the bank by
    // name.
    screen->applyFactoryBankContent(screen->bankContents().front());
    EXPECT_EQ(screen->cards()[0].name, QStringLiteral("QUILLOV460B PALCO"));
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("BANK 1 VIOLÃO carregado no Live"));
}

TEST_F(LiveScreenTest, TapsSelectResendOrOnlySwitchTheMorphSide)
{
    auto screen = open();
    const std::string reset = "quillo_engine_enqueue_parameter(11,0,0)";
    // tap is the card tapped, morph adds a morph override to card 3 before the tap, and sendsCard
    // says whether the full card follows or only a side switch.
    struct Case {
        int tap;
        bool morph;
        bool sendsCard;
    } cases[] = {{3, false, true}, {3, false, true}, {3, true, false}};
    for (const Case& c : cases) {
        if (c.morph) screen->setMorphOverride(3, QuilloMorphSettings::fromA(*quilloFactoryPresets()[3]));
        fake.clearCalls();
        screen->tapCard(c.tap);
        const Calls calls = fake.callsSinceClear();
        EXPECT_EQ(screen->selectedIndex(), 3);
        ASSERT_FALSE(calls.empty());
        if (c.sendsCard) {
            EXPECT_EQ(calls.front(), reset);
            EXPECT_GT(calls.size(), 50u);
        } else {
            EXPECT_EQ(calls, (Calls{"quillo_engine_enqueue_parameter(11,9,1)"}));
            EXPECT_TRUE(screen->morphB());
        }
    }
}

TEST(LiveCards, ReorderInitialsAndNames)
{
    // Each case removes the dragged entry and inserts it at the target index. For {2,6}, removing
    // 2 gives {0,1,3,4,5,6,7}, and inserting at 6 gives {0,1,3,4,5,6,2,7}. Equal indexes, or a
    // dragged index past the end such as 9, leave the order unchanged.
    const std::vector<int> start{0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        int dragged, target;
        std::vector<int> order;
    } cases[] = {
        {0, 3, {1, 2, 3, 0, 4, 5, 6, 7}}, {3, 0, {3, 0, 1, 2, 4, 5, 6, 7}}, {5, 5, start},
        {7, 0, {7, 0, 1, 2, 3, 4, 5, 6}}, {9, 0, start}, {2, 6, {0, 1, 3, 4, 5, 6, 2, 7}},
    };
    for (const Case& c : cases) EXPECT_EQ(liveCardReorder(start, c.dragged, c.target), c.order) << c.dragged << c.target;

    // Initials are the first letter of each space-separated word, upper-cased and joined by single
    // spaces. Extra spaces are ignored, but an all-blank name comes back as it was.
    EXPECT_EQ(liveInitialsOf("SOLO BOOST"), "S B");
    EXPECT_EQ(liveInitialsOf("QUILLO PX PALCO"), "Q P P");
    EXPECT_EQ(liveInitialsOf("   "), "   ");
    EXPECT_EQ(liveInitialsOf(" a  b "), "A B");
}

TEST_F(LiveScreenTest, ScreenShowsTheEightCardsAndTheBankAndADragReorders)
{
    LiveOsScreen screen(options(), {});
    screen.resize(1100, 680);
    screen.show();
    settle();
    ASSERT_TRUE(screen.controller().isStarted());
    EXPECT_EQ(screen.bankName()->text(), QStringLiteral("BANK 1 VIOLÃO"));
    quillo::test::grabPng(screen, "live_default", QSize(1100, 680));

    // Hold card 0 for longer than 500 ms, then drop it on card 3.
    auto* from = screen.cardWidgets()[0];
    auto* to = screen.cardWidgets()[3];
    QTest::mousePress(from, Qt::LeftButton, {}, from->rect().center());
    // Holding past kHoldMs starts the drag. The extra 60 ms covers timer delay.
    QTest::qWait(LiveCardWidget::kHoldMs + 60);
    ASSERT_TRUE(from->isDragging());
    // Drag events keep going to the pressed card, so card 3's centre is mapped into card 0's
    // coordinates.
    const QPoint over = from->mapFromGlobal(to->mapToGlobal(to->rect().center()));
    // The move is built by hand so that it carries the held left button before it is sent to the
    // dragged card.
    QMouseEvent move(QEvent::MouseMove, over, from->mapToGlobal(over), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(from, &move);
    QTest::mouseRelease(from, Qt::LeftButton, {}, over);
    EXPECT_EQ(screen.controller().cardOrder(), (std::vector<int>{1, 2, 3, 0, 4, 5, 6, 7}));
    // Only cardOrder changes. The selected index still names card 0, which now sits in the fourth
    // position.
    EXPECT_EQ(screen.controller().selectedIndex(), 0);

    auto board = std::make_shared<QuilloSongBoard>();
    board->id = QStringLiteral("7");
    board->songName = QStringLiteral("Noite de Paz");
    board->songSlots[0] = QuilloSongSlot{QuilloSongPresetBaseSource::factory, QStringLiteral("clean"),
                                         QStringLiteral("NOITE — VIOLÃO"), quilloFactoryPresets()[0]->copy()};
    // Only slot 0 is filled, so the screenshot shows one song card among the factory cards.
    screen.controller().applySongBoard(*board);
    settle();
    quillo::test::grabPng(screen, "live_song_board", QSize(1100, 680));
}

TEST_F(LiveScreenTest, SetlistOpensTheShowsSongsAndTheirBoardPlaysOnTheCards)
{
    LiveScreenArguments args;
    // Giving a show id, name and time makes the screen show the show banner with its SETLIST
    // button.
    args.showId = 12;
    args.showName = QStringLiteral("Culto de Domingo");
    args.showScheduledTime = QDateTime(QDate(2026, 12, 20), QTime(19, 0));
    LiveOsScreen screen(options(), args);  // the program's own sheet
    screen.resize(1100, 680);
    screen.show();
    settle();
    ASSERT_NE(screen.showBanner(), nullptr);
    QPushButton* setlist = nullptr;
    // The button is found by its label among the banner's children.
    for (auto* button : screen.showBanner()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("SETLIST")) setlist = button;
    ASSERT_NE(setlist, nullptr);
    setlist->click();
    settle();
    auto* sheet = screen.findChild<ShowSongsSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->showId(), 12);
    EXPECT_EQ(sheet->showName(), QStringLiteral("Culto de Domingo"));
    EXPECT_EQ(sheet->scheduledAt(), args.showScheduledTime);
    quillo::test::grabPng(screen, "live_show_songs_sheet", QSize(1100, 680));

    QuilloSongBoard board;
    board.id = QStringLiteral("9");
    board.songName = QStringLiteral("Hosana");
    board.songSlots[1] = QuilloSongSlot{QuilloSongPresetBaseSource::factory, QStringLiteral("rock"),
                                        QStringLiteral("HOSANA — REFRÃO"), quilloFactoryPresets()[1]->copy()};
    // The screen gives the sheet a play-now callback. Calling it with a board loads that board
    // onto the cards, the same way a song-board request does.
    ASSERT_TRUE(sheet->onPlayNow());
    sheet->onPlayNow()(board);
    EXPECT_EQ(screen.controller().currentBank().id, QStringLiteral("song:9"));
    EXPECT_EQ(screen.controller().cards()[1].name, QStringLiteral("HOSANA — REFRÃO"));
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Música \"Hosana\" carregada no Live"));
}

TEST(LiveScreenRealEngine, OpeningTheScreenStartsTheAudioAndTheToneComesOut)
{
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    qputenv("QUILLO_VIRTUAL_CLOCK", "own");  // a late audio thread loses no input
    quillo::test::ScopedHome home;
    PreferencesStore preferences(home.path() + "/preferences.json");
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data");
    auto bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
    {
        LiveOsScreen screen(quillo::test::quietLiveOptions([&]() -> QuilloEngineBridge& { return *bridge; }, preferences,
                                                           assets, home.path()),
                            {});
        screen.resize(900, 600);
        screen.show();
        ASSERT_TRUE(quillo::test::waitUntil([&] { return screen.controller().isStarted(); }, 10000));
        QTest::qWait(400);
        // Reading the peak hold once after the wait discards the start's own transient, so the
        // next readings measure only the tone.
        bridge->takeOutputPeakHold();  // the start's own transient
        // Waits on the meter's reading rather than a fixed time: a loaded machine
        // may start the virtual device late.
        double peak = 0.0;
        // Polls for up to 10 s, keeping the highest peak read so far, until it passes the floor.
        const auto peakAbove = [&](double floor) {
            return quillo::test::waitUntil(
                [&] {
                    peak = std::max(peak, bridge->takeOutputPeakHold());
                    return peak > floor;
                },
                10000);
        };
        // A linear 0.01 is 20·log10(0.01) = −40 dBFS. The message clamps to 1e-9 so a silent
        // output prints −180 instead of the log of zero.
        EXPECT_TRUE(peakAbove(0.01)) << "peak " << 20.0 * std::log10(std::max(peak, 1e-9)) << " dBFS";  // -40 dBFS
        // After the card change the earlier hold is cleared and the peak restarted, so any output
        // above zero proves sound came back.
        screen.controller().tapCard(6);
        QTest::qWait(100);
        bridge->takeOutputPeakHold();
        peak = 0.0;
        EXPECT_TRUE(peakAbove(0.0)) << "silence after the card change";
    }
    bridge->stopAudio();
    bridge->dispose();
    qunsetenv("QUILLO_AUDIO_HOST");
}

TEST(LiveScreenRealEngine, TappingAnotherCardChangesTheOutputSpectrum)
{
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    qputenv("QUILLO_VIRTUAL_CLOCK", "own");  // a late audio thread loses no input
    // Noise on the virtual input covers every octave, so a change of card shows up as a spectral
    // difference.
    qputenv("QUILLO_VIRTUAL_INPUT", "noise");
    quillo::test::ScopedHome home;
    PreferencesStore preferences(home.path() + "/preferences.json");
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data");
    auto bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
    {
        auto o = quillo::test::quietLiveOptions([&]() -> QuilloEngineBridge& { return *bridge; }, preferences, assets,
                                                home.path());
        LiveOsScreen screen(std::move(o), {});
        screen.resize(900, 600);
        screen.show();
        ASSERT_TRUE(quillo::test::waitUntil([&] { return screen.controller().isStarted(); }, 10000));

        // White noise on the input, so the whole spectrum shows. "QUILLO PX
        // PALCO" (virtual guitar 6, microphone blend on) plays the top two
        // octaves about 20 dB lower than "QUILLOV460B PALCO" (guitar 1) does.
        auto shape = [&] {
            // Each measurement waits 800 ms, captures one second of the processed output through
            // the bridge, and reduces it to one level in dB per octave band.
            QTest::qWait(800);  // the change settles (ramps, compressor, reverb tail)
            quillo::test::ProcessedOutputCapture capture(*bridge, 1.0);
            return quillo::test::octaveBandsDb(capture.finish());
        };
        const auto first = shape();
        screen.controller().tapCard(5);
        const auto other = shape();
        screen.controller().tapCard(0);
        const auto back = shape();
        // Card 5 must be more than 10 dB lower in the two top bands, and going back to card 0 must
        // land within 3 dB of the first reading.
        for (std::size_t band : {6u, 7u}) {  // 4–8 kHz, 8–16 kHz
            EXPECT_GT(first[band] - other[band], 10.0) << "band " << band;
            EXPECT_NEAR(back[band], first[band], 3.0) << "band " << band;
        }
    }
    // Audio is stopped before the handle is disposed, and the environment is cleared for later
    // tests.
    bridge->stopAudio();
    bridge->dispose();
    qunsetenv("QUILLO_VIRTUAL_INPUT");
    qunsetenv("QUILLO_AUDIO_HOST");
}

// The live screen's current-preset panel, header and bottom bar: LIMPO,
// BOOST, ANTI-MIC, the rack and the guitar written into the current card, the
// block editor's return, the pages the header opens, and live_full.png.
#include "live_screen_fixture.h"
#include "qt/screen_grab.h"

#include "features/live_screen/live_os_screen.h"
#include "features/live_screen/live_panel.h"
#include "features/live_screen/live_status_chips.h"
#include "features/live_screen/tuner/tuner_screen.h"
#include "features/presets/factory_presets.h"
#include "features/presets/rack80_state.h"
#include "features/setup_editor/live_setup_screen.h"
#include "features/song_boards/song_preset_screen.h"
#include "features/song_engine/song_playback_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace quillo::app;
using quillo::test::Calls;

namespace {

// The match is on a whole recorded call line, not on a prefix, so the expected arguments must
// match exactly.
bool contains(const Calls& calls, const std::string& line)
{
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

class LivePanelTest : public quillo::test::LiveScreenFixture {
protected:
    // Rack80State is static. Resetting it here keeps the rack values a test sets, such as on and
    // preset 4, from reaching the next test.
    ~LivePanelTest() override { Rack80State::resetForTests(); }

    // A screen whose pushed pages are kept here instead of a router.
    std::unique_ptr<LiveOsScreen> screen()
    {
        // The fixture's options are reused unchanged except for pushPage.
        auto o = options();
        // Each pushed page and its close callback are stored at the same index, so closePage(i)
        // pairs them.
        o.pushPage = [this](QWidget* page, std::function<void()> onClosed) {
            pages.push_back(page);
            closers.push_back(std::move(onClosed));
        };
        auto s = std::make_unique<LiveOsScreen>(std::move(o), LiveScreenArguments{});
        s->resize(1280, 720);
        s->show();
        quillo::test::settle();
        return s;
    }
    // The page is deleted first and its close callback runs after it. at() throws if i is out of
    // range. The pointer stays in pages, so later pages keep their indexes.
    void closePage(std::size_t i)
    {
        delete pages.at(i);
        closers.at(i)();
    }

    std::vector<QWidget*> pages;
    std::vector<std::function<void()>> closers;
};

// The state is read back from the engine bridge, so LIMPO flips only when the parameter message
// was accepted.
TEST_F(LivePanelTest, CleanBypassFlipsOnlyWhenQueuedAndStartsAsTheEngineHasIt)
{
    auto screen = open();
    ASSERT_TRUE(screen->isStarted());
    EXPECT_FALSE(screen->cleanBypass());

    // The next parameter message finds the engine's ring full. The toggle below still tries to
    // send (10,1,1), but the refusal leaves both the screen and the bridge unbypassed.
    quillo::test::refuseNextMessage(fake);
    fake.clearCalls();
    screen->toggleCleanBypass();
    EXPECT_EQ(fake.callsSinceClear(), (Calls{"quillo_engine_enqueue_parameter(10,1,1)"}));
    EXPECT_FALSE(screen->cleanBypass()) << "a full ring keeps the state";
    EXPECT_FALSE(bridge->masterBypass());

    fake.clearCalls();
    screen->toggleCleanBypass();
    EXPECT_EQ(fake.callsSinceClear(), (Calls{"quillo_engine_enqueue_parameter(10,1,1)"}));
    EXPECT_TRUE(screen->cleanBypass());

    // Back on the tab with the same engine: LIMPO shows what the engine plays.
    screen.reset();
    // A second controller over the same bridge reads the master bypass the first one left on, so
    // it starts with LIMPO on.
    auto again = open();
    EXPECT_TRUE(again->cleanBypass());
    again->toggleCleanBypass();
    EXPECT_FALSE(again->cleanBypass());
}

TEST_F(LivePanelTest, BoostAndAntiMicChangeThePreampTheCardAndTheEngine)
{
    auto view = screen();
    LiveScreenController& c = view->controller();
    LivePresetPanel& panel = *view->panel();
    // Each case gives the preamp handed over by a preset apply, what the two buttons show, and
    // what they hold after one tap on each. The examples show whole decibels: 6.4 shows "+6" and
    // 6.5 shows "+7". Anti-feedback 0.0 shows OFF and any value above zero shows AUTO. A tap flips
    // anti-feedback between 0 and 0.5, and boost between on and off.
    struct Case {
        bool boostOn;
        double boostDb;
        double antiFeedback;
        const char* boostShown;
        const char* antiShown;
        bool boostAfterTap;
        double antiAfterTap;
        const char* boostShownAfter;
        const char* antiShownAfter;
    } cases[] = {
        {true, 6.4, 0.0, "+6", "OFF", false, 0.5, "OFF", "AUTO"},
        {true, 6.5, 0.3, "+7", "AUTO", false, 0.0, "OFF", "OFF"},
        {false, 6.5, 0.5, "OFF", "AUTO", true, 0.0, "+7", "OFF"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.boostDb);
        // The preamp of the card as the preset apply hands it over.
        QuilloTamiroPreamp preamp;
        preamp.boostOn = k.boostOn;
        preamp.boostDb = k.boostDb;
        preamp.antiFeedback = k.antiFeedback;
        // The preset apply reaches the screen through this hook, which the newest screen installs.
        QuilloPresetValues::onViolaoApplied(preamp);
        quillo::test::settle();
        EXPECT_EQ(panel.boostButton()->value(), QString::fromUtf8(k.boostShown));
        EXPECT_EQ(panel.antiMicButton()->value(), QString::fromUtf8(k.antiShown));
        EXPECT_EQ(panel.boostButton()->isActive(), k.boostOn);

        fake.clearCalls();
        // Both taps happen before any check, so the expectations below see the preamp after both
        // changes.
        panel.boostButton()->click();
        panel.antiMicButton()->click();
        EXPECT_EQ(c.preamp().boostOn, k.boostAfterTap);
        EXPECT_DOUBLE_EQ(c.preamp().antiFeedback, k.antiAfterTap);
        // Toggling boost changes only boostOn. The 6.4 or 6.5 dB level survives an off-and-on
        // cycle.
        EXPECT_DOUBLE_EQ(c.preamp().boostDb, k.boostDb) << "the other fields stay";
        EXPECT_EQ(panel.boostButton()->value(), QString::fromUtf8(k.boostShownAfter));
        EXPECT_EQ(panel.antiMicButton()->value(), QString::fromUtf8(k.antiShownAfter));
        // The card keeps the change and the whole preamp went to the engine, twice.
        const auto& card = *quilloFactoryPresets()[c.selectedIndex()];
        ASSERT_TRUE(card.violaoJson.has_value());
        EXPECT_EQ(*card.violaoJson, c.preamp().toJson());
        const Calls calls = fake.callsSinceClear();
        // Parameters (15,19) and (15,8) carry boostOn as 1 or 0 and antiFeedback as 0.5 or 0. Only
        // their presence since the clear is checked, not how many times they were sent.
        EXPECT_TRUE(contains(calls, "quillo_engine_enqueue_parameter(15,19," + std::string(k.boostAfterTap ? "1" : "0") + ")"));
        EXPECT_TRUE(contains(calls, "quillo_engine_enqueue_parameter(15,8," + std::string(k.antiAfterTap > 0 ? "0.5" : "0") + ")"));
    }
}

TEST_F(LivePanelTest, TheRackAndTheGuitarStayWithTheCurrentCard)
{
    auto screen = open();
    // Card 2 becomes current, so the rack and guitar changes below are written into card 2.
    screen->tapCard(2);
    Rack80State::on = true;
    Rack80State::preset = 4;
    // The controller reads the static Rack80State and stores its JSON on the current card.
    screen->onRack80PanelChanged();
    ASSERT_TRUE(quilloFactoryPresets()[2]->rack80Json.has_value());
    EXPECT_EQ(*quilloFactoryPresets()[2]->rack80Json, Rack80State::toJson());

    fake.clearCalls();
    QuilloGuitarSettings guitar = screen->guitar();
    guitar.model = 3;
    guitar.position = 1;
    guitar.volume = 7.0;
    guitar.tone = 4.0;
    guitar.piezoFx = true;
    // One change reaches four places: the engine messages, the card's guitar fields,
    // QuilloPresetValues' current guitar, and the preferences file read at the next start.
    screen->changeGuitar(guitar);
    const Calls sent = fake.callsSinceClear();
    // Parameter (10,3) carries the guitar model, here 3.
    EXPECT_TRUE(contains(sent, "quillo_engine_enqueue_parameter(10,3,3)"));
    const auto& card = *quilloFactoryPresets()[2];
    EXPECT_EQ(card.guitarModel, 3);
    EXPECT_EQ(card.guitarPosition, 1);
    EXPECT_DOUBLE_EQ(card.guitarVolume, 7.0);
    EXPECT_DOUBLE_EQ(card.guitarTone, 4.0);
    EXPECT_TRUE(card.guitarPiezoFx);
    EXPECT_EQ(QuilloPresetValues::currentGuitar.model, 3);
    EXPECT_TRUE(QuilloPresetValues::currentGuitarPiezoFx);
    EXPECT_EQ(QuilloGuitarSettings::load(preferences).model, 3) << "stored for the next start";

    // Another card, then this one again: the card brings its guitar along.
    screen->tapCard(0);
    fake.clearCalls();
    screen->tapCard(2);
    const Calls calls = fake.callsSinceClear();
    // This looks for the last five calls changeGuitar made as one contiguous run in the calls from
    // re-tapping card 2. It relies on sent having at least five entries, with the guitar messages
    // at its end.
    const auto at = std::search(calls.begin(), calls.end(), sent.end() - 5, sent.end());
    EXPECT_NE(at, calls.end()) << "the same five guitar messages";
}

TEST_F(LivePanelTest, EditOpensTheBlockEditorOnTheSharedCardAndItsReturnResendsOnlyWithAMorph)
{
    // morphBefore puts a morph on card 4 and switches to side B before the editor opens.
    // morphCreatedInEditor adds the morph only while the editor page is open. resends says whether
    // closing the editor must re-send the card.
    struct Case {
        const char* name;
        bool morphBefore;
        bool morphCreatedInEditor;
        bool resends;
    } cases[] = {
        {"no morph", false, false, false},
        {"morph before", true, false, true},
        {"morph made in the editor", false, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The fixture outlives the loop, so the previous case's pages are dropped and the new
        // editor lands at index 0.
        pages.clear();
        closers.clear();
        auto view = screen();
        LiveScreenController& c = view->controller();
        c.tapCard(4);
        if (k.morphBefore) c.setMorphOverride(4, QuilloMorphSettings::fromA(*quilloFactoryPresets()[4]));
        if (k.morphBefore) c.setMorphB(true);
        view->editButton()->click();
        ASSERT_EQ(pages.size(), 1u);
        // The pushed page wraps the editor, so the editor is found among its descendants rather
        // than by casting the page.
        auto* editor = pages[0]->findChild<LiveSetupScreen*>();
        ASSERT_NE(editor, nullptr);
        // The editor's values are the factory preset object itself. Edits made there change the
        // card with no copy-back on return.
        EXPECT_EQ(&editor->controller().values(), quilloFactoryPresets()[4].get()) << "edited in place";
        EXPECT_EQ(editor->subtitleLabel()->text(), c.cards()[4].name);
        // Setting the override while the page is still open stands in for a morph made inside the
        // editor.
        if (k.morphCreatedInEditor) c.setMorphOverride(4, QuilloMorphSettings::fromA(*quilloFactoryPresets()[4]));

        fake.clearCalls();
        // Closing runs the screen's onClosed. A re-sent card begins with the morph reset (11,0,0),
        // and that appears only when card 4 has a morph.
        closePage(0);
        const Calls calls = fake.callsSinceClear();
        EXPECT_EQ(!calls.empty() && calls.front() == "quillo_engine_enqueue_parameter(11,0,0)", k.resends);
        // Every case returns on side A, including the one that was on B before editing.
        EXPECT_FALSE(c.morphB()) << "back on side A";
    }
}

TEST_F(LivePanelTest, TheHeaderOpensTheTunerAndTheLatencyDialogAndTheFullScreenIsGrabbed)
{
    // The scripted stage info is tab-separated: interface names with channel counts, the mode
    // COMPARTILHADO, 48000 Hz and a 1056-sample buffer. 1056 samples at 48000 Hz is 22 ms, and
    // twice that is the "~44 ms" the header and dialog show as round trip.
    fake.script("stage_info", "QUILLO Simulated Interface\t2\tQUILLO Simulated Interface\t2\tCOMPARTILHADO\t48000\t1056");
    // A peak of 0.5 is 20·log10(0.5) ≈ −6.02 dB, shown as "-6 dB".
    fake.script("output_peak", "0.5");
    auto view = screen();
    LiveHeader& header = *view->header();
    QTest::qWait(250);  // a few level ticks
    EXPECT_EQ(header.levelChip()->textLabel()->text(), QStringLiteral("-6 dB"));
    EXPECT_EQ(header.latencyChip()->latencyLabel()->text(), QStringLiteral("~44 ms"));
    EXPECT_EQ(header.latencyChip()->modeLabel()->text(), QStringLiteral("ESTÁVEL (ALSA)"));
    EXPECT_EQ(header.midiChip()->text(), QStringLiteral("MIDI"));
    EXPECT_EQ(header.midiChip()->toolTip(), QStringLiteral("MIDI: nenhum aparelho"));
    EXPECT_EQ(header.liveBadge()->text(), QStringLiteral("LIVE"));
    EXPECT_EQ(view->panel()->nameLabel()->text(), QStringLiteral("QUILLOV460B PALCO"));
    // Initials take the first letter of each word of "QUILLOV460B PALCO", giving "Q P".
    EXPECT_EQ(view->panel()->initialsLabel()->text(), QStringLiteral("Q P"));
    EXPECT_EQ(view->panel()->cleanButton()->value(), QStringLiteral("OFF"));
    EXPECT_EQ(view->editButton()->text(), QStringLiteral("EDIT"));
    // A non-default card with LIMPO and BOOST on is set up before the grab, so the PNG shows those
    // states.
    view->controller().tapCard(1);
    view->controller().toggleCleanBypass();
    view->controller().toggleBoost();
    quillo::test::settle();
    QTest::qWait(200);  // the buttons' animations
    EXPECT_FALSE(quillo::test::grabPng(*view, "live_full", QSize(1280, 720)).isEmpty());

    fake.clearCalls();
    header.tunerButton()->click();
    ASSERT_EQ(pages.size(), 1u);
    // Unlike the editor, the tuner is the pushed page itself.
    auto* tuner = qobject_cast<QuilloTunerScreen*>(pages[0]);
    ASSERT_NE(tuner, nullptr);
    // Pushing the tuner turns tuner mode on in the engine.
    EXPECT_TRUE(contains(fake.callsSinceClear(), "quillo_engine_set_tuner_mode_enabled(1)"));
    closePage(0);
    // The calls were not cleared after the push, so this checks that the disable call was also
    // recorded after the page closed.
    EXPECT_TRUE(contains(fake.callsSinceClear(), "quillo_engine_set_tuner_mode_enabled(0)"));

    QTest::mouseClick(header.latencyChip(), Qt::LeftButton);
    // The dialog is created as a child of the screen, not pushed as a page, so pages stays at one
    // entry.
    auto* dialog = view->findChild<LatencyDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->nowLabel()->text(),
              QStringLiteral("Agora: ESTÁVEL (ALSA)  ·  ~44.0 ms ida e volta  ·  buffer 1056 amostras"));
    dialog->button(QStringLiteral("FECHAR"))->click();

    header.songPlaybackButton()->click();
    header.songBoardsButton()->click();
    // The closed tuner still holds index 0, so the playback and boards pages land at 1 and 2.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_NE(qobject_cast<SongPlaybackScreen*>(pages[1]), nullptr);
    auto* boards = qobject_cast<SongPresetScreen*>(pages[2]);
    ASSERT_NE(boards, nullptr);
    // The song-board page shares the live screen's bridge and cabinet IR manager rather than
    // getting its own.
    EXPECT_EQ(&boards->bridge(), bridge.get());
    EXPECT_EQ(&boards->cabinetIrs(), &view->controller().cabinetIrs());
    EXPECT_TRUE(static_cast<bool>(boards->pages().slotSetup));  // the block editor for a slot
}

}  // namespace

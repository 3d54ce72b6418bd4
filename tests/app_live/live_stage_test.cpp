// The live side as a guitarist meets it, through the application's router and
// shell over the recording stand-in engine: a tab visit leaves the stage as it
// was and sends nothing; every page laid over the live side closes with its
// own control and with Escape; what was chosen on a factory card is there
// after a restart; an audio start that fails is shown and clears itself.
#include "live_screen_fixture.h"
#include "live_test_support.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "core/app_router.h"
#include "core/app_routes.h"
#include "core/app_shell.h"
#include "design_system/elided_label.h"
#include "features/tone_match/presentation/effect_match_screen.h"
#include "features/live_screen/live_morph_controller.h"
#include "features/live_screen/live_os_screen.h"
#include "features/live_screen/live_pages.h"
#include "features/live_screen/live_panel.h"
#include "features/live_screen/live_status_chips.h"
#include "features/live_screen/tuner/tuner_screen.h"
#include "features/morph_editor/morph_editor_screen.h"
#include "features/presets/card_edits.h"
#include "features/presets/user_preset.h"
#include "features/setup_editor/live_setup_screen.h"
#include "shared/page_close.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::settle;

namespace {

// Deferred deletions happen when the event loop gets back to them.
void drain()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// What reached the engine as a change: everything but readings.
Calls sends(const Calls& calls)
{
    static const char* const readings[] = {"quillo_engine_take_", "quillo_engine_stage_info", "quillo_engine_get_",
                                           "quillo_engine_list_", "quillo_engine_asio_", "quillo_engine_morph_position",
                                           "quillo_engine_tuner_snapshot", "quillo_engine_read_",
                                           "quillo_engine_is_", "quillo_engine_audio_diag", "quillo_engine_log_note",
                                           "quillo_engine_current_model_bypasses_cabinet",
                                           "quillo_engine_windows_default_device_sentinel", "quillo_engine_free_string",
                                           "quillo_engine_diagnostic_log_path", "quillo_engine_stage_"};
    Calls out;
    for (const auto& line : calls) {
        bool reading = false;
        for (const char* prefix : readings) reading = reading || line.rfind(prefix, 0) == 0;
        if (!reading) out.push_back(line);
    }
    return out;
}

class LiveStageTest : public quillo::test::LiveScreenFixture {
protected:
    LiveStageTest()
    {
        AppRouter::setCurrent(&router);
        router.addRoute(kLiveRoute, [this](const QVariant&) {
            auto o = options();
            o.openMorphEditor = nullptr;  // the screen's own morph editor page
            auto* screen = new LiveOsScreen(std::move(o), {});
            screens.push_back(screen);
            return screen;
        });
        for (const QString& route : {kStudioRoute, kProfileRoute, kSettingsRoute})
            router.addRoute(route, [](const QVariant&) { return new QWidget; });
    }
    ~LiveStageTest() override
    {
        delete shell;
        AppRouter::setCurrent(nullptr);
    }

    // The shell at `size`, on the live tab, once its screen has started.
    LiveOsScreen& showLive(QSize size = {1100, 760})
    {
        if (!shell) shell = new AppShell(router);
        router.go(kLiveRoute);
        shell->resize(size);
        shell->show();
        quillo::test::waitUntil([this] { return live() && live()->controller().isStarted(); }, 5000);
        EXPECT_TRUE(live() && live()->controller().isStarted());
        return *live();
    }
    LiveOsScreen* live() const { return qobject_cast<LiveOsScreen*>(router.screen()); }

    AppRouter router;
    AppShell* shell = nullptr;
    std::vector<QPointer<LiveOsScreen>> screens;
};

TEST_F(LiveStageTest, ATabVisitLeavesCardOrderMorphAndSongBoardAsTheyWereAndSendsNothing)
{
    LiveOsScreen& first = showLive();
    LiveScreenController& c = first.controller();
    c.tapCard(3);
    c.dropCard(0, 5);
    QuilloMorphSettings morph = QuilloMorphSettings::fromA(*quilloFactoryPresets()[3]);
    morph.b.inputGainDb += 6.0;
    morph.riseMs = 900.0;
    c.saveMorphFor(3, morph);
    c.setMorphB(true);
    c.toggleCleanBypass();
    const std::vector<int> order = c.cardOrder();
    ASSERT_NE(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    for (int tab : {1, 2, 3}) {
        SCOPED_TRACE(tab);
        fake.clearCalls();
        shell->selectTab(tab);
        drain();
        ASSERT_FALSE(live());
        shell->selectTab(0);
        drain();
        LiveOsScreen& back = showLive();
        ASSERT_NE(&back, screens.front().data());
        const LiveScreenController& b = back.controller();
        EXPECT_EQ(b.selectedIndex(), 3);
        EXPECT_EQ(b.cardOrder(), order);
        ASSERT_TRUE(b.morphFor(3).has_value());
        EXPECT_EQ(b.morphFor(3)->riseMs, 900.0);
        EXPECT_TRUE(b.morphB()) << "the engine still stands on side B";
        EXPECT_TRUE(b.cleanBypass());
        EXPECT_EQ(back.panel()->nameLabel()->text(), b.cards()[3].name);
        EXPECT_EQ(sends(fake.callsSinceClear()), Calls{}) << "the sound does not jump";
    }

    // A song board loaded on the cards is still there after a visit.
    QuilloSongBoard board;
    board.id = QStringLiteral("7");
    board.songName = QStringLiteral("Aleluia");
    board.songSlots[1] = QuilloSongSlot{QuilloSongPresetBaseSource::factory, QStringLiteral("solo"),
                                        QStringLiteral("SOLO DA ALELUIA"), quilloFactoryPresets()[6]->copy()};
    live()->controller().applySongBoard(board);
    fake.clearCalls();
    shell->selectTab(1);
    drain();
    shell->selectTab(0);
    drain();
    LiveOsScreen& again = showLive();
    EXPECT_EQ(again.controller().currentBank().id, QStringLiteral("song:7"));
    EXPECT_EQ(again.bankName()->text(), QStringLiteral("Aleluia"));
    EXPECT_EQ(again.controller().cards()[1].name, QStringLiteral("SOLO DA ALELUIA"));
    EXPECT_EQ(sends(fake.callsSinceClear()), Calls{});

    // A new engine (the credits screen let the old one go) starts from the bank.
    freshEngine();
    shell->selectTab(1);
    drain();
    shell->selectTab(0);
    drain();
    LiveOsScreen& fresh = showLive();
    EXPECT_EQ(fresh.controller().selectedIndex(), 0);
    EXPECT_EQ(fresh.controller().cardOrder(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(fresh.controller().currentBank().name, QStringLiteral("BANK 1 VIOLÃO"));
}

TEST_F(LiveStageTest, EveryPageOverTheLiveSideClosesWithItsOwnControlAndWithEscape)
{
    LiveOsScreen& screen = showLive();
    QWidget* shown = router.topPage();
    ASSERT_EQ(shown, &screen);

    struct Page {
        const char* name;
        std::function<QWidget*()> open;                     // returns the page shown
        std::function<QAbstractButton*(QWidget*)> control;  // found the way a player sees it
    };
    auto backArrow = [](QWidget* page) -> QAbstractButton* {
        for (auto* b : page->findChildren<QAbstractButton*>())
            if (b->toolTip() == QStringLiteral("Voltar") && b->isVisible()) return b;
        return nullptr;
    };
    auto fromHeader = [&](QToolButton* button) {
        return [&, button]() -> QWidget* {
            button->click();
            return router.topPage();
        };
    };
    const Page pages[] = {
        {"tuner", fromHeader(screen.header()->tunerButton()), backArrow},
        {"song playback", fromHeader(screen.header()->songPlaybackButton()), backArrow},
        {"song boards", fromHeader(screen.header()->songBoardsButton()), backArrow},
        {"block editor",
         [&]() -> QWidget* {
             screen.editButton()->click();
             return router.topPage();
         },
         backArrow},
        {"morph editor",
         [&]() -> QWidget* {
             screen.controller().openMorphEditor();
             return screen.findChild<MorphEditorScreen*>();
         },
         [](QWidget* p) -> QAbstractButton* { return static_cast<MorphEditorScreen*>(p)->backButton(); }},
    };
    for (const Page& page : pages) {
        for (bool escape : {false, true}) {
            SCOPED_TRACE(std::string(page.name) + (escape ? " / Escape" : " / its control"));
            QPointer<QWidget> shownPage = page.open();
            ASSERT_TRUE(shownPage);
            ASSERT_TRUE(shownPage->isVisible());
            if (escape) {
                QTest::keyClick(shownPage, Qt::Key_Escape);
            } else {
                QAbstractButton* control = page.control(shownPage);
                ASSERT_NE(control, nullptr);
                control->click();
            }
            drain();
            EXPECT_TRUE(shownPage.isNull() || !shownPage->isVisible());
            EXPECT_EQ(router.topPage(), &screen);
            EXPECT_EQ(router.depth(), 1);
            EXPECT_TRUE(screen.isVisible());
        }
    }

    // CLONAR EFEITOS over the block editor: its back arrow and Escape each close it and
    // leave the block editor open under it.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "CLONAR EFEITOS / Escape" : "CLONAR EFEITOS / back arrow");
        screen.editButton()->click();
        QWidget* editorPage = router.topPage();
        auto* editor = editorPage->findChild<LiveSetupScreen*>();
        ASSERT_NE(editor, nullptr);
        editor->openEffectMatch();
        QPointer<QWidget> effect = router.topPage();
        ASSERT_TRUE(qobject_cast<EffectMatchScreen*>(effect));
        ASSERT_EQ(router.depth(), 3);
        if (escape) QTest::keyClick(effect, Qt::Key_Escape);
        else qobject_cast<EffectMatchScreen*>(effect)->closeButton()->click();
        drain();
        EXPECT_TRUE(effect.isNull());
        EXPECT_EQ(router.topPage(), editorPage) << "the block editor is shown again";
        EXPECT_TRUE(editorPage->isVisible());
        QTest::keyClick(editorPage, Qt::Key_Escape);
        drain();
        EXPECT_EQ(router.topPage(), &screen);
    }
}

TEST_F(LiveStageTest, TheGuitarAndTheMorphChosenOnAFactoryCardAreThereAfterARestart)
{
    const QString preferencesPath = preferences.filePath();
    QuilloGuitarSettings chosen;
    {
        auto c = open();
        c->tapCard(2);
        chosen = c->guitar();
        chosen.model = 3;
        chosen.position = 1;
        chosen.volume = 6.5;
        chosen.tone = 4.0;
        c->changeGuitar(chosen);
        QuilloMorphSettings morph = QuilloMorphSettings::fromA(*quilloFactoryPresets()[2]);
        morph.fallMs = 1200.0;
        c->saveMorphFor(2, morph);
        c->tapCard(0);
    }
    bridge->dispose();

    // The preferences file, read by Qt's own JSON reader: the card's edit is stored.
    QFile file(preferencesPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject edits =
        QJsonDocument::fromJson(stored.value(QString::fromLatin1(QuilloCardEditStore::kKey)).toString().toUtf8()).object();
    EXPECT_EQ(edits.keys(), QStringList{QStringLiteral("violao_bank1#2")});

    // A new run: the stored file read again, a new engine, the factory bank put back.
    PreferencesStore reread(preferencesPath);
    bridge = fake.bridge();
    auto o = options();
    o.preferences = &reread;
    LiveScreenController again(std::move(o), {});
    again.start();
    quillo::test::waitUntil([&] { return again.isStarted(); }, 5000);
    ASSERT_TRUE(again.isStarted());
    fake.clearCalls();
    again.tapCard(2);
    EXPECT_EQ(again.guitar().model, 3);
    EXPECT_EQ(again.guitar().position, 1);
    EXPECT_EQ(again.guitar().volume, 6.5);
    EXPECT_EQ(again.guitar().tone, 4.0);
    ASSERT_TRUE(again.morphFor(2).has_value());
    EXPECT_EQ(again.morphFor(2)->fallMs, 1200.0);
    const Calls calls = fake.callsSinceClear();
    // The guitar node (10): model 3 (parameter 3), pickup 1 (parameter 4).
    EXPECT_EQ(quillo::test::countOf(calls, "quillo_engine_enqueue_parameter(10,3,3)"), 1) << "the card sends its guitar";
    EXPECT_EQ(quillo::test::countOf(calls, "quillo_engine_enqueue_parameter(10,4,1)"), 1);
    EXPECT_FALSE(again.morphFor(1).has_value()) << "the other cards are the bank's own";
}

TEST_F(LiveStageTest, AudioPausedOnAnotherTabIsShownOffAndTentarDeNovoPlaysAgain)
{
    LiveOsScreen& first = showLive();
    EXPECT_EQ(first.header()->liveBadge()->text(), QStringLiteral("LIVE"));

    // PAUSE on the Studio tab stops the audio; the live screen comes back without starting it.
    shell->selectTab(1);
    drain();
    bridge->stopAudio();
    shell->selectTab(0);
    drain();
    LiveOsScreen& back = showLive();
    EXPECT_EQ(back.controller().audioOffReason(), liveAudioPausedReason());
    EXPECT_EQ(back.header()->liveBadge()->text(), QStringLiteral("SEM ÁUDIO"));
    EXPECT_TRUE(back.audioBanner()->isVisible());
    EXPECT_EQ(back.audioBannerText()->text(), liveAudioPausedReason());
    EXPECT_EQ(back.header()->levelChip()->textLabel()->text(), QStringLiteral("SAÍDA OFF"));

    back.retryAudioButton()->click();
    EXPECT_TRUE(bridge->audioRunning());
    EXPECT_FALSE(back.audioBanner()->isVisible());
    EXPECT_EQ(back.header()->liveBadge()->text(), QStringLiteral("LIVE"));
}

TEST_F(LiveStageTest, AnAudioStartThatFailsIsShownWithTheDeviceAndClearsWhenAStartSucceeds)
{
    struct Case {
        const char* render;
        QString text;
    } cases[] = {
        {"", QStringLiteral("Nenhuma interface de áudio encontrada. Conecte a interface e toque em TENTAR DE NOVO.")},
        {"hw:CARD=USB,DEV=0\tInterface USB\t1\n",
         QStringLiteral("Não foi possível abrir \"Interface USB\": ela está em uso por outro programa ou foi desconectada. "
                        "Feche o outro programa ou reconecte a interface e toque em TENTAR DE NOVO.")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.render);
        if (shell) {  // the screen of the last case goes before its engine
            shell->selectTab(1);
            drain();
        }
        freshEngine();
        fake.script("start_audio", "0");
        fake.script("render_devices", k.render);
        fake.script("capture_devices", k.render);
        LiveOsScreen& screen = showLive();
        EXPECT_EQ(screen.controller().audioOffReason(), k.text);
        EXPECT_TRUE(screen.audioBanner()->isVisible());
        EXPECT_EQ(screen.audioBannerText()->text(), k.text);
        EXPECT_EQ(screen.header()->liveBadge()->text(), QStringLiteral("SEM ÁUDIO"));
        EXPECT_EQ(screen.header()->levelChip()->textLabel()->text(), QStringLiteral("SAÍDA OFF"));

        // Still off after a visit to another tab.
        shell->selectTab(1);
        drain();
        shell->selectTab(0);
        drain();
        LiveOsScreen& back = showLive();
        EXPECT_TRUE(back.audioBanner()->isVisible());

        // The interface comes back: TENTAR DE NOVO starts it, the card goes again.
        fake.script("start_audio", "1");
        fake.clearCalls();
        back.retryAudioButton()->click();
        EXPECT_TRUE(back.controller().audioOffReason().isEmpty());
        EXPECT_FALSE(back.audioBanner()->isVisible());
        EXPECT_EQ(back.header()->liveBadge()->text(), QStringLiteral("LIVE"));
        EXPECT_NE(back.header()->levelChip()->textLabel()->text(), QStringLiteral("SAÍDA OFF"));
        const Calls calls = fake.callsSinceClear();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "quillo_engine_start_audio()"), calls.end());
        EXPECT_FALSE(quillo::test::only(calls, "quillo_engine_enqueue_parameter").empty())
            << "the current card is sent again";
    }
}

// At the smallest window the program declares, the live screen, the block
// editor and the morph editor still read.
TEST_F(LiveStageTest, AtTheSmallestWindowTheLiveScreenAndTheEditorsRead)
{
    const QSize smallest(795, 579);
    LiveOsScreen& screen = showLive(smallest);
    ASSERT_EQ(shell->size(), smallest);
    for (LiveCardWidget* card : screen.cardWidgets()) {
        EXPECT_GE(card->width(), 150) << "room for a name";
        EXPECT_GE(card->height(), 96);
    }
    EXPECT_FALSE(quillo::test::grabPng(*shell, "live_min_window", smallest).isEmpty());
    // The panel gives every card's name its whole width on two lines, uncut.
    auto* name = static_cast<ElidedLabel*>(screen.panel()->nameLabel());
    EXPECT_TRUE(screen.panel()->isCompact());
    for (int i = 0; i < int(screen.controller().cards().size()); ++i) {
        screen.controller().tapCard(i);
        QCoreApplication::processEvents();
        const QStringList lines = name->shownLines(name->contentsRect().width());
        EXPECT_EQ(lines.join(QLatin1Char(' ')), name->text()) << lines.join(QLatin1Char('|')).toStdString();
    }
    screen.controller().tapCard(0);
    screen.editButton()->click();
    EXPECT_FALSE(quillo::test::grabPng(*shell, "setup_editor_min_window", smallest).isEmpty());
    QTest::keyClick(router.topPage(), Qt::Key_Escape);
    drain();
    screen.controller().openMorphEditor();
    EXPECT_FALSE(quillo::test::grabPng(*shell, "morph_editor_min_window", smallest).isEmpty());
}

TEST_F(LiveStageTest, TheMorphEditorOpenedOverTheLiveScreenHidesIt)
{
    LiveOsScreen& screen = showLive();
    EXPECT_FALSE(screen.panel()->isCompact());  // room for the icon and the name on one line
    screen.controller().openMorphEditor();
    auto* editor = screen.findChild<MorphEditorScreen*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    const QString path = quillo::test::grabPng(*shell, "morph_editor_over_live", QSize(1100, 760));
    ASSERT_FALSE(path.isEmpty());
    // Along a line just under the listen bar (the hint's row, where the live
    // panel's frame and chip lie underneath), every pixel is the editor's
    // page colour or its text, never the panel's cyan frame or amber chip.
    const QImage shot(path);
    QPushButton* listen = editor->listenButton(false);
    const int y = listen->mapTo(shell, QPoint(0, listen->height())).y() + 3;
    int foreign = 0;
    for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        const bool grey = std::abs(c.red() - c.green()) < 24 && std::abs(c.green() - c.blue()) < 30;
        if (!grey) ++foreign;
    }
    EXPECT_EQ(foreign, 0) << "the live screen shows through at row " << y;
}

}  // namespace

// The QUILLO STAGE PRO page drawn over the recording stand-in engine: the
// grabs a reviewer looks at, what the page leaves out without ASIO, that a
// slider move does not lay the page out again, and the Ajustes button that
// opens it.
#include "stage_pro_page_fixture.h"

#include "qt/screen_grab.h"

#include "core/app_router.h"
#include "core/app_routes.h"
#include "features/stage_pro/stage_pro_screen.h"
#include "features/stage_pro/stage_pro_widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

using namespace quillo::app;
using quillo::test::StageProPageFixture;

namespace {

class StageScreen : public StageProPageFixture {
protected:
    // Loads the bundled font before any page is built.
    StageScreen() { quillo::test::useBundledFont(); }
    ~StageScreen() override { screen.reset(); }

    // Builds a new page each time it is called, after removing any routing saved for "Interface
    // USB", so every page starts with nothing stored. With outputs at 0 no stage_info is scripted,
    // which is how the stopped-audio case is shown.
    StageProScreen& show(int outputs, int inputs = 2)
    {
        screen.reset();
        preferences.remove(QuilloStageProStore::_key(QStringLiteral("Interface USB")));
        if (outputs > 0) fake.script("stage_info", quillo::test::stageInfoText(outputs, inputs));
        screen = std::make_unique<StageProScreen>(hooks());
        screen->controller().open();
        screen->settle();
        return *screen;
    }
    // A few ticks of the meters with what the engine reads.
    void meters(const char* levels, const char* clips, int ticks = 3)
    {
        // Levels and clip flags are comma lists with one entry per output; moving the fake clock
        // by whole meter periods lets the controller read them that many times.
        fake.script("meter_levels", levels);
        fake.script("meter_clips", clips);
        time.advance(StageProController::kMeterTickMs * ticks);
    }
    // Gathers label and button texts and every combo item, so a text can be looked for anywhere on
    // the page.
    QStringList texts() const
    {
        QStringList all;
        for (const QLabel* l : screen->findChildren<QLabel*>()) all << l->text();
        for (const QAbstractButton* b : screen->findChildren<QAbstractButton*>()) all << b->text();
        for (const QComboBox* c : screen->findChildren<QComboBox*>())
            for (int i = 0; i < c->count(); ++i) all << c->itemText(i);
        return all;
    }
    QWidget* outputCard(int index) const
    {
        for (QWidget* w : screen->findChildren<QWidget*>(QStringLiteral("stageCard")))
            if (w->property("outputIndex").toInt() == index && w->property("outputIndex").isValid()) return w;
        return nullptr;
    }
    QWidget* cardTitled(const QString& title) const
    {
        // Returns the first card holding a label with exactly this text, or null.
        for (QWidget* w : screen->findChildren<QWidget*>(QStringLiteral("stageCard")))
            for (const QLabel* l : w->findChildren<QLabel*>())
                if (l->text() == title) return w;
        return nullptr;
    }
    QString grabPart(QWidget& part, const QString& name)
    {
        // The PNG is saved to the grab folder under the given name; a failed save fails the test
        // and names the path.
        const QString path = quillo::test::screenGrabFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(part.grab().save(path, "PNG")) << path.toStdString();
        return path;
    }

    std::unique_ptr<StageProScreen> screen;
};

TEST_F(StageScreen, StoppedAudioShowsOnlyTheDeviceCardWithItsNote)
{
    StageProScreen& s = show(0);
    const QStringList all = texts();
    EXPECT_TRUE(all.contains(QStringLiteral("Áudio parado. Abra a tela LIVE com a interface ligada e volte aqui.")));
    // Without stage_info the device card is drawn, but later cards such as STAGE SAFE are not.
    EXPECT_TRUE(all.contains(QStringLiteral("1. AUDIO DEVICE")));
    EXPECT_FALSE(all.contains(QStringLiteral("7. STAGE SAFE")));
    quillo::test::grabPng(s, QStringLiteral("stage_pro_stopped"), QSize(720, 420));
}

TEST_F(StageScreen, FourOutputsWithNothingStoredShowOffWithTheDiagnosticMetersAndNoAsio)
{
    StageProScreen& s = show(4);
    // The first tick reads full scale on output 1; the next two read silence there, with 0.0005
    // (below -60 dB) and 0 on outputs 3 and 4.
    meters("1.0,0.3,0.0005,0", "0,0,0,0", 1);
    meters("0.0,0.1,0.0005,0", "0,0,0,0", 2);
    const QStringList all = texts();
    EXPECT_TRUE(all.contains(QStringLiteral("DESLIGADO: saída normal")));
    EXPECT_TRUE(all.contains(QStringLiteral("saída normal (1 = L, 2 = R)")));
    EXPECT_TRUE(all.contains(QStringLiteral("ALSA compartilhado  ·  48000 Hz  ·  período 480 amostras (10.0 ms)")));
    EXPECT_FALSE(all.contains(QStringLiteral("MONTAGEM DO PALCO (4 SAÍDAS NESTA INTERFACE)")));
    // On the shared ALSA driver no text anywhere on the page mentions ASIO or a buffer.
    EXPECT_TRUE(all.filter(QStringLiteral("ASIO")).isEmpty()) << all.filter(QStringLiteral("ASIO")).join('\n').toStdString();
    EXPECT_TRUE(all.filter(QStringLiteral("Buffer")).isEmpty());
    // One meter row for each of the four outputs.
    EXPECT_EQ(s.findChildren<stagepro::MeterRow*>().size(), 4);
    quillo::test::grabPng(s, QStringLiteral("stage_pro_4_outputs_off"), QSize(760, 1320));
}

TEST_F(StageScreen, AMonitorCardWithItsEqOpenAndItsMeters)
{
    StageProScreen& s = show(4);
    StageProController& c = s.controller();
    c.setEnabled(true);
    c.useLayout(3);  // "PA estéreo (1-2) + Monitor estéreo (3-4)"
    // Index 1 is the second output, the stereo monitor on channels 3-4, as its title below shows.
    c.setEqOn(1, true);
    c.setLowCutHz(1, 80.0);
    c.setHighCutHz(1, 12000.0);
    c.setMidDb(1, -2.5);
    c.setClickOn(true);
    s.settle();
    fake.script("beat_count", "1");
    fake.script("beat_in_bar", "0");
    // The third output is scripted as clipping.
    meters("0.2,0.2,0.9,0.55", "0,0,1,0", 1);
    QWidget* card = outputCard(1);
    ASSERT_NE(card, nullptr);
    // The card's width and the page's size are fixed and the page is shown, with events processed,
    // so the layout is done before anything is grabbed.
    card->setFixedWidth(720);
    s.resize(760, 2400);
    s.show();
    QApplication::processEvents();
    const QStringList all = texts();
    EXPECT_TRUE(all.contains(QStringLiteral("SAÍDA 2  ·  3-4  ·  MONITOR")));
    EXPECT_TRUE(all.contains(QStringLiteral("EQ DA SAÍDA (ligado)")));
    // A stereo output card carries one meter row per channel.
    EXPECT_EQ(card->findChildren<stagepro::MeterRow*>().size(), 2);
    grabPart(*card, QStringLiteral("stage_pro_monitor_card"));
    quillo::test::grabPng(s, QStringLiteral("stage_pro_on"), QSize(760, 3000));
    QWidget* click = cardTitled(QStringLiteral("METRÔNOMO QUILLO"));
    ASSERT_NE(click, nullptr);
    grabPart(*click, QStringLiteral("stage_pro_click_card"));
}

TEST_F(StageScreen, DiagnosticsListTheWarningsOfTheRoutingWhileItIsOn)
{
    StageProScreen& s = show(4, 2);
    StageProController& c = s.controller();
    c.setEnabled(true);
    // Index 1 is the output just added; it is moved to channel index 4 with two channels, which
    // the page titles 5-6, beyond the four outputs reported.
    c.addOutput();             // a mono monitor at 3
    c.setOutputChannels(1, 4, 2);  // now 5-6: beyond the interface
    c.setClickOn(true);            // no monitor has a click level
    s.settle();
    QWidget* card = outputCard(1);
    ASSERT_NE(card, nullptr);
    // No meter row is drawn, because neither of its channels exists on the interface.
    EXPECT_EQ(card->findChildren<stagepro::MeterRow*>().size(), 0);  // no channel of it exists
    const QStringList all = texts();
    EXPECT_TRUE(all.contains(QStringLiteral("Esta saída não existe na interface atual: fica muda.")));
    EXPECT_TRUE(all.contains(QStringLiteral("Saída 5-6: a interface só tem 4 saída(s). Ela fica muda.")));
    EXPECT_TRUE(all.contains(QStringLiteral("Metrônomo ligado, mas nenhuma saída de MONITOR tem volume de click. Ele "
                                            "nunca toca no PA/FOH.")));
    QWidget* diagnostics = cardTitled(QStringLiteral("6. AUDIO DIAGNOSTICS"));
    ASSERT_NE(diagnostics, nullptr);
    s.resize(760, 2600);
    s.show();
    QApplication::processEvents();
    grabPart(*diagnostics, QStringLiteral("stage_pro_diagnostics"));
}

TEST_F(StageScreen, AChosenReturnShowsItsMeterAndTheTwoInputNote)
{
    StageProScreen& s = show(2, 2);
    s.controller().setEnabled(true);
    s.settle();
    const QString note = QStringLiteral("Com 2 entradas: guitarra numa, retorno na outra.");
    QWidget* card = cardTitled(QStringLiteral("2. RETORNO / CLICK DO TÉCNICO"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChildren<stagepro::MeterRow*>().size(), 0);
    auto combos = card->findChildren<QComboBox*>();
    ASSERT_EQ(combos.size(), 2);
    // Two inputs give three choices: none plus one per input.
    EXPECT_EQ(combos[0]->count(), 3);  // "Nenhuma", "Entrada 1", "Entrada 2"
    EXPECT_EQ(combos[0]->currentText(), QStringLiteral("Nenhuma"));
    // Return input index 1 shows as "Entrada 2", so the index counts inputs from 0.
    s.controller().setReturnInputL(1);
    s.settle();
    // The card is looked up again after settle instead of keeping the earlier pointer, as the card
    // shown now may be a new widget.
    card = cardTitled(QStringLiteral("2. RETORNO / CLICK DO TÉCNICO"));
    EXPECT_EQ(card->findChildren<stagepro::MeterRow*>().size(), 1);
    // The two-input note appears once a return input is chosen.
    EXPECT_FALSE(texts().filter(note).isEmpty());
    EXPECT_EQ(card->findChildren<QComboBox*>()[0]->currentText(), QStringLiteral("Entrada 2"));
}

TEST_F(StageScreen, ASliderMoveSendsTheBlockWithoutLayingThePageOutAgain)
{
    StageProScreen& s = show(2);
    s.controller().setEnabled(true);
    s.settle();
    // Moves made after this point must leave the rebuild count as it is, and only the engine calls
    // made from here on are counted.
    const int rebuilds = s.rebuildCount();
    fake.clearCalls();
    auto sliders = outputCard(0)->findChildren<stagepro::DbSlider*>();
    ASSERT_FALSE(sliders.isEmpty());
    stagepro::DbSlider* level = sliders.front();
    // From 0.0 dB, at step 80, seven half-dB steps give step 87, which is +3.5 dB: one value
    // change, one block sent to the engine, and the readout and stored level follow it.
    level->slider()->setValue(level->slider()->value() + 7);  // as a drag does, step by step
    QApplication::processEvents();
    EXPECT_EQ(s.rebuildCount(), rebuilds);
    EXPECT_EQ(blocks().size(), 1u);
    EXPECT_EQ(level->readout(), QStringLiteral("+3.5 dB"));
    EXPECT_EQ(s.controller().config().outputs[0].levelDb, 3.5);
}

TEST_F(StageScreen, TheAjustesTabOpensThePageOverTheShell)
{
    qputenv("QUILLO_ENGINE_DLL_PATH", QUILLO_FAKE_ENGINE_PATH);
    fake.script("stage_info", quillo::test::stageInfoText(2));
    AppRouter router;
    installAppRoutes(router);
    ASSERT_TRUE(router.go(kSettingsRoute));
    QPushButton* opener = nullptr;
    // The opener is found by its exact button text.
    for (QPushButton* b : router.screen()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("QUILLO STAGE PRO  ·  saídas de palco, monitor e metrônomo")) opener = b;
    ASSERT_NE(opener, nullptr);
    opener->click();
    // The click pushes the page over the settings screen, leaving two pages in the router.
    EXPECT_EQ(router.depth(), 2);
    auto* page = router.topPage()->findChild<StageProScreen*>();
    ASSERT_NE(page, nullptr);
    QApplication::processEvents();  // the page opens on the next turn
    EXPECT_FALSE(page->controller().loading());
    EXPECT_EQ(page->controller().stageInfo()->outputName, QStringLiteral("Interface USB"));
    QStringList titles;
    for (const QLabel* l : router.topPage()->findChildren<QLabel*>()) titles << l->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("QUILLO STAGE PRO")));
    EXPECT_TRUE(router.pop());
    // A few turns of the event loop let the popped page's pending events run before the router
    // goes out of scope.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

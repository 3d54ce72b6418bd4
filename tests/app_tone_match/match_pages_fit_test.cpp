// Both match pages as the program shows them: pushed in the shell's window at
// its default 1280 x 720, the tab bar under the page. In both sources, the
// reason GRAVAR is disabled and the Cancelar of a running take stand whole
// inside the window without scrolling (inside every ancestor, a column's
// viewport included); and with the cabinet off the cabinet line says so
// instead of naming the stored cabinet.
#include "fake_engine_fixture.h"
#include "tone_match_fakes.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "core/app_router.h"
#include "core/app_shell.h"
#include "engine_bridge/engine_bridge.h"
#include "features/tone_library/application/tone_future.h"
#include "features/tone_match/infrastructure/tone_match_wav.h"
#include "features/tone_match/presentation/effect_match_screen.h"
#include "features/tone_match/presentation/tone_match_pieces.h"
#include "features/tone_match/presentation/tone_match_screen.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillo::app;
using quillo::test::FakeToneMatchEngine;
using quillo::test::waitUntil;

namespace {

const QSize kWindow(1280, 720);

// The program's window: the shell with a screen on its route, the page pushed above it.
struct ProgramWindow {
    AppRouter router;
    AppShell* shell = nullptr;

    ProgramWindow()
    {
        router.addRoute(QStringLiteral("/home"), [](const QVariant&) { return new QWidget; });
        router.go(QStringLiteral("/home"));
        shell = new AppShell(router);
        shell->resize(kWindow);
        shell->show();
    }
    ~ProgramWindow() { delete shell; }  // and the pushed page with it
};

// `w` is whole inside the window and inside each of its ancestors (so no scrolled column hides any of it).
void expectInSight(QWidget* w, const std::string& where)
{
    ASSERT_NE(w, nullptr) << where;
    EXPECT_TRUE(w->isVisible()) << where;
    QWidget* window = w->window();
    EXPECT_EQ(window->size(), kWindow) << where;
    const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
    EXPECT_TRUE(window->rect().contains(inWindow))
        << where << ": " << w->objectName().toStdString() << " at y " << inWindow.top() << ".." << inWindow.bottom()
        << " in a window " << window->height() << " high";
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        EXPECT_TRUE(p->rect().contains(QRect(w->mapTo(p, QPoint(0, 0)), w->size())))
            << where << ": cut by " << p->metaObject()->className() << " " << p->objectName().toStdString();
    for (QLabel* label : w->findChildren<QLabel*>())
        if (label->wordWrap()) EXPECT_GE(label->height(), label->heightForWidth(label->width())) << where << ": text cut";
}

// The control once the page has drawn and laid it out.
QWidget* shown(MatchPageView& view, const char* name)
{
    QWidget* w = nullptr;
    waitUntil([&] {
        w = view.control<QWidget>(QString::fromUtf8(name));
        return w && w->isVisible();
    }, 10000);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();  // the layout's posted requests
    return view.control<QWidget>(QString::fromUtf8(name));
}

QString wavOf(const QTemporaryDir& dir, double seconds)
{
    const QString path = dir.filePath(QStringLiteral("referencia.wav"));
    ToneMatchWav::writeFloatMono(path, std::vector<float>(size_t(seconds * 48000), 0.1f));
    return path;
}

QStringList visibleTexts(QWidget& page)
{
    QStringList texts;
    for (QLabel* label : page.findChildren<QLabel*>())
        if (label->isVisibleTo(&page)) texts << label->text();
    return texts;
}

// A take from each source, the reference file loaded: Cancelar whole in sight, and a press on it
// stops the take. `grab` names the PNGs.
template <typename Controller, typename Phase>
void expectCancelarInSight(Controller& c, MatchPageView& view, QWidget& window, Phase recording, Phase setup,
                           const QString& grab)
{
    for (const auto source : {MatchSource::live, MatchSource::file}) {
        const bool live = source == MatchSource::live;
        const std::string where = live ? "AO VIVO, gravando" : "ARQUIVO WAV, gravando";
        c.setSource(source);
        ASSERT_FALSE(c.blockReason().has_value()) << where << ": " << c.blockReason()->toStdString();
        c.startRecording();
        ASSERT_EQ(c.phase(), recording) << where;
        QWidget* cancel = shown(view, "cancelRecording");
        expectInSight(cancel, where);
        quillo::test::grabPng(window, grab + (live ? QStringLiteral("_ao_vivo_gravando") : QStringLiteral("_arquivo_gravando")),
                              kWindow);
        static_cast<QAbstractButton*>(cancel)->click();
        EXPECT_TRUE(waitUntil([&] { return c.phase() == setup; }, 5000)) << where;
    }
}

TEST(MatchPagesInTheWindow, ClonarTomReasonAndCancelarInSightInBothSources)
{
    quillo::test::useBundledFont();
    QTemporaryDir temp;
    auto engine = std::make_shared<FakeToneMatchEngine>();
    engine->cabinet = false;  // a fresh start: the first factory card plays a capture with its own cabinet
    ProgramWindow window;
    auto* page = new ToneMatchScreen([](const QString&) { return finishedFuture(QString(64, QLatin1Char('b'))); },
                                     quillo::test::toneMatchPageOptions(engine, temp.path()));
    window.router.push(page);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.shell));
    ToneMatchController& c = page->controller();
    MatchPageView& view = page->view();
    ASSERT_EQ(c.source(), ToneMatchSource::live);

    // Cabinet off, both sources: GRAVAR disabled, its reason in sight; the cabinet line agrees.
    for (const auto source : {ToneMatchSource::live, ToneMatchSource::file}) {
        const bool live = source == ToneMatchSource::live;
        const std::string where = live ? "AO VIVO, gabinete desligado" : "ARQUIVO WAV, gabinete desligado";
        c.setSource(source);
        QWidget* note = shown(view, "blockReason");
        expectInSight(note, where);
        expectInSight(shown(view, "record"), where);
        EXPECT_FALSE(view.control<QAbstractButton>(QStringLiteral("record"))->isEnabled()) << where;
        const QStringList texts = visibleTexts(*page);
        EXPECT_TRUE(texts.contains(QStringLiteral("desligado neste preset"))) << where;
        EXPECT_FALSE(texts.contains(QStringLiteral("Nome de default_cabinet"))) << where;
        quillo::test::grabPng(*window.shell, live ? QStringLiteral("fit_clonar_tom_ao_vivo_sem_gabinete")
                                                  : QStringLiteral("fit_clonar_tom_arquivo_sem_gabinete"),
                              kWindow);
    }

    // The cabinet on again: the line names it; in file mode with no WAV the reason asks for one.
    engine->cabinet = true;
    view.rebuild();
    expectInSight(shown(view, "blockReason"), "ARQUIVO WAV, sem WAV");
    EXPECT_TRUE(visibleTexts(*page).contains(QStringLiteral("Nome de default_cabinet")));
    quillo::test::grabPng(*window.shell, QStringLiteral("fit_clonar_tom_arquivo_sem_wav"), kWindow);

    c.loadRefFile(wavOf(temp, 30.0));
    expectCancelarInSight(c, view, *window.shell, ToneMatchPhase::recording, ToneMatchPhase::setup,
                          QStringLiteral("fit_clonar_tom"));
}

TEST(MatchPagesInTheWindow, ClonarEfeitosReasonAndCancelarInSightInBothSources)
{
    quillo::test::useBundledFont();
    QTemporaryDir temp;
    quillo::test::FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge = fake.bridge();
    auto engine = std::make_shared<FakeToneMatchEngine>();
    engine->cabinet = false;  // no matter here: the effects are matched with or without it
    QStringList log;
    {
        ProgramWindow window;
        auto host = std::make_unique<quillo::test::RecordingEffectHost>(&log);
        host->preset = quillo::test::presetEffects();
        EffectMatchScreenOptions options;
        options.engine = engine;
        options.picker = [](QWidget*) { return std::optional<QString>(); };
        options.configure = [](EffectMatchController& c) {
            c.setAnalyzer([](EffectMatchRequest) { return finishedFuture(quillo::test::cannedReverbOnly()); });
        };
        auto* page = new EffectMatchScreen(*bridge, nullptr, std::move(host), options);
        window.router.push(page);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.shell));
        EffectMatchController& c = page->controller();
        MatchPageView& view = page->view();
        ASSERT_EQ(c.source(), EffectMatchSource::live);

        // AO VIVO as it opens: nothing blocks, GRAVAR in sight.
        expectInSight(shown(view, "record"), "AO VIVO");
        EXPECT_TRUE(view.control<QAbstractButton>(QStringLiteral("record"))->isEnabled());
        EXPECT_EQ(view.control<QWidget>(QStringLiteral("blockReason")), nullptr);
        quillo::test::grabPng(*window.shell, QStringLiteral("fit_clonar_efeitos_ao_vivo"), kWindow);

        // ARQUIVO WAV with no WAV yet: the reason in sight, whole.
        c.setSource(EffectMatchSource::file);
        expectInSight(shown(view, "blockReason"), "ARQUIVO WAV, sem WAV");
        expectInSight(shown(view, "record"), "ARQUIVO WAV, sem WAV");
        quillo::test::grabPng(*window.shell, QStringLiteral("fit_clonar_efeitos_arquivo_sem_wav"), kWindow);

        c.loadRefFile(wavOf(temp, 30.0));
        expectCancelarInSight(c, view, *window.shell, EffectMatchPhase::recording, EffectMatchPhase::setup,
                              QStringLiteral("fit_clonar_efeitos"));
    }
    bridge->dispose();
}

}  // namespace

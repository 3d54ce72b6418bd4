// The latency dialog over the real engine on the virtual interface
// (QUILLO_AUDIO_HOST=virtual), whose fast mode breaks down after a number of
// device waits (QUILLO_VIRTUAL_FAST_EVENTS): after LIGAR BAIXA LATÊNCIA the
// dialog grows to its new line with no text squeezed or overlapping, and when
// the fast mode then falls back by itself the live screen says so, once.
#include "live_screen_fixture.h"
#include "live_test_support.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "design_system/snack_bar.h"
#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/live_screen/live_os_screen.h"
#include "features/live_screen/live_panel.h"
#include "features/live_screen/live_status_chips.h"
#include "features/rig/audio_device_manager.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace quillo::app;

namespace {

const QString kFellBack = QStringLiteral("O modo Rápido caiu e o áudio voltou para o ESTÁVEL (ALSA). Para tentar de novo, "
                                         "toque na latência e em LIGAR BAIXA LATÊNCIA.");

// Every visible label and button of the dialog, in dialog coordinates.
std::vector<std::pair<QWidget*, QRect>> shownParts(QDialog& dialog)
{
    std::vector<std::pair<QWidget*, QRect>> parts;
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (!w->isVisible() || (!qobject_cast<QLabel*>(w) && !qobject_cast<QPushButton*>(w))) continue;
        parts.emplace_back(w, QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size()));
    }
    return parts;
}

std::string nameOf(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().left(40).toStdString();
    return static_cast<QPushButton*>(w)->text().toStdString();
}

// No two parts overlap, each lies inside the dialog, and each label is as tall
// as its text needs at its width (so no line or accent is cut).
void expectLaidOutWhole(QDialog& dialog)
{
    const auto parts = shownParts(dialog);
    ASSERT_GE(parts.size(), 5u);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& [w, box] = parts[i];
        EXPECT_TRUE(dialog.rect().contains(box)) << nameOf(w) << " leaves the dialog";
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const int needed = label->wordWrap() ? label->heightForWidth(box.width()) : label->sizeHint().height();
            EXPECT_GE(box.height(), needed) << nameOf(w) << " is cut";
            if (!label->wordWrap()) {
                EXPECT_GE(box.width(), label->sizeHint().width()) << nameOf(w) << " is cut";
            }
        }
        for (std::size_t j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(box.intersects(parts[j].second)) << nameOf(w) << " overlaps " << nameOf(parts[j].first);
    }
}

TEST(LatencyDialogRealEngine, LowLatencyFitsTheDialogAndAFallBackIsSaidOnce)
{
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    // A late audio thread on a busy machine slows the device instead of losing
    // input, so the fast mode passes its check; it breaks down after some
    // seconds of device waits.
    qputenv("QUILLO_VIRTUAL_CLOCK", "own");
    qputenv("QUILLO_VIRTUAL_FAST_EVENTS", "2500");
    quillo::test::ScopedHome home;
    PreferencesStore preferences(home.path() + "/preferences.json");
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data");
    auto bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
    qunsetenv("QUILLO_VIRTUAL_FAST_EVENTS");
    qunsetenv("QUILLO_VIRTUAL_CLOCK");
    {
        LiveOsScreen screen(quillo::test::quietLiveOptions([&]() -> QuilloEngineBridge& { return *bridge; }, preferences,
                                                           assets, home.path()),
                            {});
        screen.resize(1280, 720);
        screen.show();
        SnackBar::shared().setHost(&screen);
        ASSERT_TRUE(quillo::test::waitUntil([&] { return screen.controller().isStarted(); }, 20000));
        LatencyChip& chip = *screen.header()->latencyChip();
        chip.refresh();
        ASSERT_EQ(chip.modeLabel()->text(), QStringLiteral("ESTÁVEL (ALSA)"));
        QStringList said;
        QObject watch;
        QObject::connect(&SnackBar::shared(), &SnackBar::shown, &watch, [&](const QString& text) { said << text; });

        screen.openLatencyDialog();
        auto* dialog = screen.findChild<LatencyDialog*>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(quillo::test::waitUntil([&] { return dialog->isVisible(); }, 5000));
        expectLaidOutWhole(*dialog);
        const int before = dialog->height();
        dialog->button(QStringLiteral("LIGAR BAIXA LATÊNCIA"))->click();
        ASSERT_TRUE(quillo::test::waitUntil([&] { return !dialog->controller().busy(); }, 20000));
        QCoreApplication::processEvents();
        ASSERT_TRUE(dialog->messageLabel()->text().startsWith(QStringLiteral("BAIXA LATÊNCIA ligada: ~")))
            << dialog->messageLabel()->text().toStdString();
        EXPECT_EQ(QuilloAudioDeviceManager(preferences).audioBackend(*bridge).backend, 2);
        EXPECT_EQ(chip.modeLabel()->text(), QStringLiteral("RÁPIDO (ALSA)"));
        EXPECT_GT(dialog->height(), before) << "the dialog grew to its new line";
        expectLaidOutWhole(*dialog);
        quillo::test::grabPng(*dialog, QStringLiteral("latency_dialog_on"), dialog->size());
        dialog->button(QStringLiteral("FECHAR"))->click();

        // The fast mode breaks down and the engine goes on in the stable mode:
        // the chip's next readings find it, and the player is told once.
        ASSERT_TRUE(quillo::test::waitUntil([&] { return said.contains(kFellBack); }, 60000))
            << said.join(" | ").toStdString();
        EXPECT_EQ(chip.modeLabel()->text(), QStringLiteral("ESTÁVEL (ALSA)"));
        EXPECT_TRUE(bridge->audioRunning());
        quillo::test::grabPng(screen, QStringLiteral("live_fast_mode_fell_back"), QSize(1280, 720));
        // More readings of the chip say nothing more.
        for (int i = 0; i < 3; ++i) chip.refresh();
        QCoreApplication::processEvents();
        EXPECT_EQ(said.count(kFellBack), 1);
        SnackBar::shared().dismiss();
        SnackBar::shared().setHost(nullptr);
    }
    bridge->stopAudio();
    bridge->dispose();
    qunsetenv("QUILLO_AUDIO_HOST");
}

}  // namespace

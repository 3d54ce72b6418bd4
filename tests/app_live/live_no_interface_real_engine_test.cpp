// The live screen over the real engine on the virtual interface with no device
// at all, and with its one interface held by another program: the start
// fails, and the screen says so where the player looks.
#include "live_screen_fixture.h"
#include "live_test_support.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/live_screen/live_os_screen.h"
#include "features/live_screen/live_panel.h"
#include "features/live_screen/live_status_chips.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillo::app;

namespace {

TEST(LiveNoInterfaceRealEngine, NoDeviceOrABusyOneIsShownWithWhatToDo)
{
    // Each case sets the value given to QUILLO_VIRTUAL_DEVICES, the exact reason the controller
    // must report, and the name of the screenshot taken for it.
    struct Case {
        const char* devices;
        QString text;
        const char* png;
    } cases[] = {
        {"none", QStringLiteral("Nenhuma interface de áudio encontrada. Conecte a interface e toque em TENTAR DE NOVO."),
         "live_no_interface"},
        {"busy",
         QStringLiteral("Não foi possível abrir \"QUILLO Simulated Interface\": ela está em uso por outro programa ou foi "
                        "desconectada. Feche o outro programa ou reconecte a interface e toque em TENTAR DE NOVO."),
         "live_interface_busy"},
    };
    // This is set once before the loop and removed at the end, so both cases use the virtual host
    // and later tests in the same process do not inherit it.
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.devices);
        // This is set before the bridge below is created, so the engine opened for this case sees
        // this case's device setting.
        qputenv("QUILLO_VIRTUAL_DEVICES", k.devices);
        quillo::test::ScopedHome home;
        PreferencesStore preferences(home.path() + "/preferences.json");
        AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data");
        // Each case gets its own engine handle, disposed after the screen's block has closed.
        auto bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
        {
            LiveOsScreen screen(quillo::test::quietLiveOptions([&]() -> QuilloEngineBridge& { return *bridge; },
                                                               preferences, assets, home.path()),
                                {});
            screen.resize(1100, 680);
            screen.show();
            // The result of the wait is not checked here; the assertion after it is. isStarted
            // reports that the start sequence ended, even though the audio start itself failed.
            quillo::test::waitUntil([&] { return screen.controller().isStarted(); }, 20000);
            ASSERT_TRUE(screen.controller().isStarted());
            EXPECT_TRUE(bridge->lastStartFailed());
            EXPECT_EQ(screen.controller().audioOffReason(), k.text);
            EXPECT_TRUE(screen.audioBanner()->isVisible());
            EXPECT_EQ(screen.header()->liveBadge()->text(), QStringLiteral("SEM ÁUDIO"));
            EXPECT_EQ(screen.header()->levelChip()->textLabel()->text(), QStringLiteral("SAÍDA OFF"));
            quillo::test::grabPng(screen, k.png, QSize(1100, 680));
        }
        // The screen has already been destroyed at the end of the block above, so the bridge it
        // reached through the lambda is disposed only after nothing uses it.
        bridge->dispose();
    }
    qunsetenv("QUILLO_VIRTUAL_DEVICES");
    qunsetenv("QUILLO_AUDIO_HOST");
}

}  // namespace

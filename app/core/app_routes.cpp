#include "core/app_routes.h"

#include "core/app_router.h"
#include "core/live_editor_pages.h"
#include "core/live_song_board_request.h"
#include "core/placeholder_screen.h"
#include "core/stage_pro_page.h"
#include "engine_bridge/engine_bridge_lease.h"
#include "engine_bridge/engine_bridge_provider.h"
#include "features/live_screen/live_os_screen.h"
#include "features/profile/presentation/all_tones_screen.h"
#include "features/settings/credits_screen.h"
#include "features/settings/settings_screen.h"
#include "shared/event_guard.h"
#include "shared/preferences_store.h"

#include <QPushButton>

namespace quillo::app {
namespace {

// Built anew at every visit of the tab; the engine outlives it while the
// next screen also uses the engine.
QWidget* liveScreen(const LiveScreenArguments& arguments)
{
    LiveScreenController::Options options;
    options.bridge = []() -> QuilloEngineBridge& { return *quilloEngineBridgeProvider().read(); };
    options.startDelayMs = 150;
    options.editorPages = liveEditorPages();
    return new LiveOsScreen(std::move(options), arguments);
}

QWidget* studioScreen()
{
    return new PlaceholderScreen(QStringLiteral("Studio"),
                                 QStringLiteral("Aqui fica o estúdio: o painel dos presets e dos song boards, com o "
                                                "editor de blocos."));
}

QWidget* profileScreen(AppRouter& router)
{
    auto* screen = new PlaceholderScreen(QStringLiteral("Perfil"),
                                         QStringLiteral("Aqui fica o seu perfil: nome e foto, check-up, backup e "
                                                        "restauração, favoritos, próximo show e setlists."));
    // Until the profile is built, its tones page is reached from here.
    QObject::connect(screen->addLink(QStringLiteral("Ver todos")), &QPushButton::clicked, screen,
                     guarded("QUILLO ROUTER:", [&router] {
                         auto* page = new AllTonesScreen(PreferencesStore::shared());
                         QObject::connect(page, &AllTonesScreen::closeRequested, page, [&router] { router.pop(); });
                         router.push(page);
                     }));
    // The credits are reached from the profile's about row.
    QObject::connect(screen->addLink(QStringLiteral("Sobre o QUILLO")), &QPushButton::clicked, screen,
                     guarded("QUILLO ROUTER:", [&router] { router.go(kCreditsRoute); }));
    return screen;
}

QWidget* settingsScreen(AppRouter& router)
{
    SettingsController::Options options;
    options.bridge = []() -> QuilloEngineBridge& { return *quilloEngineBridgeProvider().read(); };
    SettingsScreen::Pages pages;
    pages.openStagePro = [&router] { openStageProPage(router); };
    return new SettingsScreen(std::move(options), std::move(pages));
}

QWidget* creditsScreen(AppRouter& router)
{
    return new CreditsScreen([&router] { router.go(kProfileRoute); });
}

// The four tabs' screens use the engine; the credits screen does not, so going
// there releases it.
QWidget* withEngine(QWidget* screen)
{
    watchEngineBridge(*screen);
    return screen;
}

}  // namespace

void installAppRoutes(AppRouter& router)
{
    router.addRoute(kLiveRoute, [](const QVariant& extra) { return withEngine(liveScreen(liveScreenArgumentsFrom(extra))); });
    router.addRoute(kStudioRoute, [](const QVariant&) { return withEngine(studioScreen()); });
    router.addRoute(kProfileRoute, [&router](const QVariant&) { return withEngine(profileScreen(router)); });
    router.addRoute(kSettingsRoute, [&router](const QVariant&) { return withEngine(settingsScreen(router)); });
    router.addRoute(kCreditsRoute, [&router](const QVariant&) { return creditsScreen(router); });
}

}  // namespace quillo::app

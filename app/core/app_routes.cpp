/*
 * Registers the five routes on a router, each as a factory that builds a new screen when
 * AppRouter::go() reaches it. Each tab screen reads its engine bridge through a lambda that asks
 * the provider on every call, and reaches its sub-pages through callbacks that push onto or pop
 * from the router. The four tab screens pass through withEngine() before they are returned; the
 * credits screen does not. The lambdas capture the router by reference, so the router must outlive
 * every screen it builds.
 */
#include "core/app_routes.h"

#include "core/app_router.h"
#include "core/live_editor_pages.h"
#include "core/live_song_board_request.h"
#include "core/stage_pro_page.h"
#include "core/tone_library_page.h"
#include "engine_bridge/engine_bridge_lease.h"
#include "engine_bridge/engine_bridge_provider.h"
#include "features/live_screen/live_os_screen.h"
#include "features/live_screen/live_pages.h"
#include "features/profile/application/state/profile_providers.h"
#include "features/profile/presentation/all_tones_screen.h"
#include "features/profile/presentation/profile_screen.h"
#include "features/studio/studio_os_screen.h"
#include "l10n/quillo_locale_notifier.h"
#include "features/settings/credits_screen.h"
#include "features/settings/settings_screen.h"
#include "shared/event_guard.h"
#include "shared/preferences_store.h"

#include <QFileDialog>
#include <QPushButton>
#include <QStandardPaths>

namespace quillo::app {
namespace {

// Built anew at every visit of the tab; the engine outlives it while the
// next screen also uses the engine.
QWidget* liveScreen(const LiveScreenArguments& arguments)
{
    LiveScreenController::Options options;
    // The bridge is looked up at each call rather than captured, so the screen uses whatever
    // bridge the provider holds at that moment.
    options.bridge = []() -> QuilloEngineBridge& { return *quilloEngineBridgeProvider().read(); };
    options.startDelayMs = 150;
    options.editorPages = liveEditorPages();
    return new LiveOsScreen(std::move(options), arguments);
}

// The studio's pages go over it through the router, like the live screen's.
QWidget* studioScreen()
{
    StudioOptions options;
    options.bridge = []() -> QuilloEngineBridge& { return *quilloEngineBridgeProvider().read(); };
    // Adapts the studio's close callback to the router's result handler and drops the popped
    // result; AppRouter::current() is looked up at push time, so a current router must be set by
    // then or it throws.
    options.pages.push = [](QWidget* page, std::function<void()> onClosed) {
        AppRouter::current().push(page, [onClosed = std::move(onClosed)](const QVariant&) {
            if (onClosed) onClosed();
        });
    };
    options.pages.close = [](QWidget* page) { closeLivePage(page); };
    options.pages.presetEditor = &openPresetEditorPage;
    options.pages.songSlot = &openSongSlotEditor;
    return new StudioOsScreen(std::move(options));
}

QWidget* profileScreen(AppRouter& router)
{
    ProfileScreenSources sources;
    sources.providers = &profileProviders();
    sources.locale = &QuilloLocaleNotifier::shared();
    sources.bridge = [] { return quilloEngineBridgeProvider().read(); };
    sources.navigate = [&router](const QString& route) { router.go(route); };
    sources.pushPage = [&router](QWidget* page) { router.push(page); };
    // A cancelled dialog gives an empty path, which becomes std::nullopt.
    sources.pickImage = []() -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(nullptr, QString(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                                          QStringLiteral("Imagens (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
    sources.openAllTones = [&router] {
        auto* page = new AllTonesScreen(PreferencesStore::shared(), profileProviders().favoritePresetsProvider.read());
        // The page is the connection's context, so the connection ends with the page; pop() closes
        // whichever pushed page is on top at that moment.
        QObject::connect(page, &AllTonesScreen::closeRequested, page, [&router] { router.pop(); });
        // An import or an undone import changes the profile's presets too.
        QObject::connect(&page->controller(), &AllTonesController::presetsChanged, page, [] {
            // The sorted list is only invalidated when peek() yields one; otherwise nothing
            // happens here.
            if (auto presets = profileProviders().myPresetsSortedProvider.peek()) presets->invalidate();
        });
        router.push(page);
    };
    sources.openPreset = [&router](const QuilloUserPreset& preset) {
        router.push(userPresetEditorPage(quilloEngineBridgeProvider().read(), preset));
    };
    return new ProfileScreen(std::move(sources));
}

QWidget* settingsScreen(AppRouter& router)
{
    SettingsController::Options options;
    options.bridge = []() -> QuilloEngineBridge& { return *quilloEngineBridgeProvider().read(); };
    SettingsScreen::Pages pages;
    pages.openStagePro = [&router] { openStageProPage(router); };
    pages.openToneLibrary = [&router] { openToneLibraryPage(router); };
    return new SettingsScreen(std::move(options), std::move(pages));
}

QWidget* creditsScreen(AppRouter& router)
{
    // Leaving the credits screen goes to the profile route, and because the location differs, go()
    // builds a new profile screen.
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
    // The extra value given to go() is read as a song-board request, and any other extra gives
    // default live arguments. Since go() skips the rebuild only when extra is invalid, a request
    // to the live route always builds a new screen.
    router.addRoute(kLiveRoute, [](const QVariant& extra) { return withEngine(liveScreen(liveScreenArgumentsFrom(extra))); });
    router.addRoute(kStudioRoute, [](const QVariant&) { return withEngine(studioScreen()); });
    router.addRoute(kProfileRoute, [&router](const QVariant&) { return withEngine(profileScreen(router)); });
    router.addRoute(kSettingsRoute, [&router](const QVariant&) { return withEngine(settingsScreen(router)); });
    // Not wrapped in withEngine(), so showing credits lets the engine go.
    router.addRoute(kCreditsRoute, [&router](const QVariant&) { return creditsScreen(router); });
}

}  // namespace quillo::app

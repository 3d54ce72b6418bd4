/*
 * Builds the tone library page with push and close hooks bound to the router.
 */
#include "core/tone_library_page.h"

#include "core/app_router.h"
#include "features/tone_library_live/tone_library_screen.h"
#include "shared/event_guard.h"

namespace quillo::app {

QWidget* makeToneLibraryPage(AppRouter& router)
{
    ToneLibraryScreenOptions options;
    const auto close = [&router](QWidget* page) {
        // Pops only when the given page is on top, so a late or repeated close never pops some
        // other page.
        if (router.topPage() == page) router.pop();
    };
    options.pushPage = [&router](QWidget* page) { router.push(page); };
    options.closePage = close;
    auto* page = new ToneLibraryScreen(std::move(options));
    QObject::connect(page, &ToneLibraryScreen::closeRequested, page, guarded("QUILLO ROUTER:", [page, close] { close(page); }));
    return page;
}

void openToneLibraryPage(AppRouter& router) { router.push(makeToneLibraryPage(router)); }

}  // namespace quillo::app

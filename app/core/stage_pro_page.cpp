/*
 * Builds the stage-pro page by putting the screen under a bar with a back arrow and tying the page
 * to the engine watch. The bridge hook asks the provider for the engine on every call instead of
 * holding one.
 */
#include "core/stage_pro_page.h"

#include "core/app_router.h"
#include "engine_bridge/engine_bridge_lease.h"
#include "engine_bridge/engine_bridge_provider.h"
#include "features/live_screen/live_pages.h"
#include "features/stage_pro/stage_pro_screen.h"

namespace quillo::app {

QWidget* makeStageProPage()
{
    StageProController::Hooks hooks;
    hooks.bridge = []() -> QuilloEngineBridge& { return *quilloEngineBridgeProvider().read(); };
    auto* screen = new StageProScreen(std::move(hooks));
    QWidget* page = livePageWithBackBar(QString::fromLatin1(StageProScreen::kTitle), screen);
    watchEngineBridge(*page);
    return page;
}

void openStageProPage(AppRouter& router) { router.push(makeStageProPage()); }

}  // namespace quillo::app

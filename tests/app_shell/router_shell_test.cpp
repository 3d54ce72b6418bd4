/*
 * Tests for the app shell and router. Tab selection follows the exact route, falling back to Live.
 * `go` replaces the route's screen and disposes the old one, unless it is a tap on the shown
 * route, which keeps it. Pages pushed above a screen hand a result back on pop, and get an empty
 * result when another route closes them. A throwing screen factory leaves the current route as it
 * was. Each fixture test starts from a router with all app routes installed, already showing Live.
 */
#include "core/app_router.h"
#include "core/app_routes.h"
#include "core/app_shell.h"
#include "core/live_song_board_request.h"
#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/presentation/tone_library_view.h"
#include "features/tone_library_live/tone_library_screen.h"
#include "shared/page_close.h"
#include "shared/short_messages.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quillo::app;

namespace {

// Deferred deletions happen when the event loop gets back to them.
void settle()
{
    // Objects released with deleteLater are destroyed here, so QPointer checks after a settle()
    // see the screens and pages that navigation disposed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

TEST(ShellTabs, TheSelectedTabIsTheExactRouteElseLive)
{
    const struct {
        const char* location;
        int index;
    } cases[] = {{"/live", 0},     {"/studio", 1}, {"/profile", 2}, {"/settings", 3},
                 {"/credits", 0},  {"", 0},        {"/studio/x", 0}, {"/Studio", 0}};
    // Matching is exact and case-sensitive with no prefix match, so "/studio/x", "/Studio", "" and
    // non-tab routes such as "/credits" all select index 0.
    for (const auto& c : cases) EXPECT_EQ(shellTabIndexFor(QString::fromLatin1(c.location)), c.index) << c.location;

    QStringList labels;
    for (const ShellTab& tab : shellTabs()) labels << tab.label;
    // The label order must line up with the indices checked above: Live is 0, Studio 1, Perfil 2
    // and Ajustes 3.
    EXPECT_EQ(labels, (QStringList{"Live", "Studio", "Perfil", "Ajustes"}));
}

// The router is declared before the shell, so it is built first and outlives the shell the shell
// holds a reference to.
class ShellTest : public ::testing::Test {
protected:
    ShellTest()
    {
        // Routes must be installed before go(), otherwise the initial navigation to Live finds no
        // factory.
        installAppRoutes(router);
        router.go(kLiveRoute);
    }
    AppRouter router;
    AppShell shell{router};
};

TEST_F(ShellTest, TappingTheShownTabKeepsItsScreenWhileOtherTabsBuildAnew)
{
    QPointer<QWidget> live = router.screen();
    ASSERT_TRUE(live);
    EXPECT_TRUE(shell.tab(0)->isChecked());

    shell.tab(0)->click();  // Live again: same screen, same state
    settle();
    // Same widget pointer and depth 1: re-tapping the shown tab neither rebuilds the screen nor
    // pushes a copy.
    EXPECT_EQ(router.screen(), live.data());
    EXPECT_EQ(router.depth(), 1);
    EXPECT_TRUE(shell.tab(0)->isChecked());

    shell.tab(1)->click();
    settle();
    EXPECT_EQ(router.location(), kStudioRoute);
    EXPECT_TRUE(live.isNull());  // the screen that left is disposed
    EXPECT_EQ(router.depth(), 1);  // replaced, not pushed
    EXPECT_EQ(shell.currentIndex(), 1);
    EXPECT_TRUE(shell.tab(1)->isChecked());
    EXPECT_FALSE(shell.tab(0)->isChecked());

    shell.tab(0)->click();  // entering Live from another tab builds it anew
    settle();
    EXPECT_NE(router.screen(), nullptr);
    EXPECT_EQ(router.location(), kLiveRoute);
}

TEST_F(ShellTest, OnCreditsLiveIsSelectedAndTappingItGoesToLive)
{
    // Credits is not a tab, so Live's tab is shown selected; clicking it still navigates because
    // the location differs from "/live".
    ASSERT_TRUE(router.go(kCreditsRoute));
    EXPECT_EQ(shell.currentIndex(), 0);
    EXPECT_TRUE(shell.tab(0)->isChecked());
    shell.tab(0)->click();
    EXPECT_EQ(router.location(), kLiveRoute);
}

TEST_F(ShellTest, PushedPagesReturnTheirResultAndGoClosesThem)
{
    QVariant popped = QStringLiteral("untouched");
    // Depth goes from 1 to 2; the callback receives whatever value is later passed to pop().
    router.push(new QWidget, [&](const QVariant& r) { popped = r; });
    EXPECT_EQ(router.depth(), 2);
    EXPECT_TRUE(router.pop(QStringLiteral("saved")));
    EXPECT_EQ(popped, QVariant(QStringLiteral("saved")));
    EXPECT_EQ(router.depth(), 1);
    // pop() returns false at depth 1, so the route's own screen cannot be popped away.
    EXPECT_FALSE(router.pop());  // the route's screen itself is not popped

    // Tapping the shown tab keeps a page pushed above its screen.
    QPointer<QWidget> page = new QWidget;
    // Reset to a valid value so the check after navigation can tell that the callback actually ran
    // with an empty result.
    popped = QStringLiteral("untouched");
    router.push(page, [&](const QVariant& r) { popped = r; });
    shell.tab(0)->click();
    EXPECT_EQ(router.topPage(), page.data());

    // Another route closes it, with an empty result.
    shell.tab(2)->click();
    settle();
    EXPECT_TRUE(page.isNull());
    // Closing by navigation delivers an invalid QVariant rather than leaving the placeholder text.
    EXPECT_FALSE(popped.isValid());
    EXPECT_EQ(router.depth(), 1);
}

TEST_F(ShellTest, TheSettingsButtonPushesTheLibraryPageAndItsBackArrowPopsIt)
{
    ASSERT_TRUE(router.go(kSettingsRoute));
    QPushButton* button = nullptr;
    for (QPushButton* b : router.screen()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("BIBLIOTECA DE TIMBRES  ·  importar e organizar NAM e IR")) button = b;
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(router.depth(), 2);
    EXPECT_EQ(router.location(), kSettingsRoute);
    QPointer<ToneLibraryScreen> page = qobject_cast<ToneLibraryScreen*>(router.topPage());
    ASSERT_TRUE(page);
    // The library loads asynchronously; events are pumped in 5 ms slices for up to 30 s so the
    // loading flag can clear before the close control is checked.
    QElapsedTimer clock;
    clock.start();
    while (page->controller().loading() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(page->controller().loading());
    EXPECT_EQ(pageCloseControl(page), page->view().backButton());  // Escape closes it as the arrow does

    page->view().backButton()->click();
    settle();
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(router.depth(), 1);
    EXPECT_EQ(router.location(), kSettingsRoute);
}

TEST_F(ShellTest, UnknownRoutesAndFailingScreensChangeNothing)
{
    QWidget* live = router.screen();
    EXPECT_FALSE(router.go(QStringLiteral("/nowhere")));
    EXPECT_EQ(router.location(), kLiveRoute);

    // Replacing the Studio factory with one that throws tests the failure path without touching
    // the real screen.
    router.addRoute(kStudioRoute, [](const QVariant&) -> QWidget* { throw std::runtime_error("Falha ao criar"); });
    shell.tab(1)->click();  // the click is guarded: no exception leaves the event handler
    EXPECT_EQ(router.location(), kLiveRoute);
    EXPECT_EQ(router.screen(), live);
    EXPECT_TRUE(shell.tab(0)->isChecked());
    // The exception's message is surfaced to the user through the shared short-message channel.
    EXPECT_EQ(ShortMessages::shared().current(), QStringLiteral("Falha ao criar"));
}

TEST(LiveRoute, TheExtraValueIsUnpackedOnlyWhenItIsARequest)
{
    // Only a LiveSongBoardRequest is unpacked; an empty QVariant, an int or a string leave the
    // arguments unset.
    EXPECT_FALSE(liveScreenArgumentsFrom(QVariant()).showId);
    EXPECT_FALSE(liveScreenArgumentsFrom(QVariant(42)).showId);
    EXPECT_FALSE(liveScreenArgumentsFrom(QVariant(QStringLiteral("board"))).showName);

    LiveSongBoardRequest request;
    request.showId = 7;
    request.showName = QStringLiteral("Sexta no bar");
    request.showScheduledTime = QDateTime(QDate(2026, 12, 18), QTime(21, 0));
    const LiveScreenArguments args = liveScreenArgumentsFrom(QVariant::fromValue(request));
    EXPECT_EQ(args.showId, 7);
    EXPECT_EQ(args.showName, QStringLiteral("Sexta no bar"));
    EXPECT_EQ(args.showScheduledTime, request.showScheduledTime);
}

TEST(LiveRoute, ARequestWhileLiveIsShownBuildsAFreshLiveScreen)
{
    AppRouter router;
    std::vector<LiveScreenArguments> built;
    // Each time the factory runs it records the arguments it was built with, so `built` counts
    // real rebuilds.
    router.addRoute(kLiveRoute, [&](const QVariant& extra) {
        built.push_back(liveScreenArgumentsFrom(extra));
        return new QWidget;
    });
    router.go(kLiveRoute);
    router.go(kLiveRoute);  // a tab tap: kept
    LiveSongBoardRequest request;
    request.showId = 3;
    router.go(kLiveRoute, QVariant::fromValue(request));  // a show started from the profile
    // Only two builds happen: the first go and the go carrying a request. The plain second go kept
    // the shown screen.
    ASSERT_EQ(built.size(), 2u);
    EXPECT_FALSE(built[0].showId);
    EXPECT_EQ(built[1].showId, 3);
}

}  // namespace

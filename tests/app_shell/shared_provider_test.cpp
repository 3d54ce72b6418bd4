/*
 * Tests a provider that creates a shared value through a factory when it is first watched or read.
 * Each lease counts as one watcher. When the last watcher goes, the dispose actions registered by
 * the factory run only after the current event-loop turn, so a new watcher in the same turn keeps
 * the value. settle() ends a turn. The tests also cover a failing factory, a registry-wide dispose
 * on quit, a mode that never disposes, and router screens whose leases live as long as they do.
 */
#include "core/app_router.h"
#include "shared/shared_provider.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace quillo::app;

namespace {

// Runs deferred deletes first, so widgets removed with deleteLater drop their leases, and then the
// other posted events that finish the turn.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Stands in for the engine bridge: it records its creation and disposal.
struct Engine {
    // The count of creations when this value was made: 1 for the first, 2 for the next.
    int serial;
};

// log records creations and dispose actions in the order they happen; failNext makes the next
// factory call throw, once.
struct Fixture {
    std::vector<std::string> log;
    int created = 0;
    bool failNext = false;
    // The factory gets a Ref on which it registers dispose actions. They run in the order
    // registered, so "dispose N" always comes before "timer stopped".
    SharedProvider<Engine> provider{[this](SharedProvider<Engine>::Ref& ref) {
        if (failNext) {
            // Cleared before the throw, so only one creation fails and the next reader succeeds.
            failNext = false;
            throw std::runtime_error("Falha ao criar o Core DSP nativo (handle nulo).");
        }
        auto engine = std::make_shared<Engine>(Engine{++created});
        log.push_back("create " + std::to_string(engine->serial));
        // serial is copied into the action because the engine object may be gone by the time the
        // action runs.
        ref.onDispose([this, serial = engine->serial] { log.push_back("dispose " + std::to_string(serial)); });
        ref.onDispose([this] { log.push_back("timer stopped"); });
        return engine;
    }};
};

TEST(SharedProvider, DisposalFollowsTheLastWatcherOnlyAfterTheTurnEnds)
{
    Fixture f;
    {
        auto lease = f.provider.watch();
        EXPECT_EQ(lease->serial, 1);
        // Drops the watcher count to zero, but disposal waits for the turn to end.
        lease.release();
        auto next = f.provider.watch();  // a new watcher in the same turn keeps it
        settle();
        EXPECT_EQ(next->serial, 1);
    }
    // Leaving the block destroyed next, yet nothing is disposed until the next settle.
    EXPECT_EQ(f.log, (std::vector<std::string>{"create 1"}));

    settle();  // nobody came back: disposed, actions in the order registered
    EXPECT_EQ(f.log, (std::vector<std::string>{"create 1", "dispose 1", "timer stopped"}));
    // peek returns the current value without creating one, and gives nullptr after disposal.
    EXPECT_EQ(f.provider.peek(), nullptr);
    EXPECT_EQ(f.provider.watch()->serial, 2);  // the next reader gets a new one
}

TEST(SharedProvider, ReadingWithoutWatchingLetsItGoAfterTheTurn)
{
    Fixture f;
    // read hands out the value without adding a watcher; both reads in this turn get the same
    // instance, and with no watchers it goes at settle.
    EXPECT_EQ(f.provider.read()->serial, 1);
    EXPECT_EQ(f.provider.read()->serial, 1);
    settle();
    EXPECT_EQ(f.log, (std::vector<std::string>{"create 1", "dispose 1", "timer stopped"}));
}

TEST(SharedProvider, AFailedCreationReachesTheReaderAndTheNextReaderTriesAgain)
{
    Fixture f;
    f.failNext = true;
    // The factory's exception passes out of watch, and no watcher stays counted for the failed
    // attempt.
    EXPECT_THROW(f.provider.watch(), std::runtime_error);
    EXPECT_EQ(f.provider.watcherCount(), 0);
    EXPECT_EQ(f.provider.watch()->serial, 1);
}

TEST(SharedProvider, DisposingOnQuitLeavesOldLeasesHarmless)
{
    Fixture f;
    auto old = f.provider.watch();
    // disposeAll runs the dispose actions right away, without waiting for the turn to end, even
    // though old is still held.
    SharedProviderRegistry::disposeAll();
    EXPECT_EQ(f.log, (std::vector<std::string>{"create 1", "dispose 1", "timer stopped"}));
    auto fresh = f.provider.watch();
    // A lease is tied to the value it was issued for, so releasing it after the dispose leaves the
    // new value's count at 1.
    old.release();  // belongs to the disposed value: must not release the new one
    settle();
    EXPECT_EQ(f.provider.peek(), fresh.value());
    EXPECT_EQ(f.provider.watcherCount(), 1);
}

TEST(SharedProvider, ANeverDisposedProviderOutlivesItsWatchers)
{
    int disposed = 0;
    // With Disposal::Never the value survives zero watchers and disposeAll, and its dispose action
    // never runs.
    SharedProvider<int> locale(
        [&](SharedProvider<int>::Ref& ref) {
            ref.onDispose([&] { ++disposed; });
            return std::make_shared<int>(0);
        },
        SharedProvider<int>::Disposal::Never);
    locale.watch().release();
    settle();
    SharedProviderRegistry::disposeAll();
    EXPECT_EQ(disposed, 0);
    EXPECT_NE(locale.peek(), nullptr);
}

// A screen that watches the engine for as long as it exists.
class WatchingScreen : public QWidget {
public:
    // The lease is a member, so it is released when the router destroys the screen.
    explicit WatchingScreen(SharedProvider<Engine>& provider) : lease(provider.watch()) {}
    SharedProvider<Engine>::Lease lease;
};

TEST(SharedProvider, TabSwitchesBetweenWatchingScreensKeepTheEngineAndCreditsReleaseIt)
{
    Fixture f;
    AppRouter router;
    router.addRoute("/live", [&](const QVariant&) { return new WatchingScreen(f.provider); });
    router.addRoute("/settings", [&](const QVariant&) { return new WatchingScreen(f.provider); });
    router.addRoute("/credits", [](const QVariant&) { return new QWidget; });

    // Switching between two watching screens leaves a watcher in place when the turn ends, so the
    // log shows no disposal.
    router.go("/live");
    router.go("/settings");
    settle();
    router.go("/live");
    settle();
    EXPECT_EQ(f.log, (std::vector<std::string>{"create 1"}));

    // /credits takes no lease, so once the old screen is deleted the engine is disposed when the
    // turn ends.
    router.go("/credits");
    settle();
    EXPECT_EQ(f.log, (std::vector<std::string>{"create 1", "dispose 1", "timer stopped"}));
    // A later watching screen gets a fresh engine, serial 2.
    router.go("/live");
    settle();
    EXPECT_EQ(f.log.back(), "create 2");
}

}  // namespace

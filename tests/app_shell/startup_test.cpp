/*
 * Tests runStartup, which restores the preset vault and then merges legacy libraries. Each step
 * yields a QFuture<int> count and is waited on only up to its own limit. The outcome reports both
 * counts and whether each wait ran out. A step that throws, or a future that fails, counts as 0.
 * The last test runs this build's default services under a temporary home folder.
 */
#include "core/app_startup.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace quillo::app;
using namespace std::chrono_literals;

namespace {

TEST(Startup, ARestoreThatNeverCompletesDelaysStartupOnlyUntilItsLimit)
{
    // Held by shared_ptr so the lambda's copy keeps the promise alive after runStartup stops
    // waiting. It is started but not finished, so its future stays pending.
    auto hanging = std::make_shared<QPromise<int>>();
    hanging->start();
    bool mergeRan = false;
    StartupServices services;
    services.restorePresetVault = [hanging] { return hanging->future(); };
    services.mergeLegacyLibraries = [&] {
        mergeRan = true;
        return QtFuture::makeReadyFuture(0);
    };
    // Once the 50 ms limit passes, restored is reported as 0 and vaultTimedOut is set.
    services.vaultLimit = 50ms;
    services.legacyMergeLimit = 200ms;

    const StartupOutcome outcome = runStartup(services);
    EXPECT_TRUE(outcome.vaultTimedOut);
    EXPECT_EQ(outcome.restored, 0);
    EXPECT_TRUE(mergeRan);  // the next step still runs
    EXPECT_FALSE(outcome.mergeTimedOut);

    // The restore finishing late, with nobody waiting, is harmless.
    hanging->addResult(4);
    // Finished only after runStartup has returned; processEvents delivers anything queued on that
    // completion.
    hanging->finish();
    QCoreApplication::processEvents();
}

TEST(Startup, CountsFromWorkersArriveAndFailuresCountAsNothing)
{
    StartupServices services;
    services.restorePresetVault = [] { return QtConcurrent::run([] { return 2; }); };
    // Throws instead of returning a failed future, so runStartup must catch the call itself and
    // count 0.
    services.mergeLegacyLibraries = []() -> QFuture<int> { throw std::runtime_error("folder lookup failed"); };
    services.vaultLimit = 60s;  // never reached: the result decides
    const StartupOutcome outcome = runStartup(services);
    EXPECT_EQ(outcome.restored, 2);
    EXPECT_FALSE(outcome.vaultTimedOut);
    EXPECT_EQ(outcome.merged, 0);

    // A future that fails with an exception counts as 0 too.
    QPromise<int> failing;
    failing.start();
    failing.setException(std::make_exception_ptr(std::runtime_error("vault unreadable")));
    failing.finish();
    // waitForCount turns the failed future into 0 rather than rethrowing its exception.
    EXPECT_EQ(waitForCount(failing.future(), 10ms), 0);
}

TEST(Startup, TheServicesOfThisBuildRestoreAndMergeNothing)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", home.path().toUtf8());
    // Points the data folder into the temporary home so the default services find nothing there.
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    const StartupOutcome outcome = runStartup(defaultStartupServices());
    qputenv("HOME", oldHome);
    qputenv("XDG_DATA_HOME", oldData);
    EXPECT_EQ(outcome.restored, 0);
    EXPECT_EQ(outcome.merged, 0);
    EXPECT_FALSE(outcome.vaultTimedOut || outcome.mergeTimedOut);
}

}  // namespace

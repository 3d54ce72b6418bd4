#pragma once
// The start-up before the first screen: a backup restore the program was
// stopped in is finished, then the preset vault is copied back into
// the preferences store (waited at most 5 s), then tone libraries of older
// application folders are merged (waited at most 20 s). A service still running
// at its limit goes on in the background; start-up continues as if it had
// returned 0. Both services catch their own errors and always give a count.
#include <QFuture>

#include <chrono>
#include <functional>

namespace quillo::app {

struct StartupServices {
    std::function<void()> finishPendingRestore;
    std::function<QFuture<int>()> restorePresetVault;
    std::function<QFuture<int>()> mergeLegacyLibraries;
    std::chrono::milliseconds vaultLimit{5000};
    std::chrono::milliseconds legacyMergeLimit{20000};
};

struct StartupOutcome {
    int restored = 0;
    int merged = 0;
    bool vaultTimedOut = false;
    bool mergeTimedOut = false;
};

// The services this build has: one line each, replaced as they land.
StartupServices defaultStartupServices();

// Runs the steps in order. Events keep being processed during the waits.
StartupOutcome runStartup(const StartupServices& services);

// The count a service completed with, or 0 when it has not completed within
// `limit`, was cancelled or failed; `timedOut` tells the first case.
int waitForCount(QFuture<int> future, std::chrono::milliseconds limit, bool* timedOut = nullptr);

}  // namespace quillo::app

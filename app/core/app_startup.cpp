/*
 * Runs the start-up steps one after another on the calling thread: the pending restore first, then
 * the preset vault restore, then the legacy merge, with each future waited for in turn within its
 * own limit. start() turns a missing or throwing service into a ready future of 0. countOf() turns
 * a cancelled, empty or failing future into 0, so every step yields a count. waitForCount() runs a
 * local event loop that quits on the future's finish or on the limit timer, whichever comes first.
 */
#include "core/app_startup.h"

#include "features/presets/preset_vault.h"
#include "features/profile/application/state/profile_providers.h"
#include "features/tone_library/infrastructure/tone_library_legacy_merge.h"
#include "shared/app_folders.h"
#include "shared/preferences_store.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrent>

#include <exception>

namespace quillo::app {
namespace {

int countOf(const QFuture<int>& future)
{
    try {
        // A cancelled future, or one with no result, counts as 0 without calling result().
        if (future.isCanceled() || future.resultCount() == 0) return 0;
        return future.result();
    } catch (const std::exception& e) {
        qWarning().noquote() << "QUILLO STARTUP:" << e.what();
    } catch (...) {
        qWarning().noquote() << "QUILLO STARTUP: erro desconhecido";
    }
    return 0;
}

QFuture<int> start(const std::function<QFuture<int>()>& service)
{
    if (!service) return QtFuture::makeReadyFuture(0);
    try {
        return service();
    } catch (const std::exception& e) {
        qWarning().noquote() << "QUILLO STARTUP:" << e.what();
    } catch (...) {
        qWarning().noquote() << "QUILLO STARTUP: erro desconhecido";
    }
    return QtFuture::makeReadyFuture(0);
}

}  // namespace

StartupServices defaultStartupServices()
{
    StartupServices services;
    services.finishPendingRestore = [] {
        ProfileProviders& profile = profileProviders();
        profile.backupServiceProvider.read()->finishPendingRestore(profile.backupTargets());
    };
    services.restorePresetVault = [] { return QuilloPresetVault::restore(PreferencesStore::shared()); };
    services.mergeLegacyLibraries = [] { return QtConcurrent::run(&ToneLibraryLegacyMerge::run); };
    return services;
}

int waitForCount(QFuture<int> future, std::chrono::milliseconds limit, bool* timedOut)
{
    if (timedOut) *timedOut = false;
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<int> watcher;
        QObject::connect(&watcher, &QFutureWatcher<int>::finished, &loop, &QEventLoop::quit);
        QTimer limitTimer;
        limitTimer.setSingleShot(true);
        QObject::connect(&limitTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        limitTimer.start(limit);
        // The future is checked again after the watcher is set, so a future that finished in the
        // meantime skips the loop.
        if (!future.isFinished()) loop.exec();
        if (!future.isFinished()) {
            // Left running: it may still finish later, and nobody waits for it.
            if (timedOut) *timedOut = true;
            return 0;
        }
    }
    return countOf(future);
}

StartupOutcome runStartup(const StartupServices& services)
{
    StartupOutcome outcome;
    if (services.finishPendingRestore) {
        try {
            // A std::exception from this step is logged, and start-up goes on to the vault step.
            services.finishPendingRestore();
        } catch (const std::exception& e) {
            qWarning().noquote() << "QUILLO STARTUP:" << e.what();
        }
    }
    outcome.restored = waitForCount(start(services.restorePresetVault), services.vaultLimit, &outcome.vaultTimedOut);
    // The merge starts only after the vault wait has ended, so the longest total wait is the sum
    // of both limits: 25 s with the defaults.
    outcome.merged =
        waitForCount(start(services.mergeLegacyLibraries), services.legacyMergeLimit, &outcome.mergeTimedOut);
    return outcome;
}

}  // namespace quillo::app

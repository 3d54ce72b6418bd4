#include "core/app_startup.h"

#include "features/live_os/quillo_preset_vault.h"
#include "shared/app_folders.h"
#include "shared/preferences_store.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>

#include <exception>

namespace quillo::app {
namespace {

// Tone libraries of older application folders. The list of such folders is
// empty, so nothing is merged; the folder lookups still run, so a broken
// folder setup is reported here rather than later.
int mergeLegacyToneLibraries()
{
    try {
        const QString libraryRoot = QDir(AppFolders::applicationSupport()).filePath(QStringLiteral("quillo_library"));
        Q_UNUSED(libraryRoot);
        return 0;
    } catch (const std::exception& e) {
        qWarning().noquote() << "QUILLO VERSOES ANTIGAS: falhou:" << e.what();
    } catch (...) {
        qWarning().noquote() << "QUILLO VERSOES ANTIGAS: falhou: erro desconhecido";
    }
    return 0;
}

int countOf(const QFuture<int>& future)
{
    try {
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
    services.restorePresetVault = [] { return QuilloPresetVault::restore(PreferencesStore::shared()); };
    services.mergeLegacyLibraries = [] { return QtFuture::makeReadyFuture(mergeLegacyToneLibraries()); };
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
    outcome.restored = waitForCount(start(services.restorePresetVault), services.vaultLimit, &outcome.vaultTimedOut);
    outcome.merged =
        waitForCount(start(services.mergeLegacyLibraries), services.legacyMergeLimit, &outcome.mergeTimedOut);
    return outcome;
}

}  // namespace quillo::app

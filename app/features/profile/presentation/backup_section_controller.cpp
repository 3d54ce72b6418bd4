/*
 * Runs backups and restores through the backup service, reports each outcome on the snack bar, and
 * counts requests still in flight. Each action raises m_running, and its continuation on the
 * finished future lowers it again. The continuation then refreshes what depends on the result and
 * emits changed. The same changed signal is forwarded from the backup status and from the locale
 * notifier.
 */
#include "features/profile/presentation/backup_section_controller.h"

#include "features/profile/application/state/profile_notifiers.h"
#include "l10n/quillo_locale_notifier.h"
#include "shared/short_messages.h"

#include <QDebug>

namespace quillo::app {

namespace {

// Reads the failure out of a finished future. waitForFinished rethrows a stored exception, whose
// message is returned. When none is thrown, the fixed Portuguese fallback is returned.
template <typename T>
QString failureText(QFuture<T> done)
{
    try {
        done.waitForFinished();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("erro desconhecido");
}

}  // namespace

BackupSectionController::BackupSectionController(BackupSectionSources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources))
{
    // Fills in the system clock when none was given, so now() can always be called.
    m_sources.now = quilloProfileClockOrSystem(std::move(m_sources.now));
    if (m_sources.status) connect(m_sources.status.get(), &QuilloBackupStatus::changed, this, &BackupSectionController::changed);
    if (m_sources.locale) connect(m_sources.locale, &QuilloLocaleNotifier::localeChanged, this, &BackupSectionController::changed);
}

const QuilloStrings& BackupSectionController::strings() const
{
    // Without a locale notifier, the Portuguese strings are used.
    return m_sources.locale ? m_sources.locale->strings() : quilloStringsFor(QuilloLocale::pt);
}

QString BackupSectionController::lastBackupText() const
{
    const auto last = m_sources.status ? m_sources.status->lastBackupAt() : std::nullopt;
    if (!last) return strings().noBackupYet;
    return formatQuilloDateTime(*last, strings().today, m_sources.now());
}

void BackupSectionController::makeBackup()
{
    ++m_running;
    // The continuation runs with this as its context. A resultCount above 0 counts as success, and
    // only a success invalidates the backup status.
    m_sources.service->backupNow(m_sources.targets()).then(this, [this](QFuture<QuilloBackupResult> done) {
        --m_running;
        if (done.resultCount() > 0) {
            if (m_sources.status) m_sources.status->invalidate();
            SnackBar::shared().show(strings().backupDone);
        } else {
            const QString error = failureText(done);
            qWarning().noquote() << "QUILLO BACKUP:" << error;
            SnackBar::shared().show(strings().backupFailed + error);
        }
        emit changed();
    });
}

void BackupSectionController::restore()
{
    ++m_running;
    m_sources.service->restore(m_sources.targets()).then(this, [this](QFuture<QuilloRestoreResult> done) {
        --m_running;
        if (done.resultCount() > 0) {
            // After a successful restore, afterRestore re-reads whatever depends on the restored
            // data.
            if (m_sources.afterRestore) m_sources.afterRestore();
            SnackBar::shared().show(strings().restoreDone);
        } else {
            const QString error = failureText(done);
            qWarning().noquote() << "QUILLO BACKUP:" << error;
            SnackBar::shared().show(strings().restoreFailed + error);
        }
        emit changed();
    });
}

}  // namespace quillo::app

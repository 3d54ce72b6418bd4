#pragma once
// The backup card's logic: the last-backup line and the two actions. A backup
// or restore asked while another runs waits its turn (the service runs them
// one at a time). Success and failure are both said on the snack bar, a
// failure after the "backupFailed" / "restoreFailed" prefix of the current
// language. UI thread only.
#include "features/profile/domain/quillo_profile_format.h"
#include "features/profile/infrastructure/quillo_backup_service.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quillo::app {

class QuilloBackupStatus;
class QuilloLocaleNotifier;
struct QuilloStrings;

struct BackupSectionSources {
    std::shared_ptr<QuilloBackupService> service;
    std::function<QuilloBackupTargets()> targets;
    std::shared_ptr<QuilloBackupStatus> status;
    QuilloLocaleNotifier* locale = nullptr;
    std::function<void()> afterRestore;  // the lists that must be read again
    QuilloProfileClock now;              // for "today"
};

class BackupSectionController : public QObject {
    Q_OBJECT
public:
    explicit BackupSectionController(BackupSectionSources sources, QObject* parent = nullptr);

    const QuilloStrings& strings() const;
    // "Hoje • 21:04", a date, or "Nenhum backup ainda".
    QString lastBackupText() const;

    void makeBackup();
    // After the player confirmed.
    void restore();

    // Backups and restores asked from this card and not finished yet.
    int running() const { return m_running; }

signals:
    void changed();

private:
    BackupSectionSources m_sources;
    int m_running = 0;
};

}  // namespace quillo::app

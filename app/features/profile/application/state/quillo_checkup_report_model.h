#pragma once
// The check-up report the screens read (the check-up screen, the profile
// header, the next-show card): loading, a report, or an error (no partial
// report). It runs the check-up when made, again when the language, the
// active show or the last-backup time changes (the loading state shows
// meanwhile), and on refresh() (the report on screen stays until the new one
// replaces it). A newer run replaces any run still in progress. Each run makes
// its own device and cabinet managers. UI thread only.
#include "features/profile/domain/quillo_checkup_report.h"
#include "features/rig/cabinet_ir_manager.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillo::app {

class ActiveShowIdNotifier;
class AssetBundle;
class PreferencesStore;
class QuilloBackupStatus;
class QuilloEngineBridge;
class QuilloLocaleNotifier;
class SetlistRepository;

struct QuilloCheckupSources {
    // The bridge to test; may throw when it cannot be made.
    std::function<std::shared_ptr<QuilloEngineBridge>()> bridge;
    PreferencesStore* preferences = nullptr;
    const AssetBundle* assets = nullptr;
    QuilloCabinetIrManager::Library cabinetLibrary = QuilloCabinetIrManager::toneLibrary();
    QString cabinetFolder;  // empty: <application support>/cabinet_irs
    QuilloLocaleNotifier* locale = nullptr;
    std::shared_ptr<ActiveShowIdNotifier> activeShow;
    std::shared_ptr<SetlistRepository> setlists;
    std::shared_ptr<QuilloBackupStatus> backupStatus;
};

class QuilloCheckupReportModel : public QObject {
    Q_OBJECT
public:
    enum class State { loading, ready, failed };

    explicit QuilloCheckupReportModel(QuilloCheckupSources sources, QObject* parent = nullptr);

    State state() const { return m_state; }
    // The last report (kept through a refresh); nothing while loading or failed.
    const std::optional<QuilloCheckupReport>& report() const { return m_report; }
    QString error() const { return m_error; }

    // Runs again; the report shown stays until the new one arrives.
    void refresh();
    // A run has started and not ended yet.
    bool isRunning() const { return m_finished != m_run; }

signals:
    void changed();

private:
    void start(bool keepReport);
    void finish(std::uint64_t run, std::optional<QuilloCheckupReport> report, QString error);

    QuilloCheckupSources m_sources;
    State m_state = State::loading;
    std::optional<QuilloCheckupReport> m_report;
    QString m_error;
    std::uint64_t m_run = 0;
    std::uint64_t m_finished = 0;
};

}  // namespace quillo::app

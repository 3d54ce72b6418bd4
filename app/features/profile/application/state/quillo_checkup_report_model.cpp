/*
 * Keeps one check-up report for the screens and reruns the check-up when a watched source changes.
 * Each call to start numbers its run in m_run and hands fresh device and cabinet managers to
 * QuilloCheckupService::run. The continuation, or a queued setup failure, reaches finish with that
 * number. finish ignores any number that is no longer the newest, so only the latest run sets the
 * state, report or error.
 */
#include "features/profile/application/state/quillo_checkup_report_model.h"

#include "engine_bridge/engine_bridge.h"
#include "features/profile/application/state/profile_notifiers.h"
#include "features/profile/infrastructure/quillo_checkup_service.h"
#include "features/rig/audio_device_manager.h"
#include "features/song_library/application/active_show_id_notifier.h"
#include "features/song_library/application/setlist_repository.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "l10n/quillo_locale_notifier.h"

#include <QDebug>

namespace quillo::app {

QuilloCheckupReportModel::QuilloCheckupReportModel(QuilloCheckupSources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources))
{
    // Source changes restart with keepReport false, so the screen returns to loading until the new
    // report arrives.
    auto rerun = [this] { start(false); };
    if (m_sources.locale) connect(m_sources.locale, &QuilloLocaleNotifier::localeChanged, this, rerun);
    if (m_sources.activeShow) connect(m_sources.activeShow.get(), &ActiveShowIdNotifier::changed, this, rerun);
    if (m_sources.backupStatus) connect(m_sources.backupStatus.get(), &QuilloBackupStatus::changed, this, rerun);
    start(false);
}

void QuilloCheckupReportModel::refresh()
{
    start(true);
}

void QuilloCheckupReportModel::start(bool keepReport)
{
    // The number is taken before anything can throw, so even a failed setup ends this exact run.
    const std::uint64_t run = ++m_run;
    // After a failure there is no report to keep, so even a refresh shows loading rather than the
    // old error.
    if (!keepReport || m_state == State::failed) {
        m_state = State::loading;
        m_report.reset();
        m_error.clear();
        emit changed();
    }
    try {
        // Library responses can only be found once the library's folder is known.
        if (!ToneLibraryIrSource::hasRootResolver()) ToneLibraryIrSource::setRootResolver(&ToneLibraryLocation::defaultRoot);
        std::shared_ptr<QuilloEngineBridge> bridge = m_sources.bridge();
        if (!bridge) throw std::runtime_error("o motor de áudio não está disponível");
        QuilloAudioDeviceManager devices(*m_sources.preferences);
        QuilloCabinetIrManager cabinets(*m_sources.preferences, *m_sources.assets, m_sources.cabinetLibrary,
                                        m_sources.cabinetFolder);
        const QuilloStrings& strings = m_sources.locale ? m_sources.locale->strings() : quilloStringsFor(QuilloLocale::pt);
        QuilloCheckupService::run({m_sources.activeShow ? m_sources.activeShow->value() : std::nullopt, devices, cabinets,
                                   *bridge, m_sources.backupStatus ? m_sources.backupStatus->lastBackupAt() : std::nullopt,
                                   *m_sources.setlists, strings})
            .then(this,
                  [this, run](QFuture<QuilloCheckupReport> done) {
                      // The continuation is bound to this object and runs on its thread. result()
                      // rethrows an exception stored in the future, which becomes the failed
                      // state.
                      try {
                          finish(run, done.result(), {});
                      } catch (const std::exception& e) {
                          finish(run, std::nullopt, QString::fromUtf8(e.what()));
                      }
                  });
    } catch (const std::exception& e) {
        // Posted rather than finished directly, so finish always runs after start has returned. A
        // listener connected right after construction still hears the failure.
        QMetaObject::invokeMethod(this, [this, run, error = QString::fromUtf8(e.what())] { finish(run, std::nullopt, error); },
                                  Qt::QueuedConnection);
    }
}

void QuilloCheckupReportModel::finish(std::uint64_t run, std::optional<QuilloCheckupReport> report, QString error)
{
    // Example: a locale change starts run 2 while run 1 is pending. Run 1's result arrives against
    // m_run 2 and is dropped, and isRunning() stays true until run 2 ends.
    if (run != m_run) return;  // a newer run replaces this one
    m_finished = run;
    if (report) {
        m_state = State::ready;
        m_report = std::move(report);
        m_error.clear();
    } else {
        qWarning().noquote() << "QUILLO CHECKUP:" << error;
        m_state = State::failed;
        m_report.reset();
        m_error = error;
    }
    emit changed();
}

}  // namespace quillo::app

/*
 * Builds the check-up report. One query of the devices in use feeds the interface, input and
 * output items, the engine and cabinet items ask their managers, and the backup item only looks at
 * whether a last-backup time was passed in. Six items and the note are filled at once. The
 * set-list item, then the backup item, are appended either at once when no show is active or after
 * the set list is read, so both paths keep the same order.
 */
#include "features/profile/infrastructure/quillo_checkup_service.h"

#include "engine_bridge/engine_bridge.h"
#include "features/rig/audio_device_manager.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/song_library/application/setlist_repository.h"
#include "l10n/quillo_strings.h"

#include <QFuture>

namespace quillo::app {

namespace {

// The returned aggregate takes label, status, detail, fixable in that order, which is not the
// order of these parameters.
QuilloCheckupItem item(const QString& label, QuilloCheckupStatus status, bool fixable = false,
                       std::optional<QString> detail = std::nullopt)
{
    return {label, status, std::move(detail), fixable};
}

QuilloCheckupStatus okOr(bool ok, QuilloCheckupStatus otherwise)
{
    return ok ? QuilloCheckupStatus::ok : otherwise;
}

}  // namespace

QuilloCheckupService::InterfaceCheck QuilloCheckupService::checkInterface(QuilloEngineBridge& bridge,
                                                                          const QuilloAudioDeviceManager& devices)
{
    const QuilloDevicesInUse inUse = devices.devicesInUse(bridge);
    return {inUse.input.has_value(), inUse.output.has_value()};
}

QFuture<QuilloCheckupReport> QuilloCheckupService::run(const QuilloCheckupRun& run)
{
    using S = QuilloCheckupStatus;
    const QuilloStrings& t = run.strings;
    // A single query decides three items, so they cannot disagree. The interface passes only when
    // both devices pass: input found but output missing gives error on items 1 and 3 and ok on
    // item 2.
    const InterfaceCheck devices = checkInterface(run.bridge, run.deviceManager);
    const bool interfaceOk = devices.inputOk && devices.outputOk;

    QuilloCheckupReport report;
    report.items = {
        item(t.checkupInterfaceConnected, okOr(interfaceOk, S::error), !interfaceOk,
             interfaceOk ? std::nullopt : std::optional<QString>(t.checkupInterfaceNotFound)),
        item(t.checkupInputAvailable, okOr(devices.inputOk, S::error), !devices.inputOk),
        item(t.checkupOutputAvailable, okOr(devices.outputOk, S::error), !devices.outputOk),
        item(t.checkupEngineReady, okOr(run.bridge.isPrepared(), S::warning)),
        item(t.checkupAudioConfiguration, S::ok),
        item(t.checkupCabinetIrAvailable, okOr(run.cabinetIrManager.isSelectedIrFileReady(), S::warning)),
    };
    report.notes = {t.checkupNotCheckable};
    // Built before the branch so that both paths append it after the set-list item, keeping backup
    // last.
    const QuilloCheckupItem backup = item(t.checkupBackupStatus, okOr(run.lastBackupAt.has_value(), S::warning));
    const QString setlistLabel = t.checkupSetlistComplete;

    if (!run.activeShowId) {
        report.items << item(setlistLabel, S::warning) << backup;
        return QtFuture::makeReadyFuture(report);
    }
    // The continuation runs synchronously on whichever thread finishes the read, and it touches
    // only its own copies of report, backup and label. An empty set list is a warning, the same as
    // no active show. A failed read skips the lambda, and the returned future carries the failure.
    return run.setlists.itemsForShow(*run.activeShowId)
        .then(QtFuture::Launch::Sync, [report, backup, setlistLabel](const QList<SetlistItem>& items) mutable {
            report.items << item(setlistLabel, okOr(!items.isEmpty(), S::warning)) << backup;
            return report;
        });
}

}  // namespace quillo::app

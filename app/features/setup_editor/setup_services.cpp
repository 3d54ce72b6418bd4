/*
 * Binds the application's own preset store, cabinet manager and input calibration to the callable
 * slots of SetupServices. Every lambda captures those three objects by reference, so they must
 * outlive anything that holds the result; the cabinet catalogue is copied once at build time.
 */
#include "features/setup_editor/setup_services.h"

#include "features/presets/preset_stores.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/rig/guitar_settings.h"

namespace quillo::app {

SetupServices setupServicesFrom(QuilloUserPresetStore& presets, QuilloCabinetIrManager& cabinets,
                                QuilloInputCalibration& calibration, std::shared_ptr<QuilloEngineBridge> bridge,
                                QObject* context)
{
    SetupServices s;
    s.presets.save = [&presets](const QString& name, const QuilloPresetValues& values, const QString& cabinetIrId) {
        presets.save(name, values, cabinetIrId);
    };
    s.presets.loadAll = [&presets] { return presets.loadAll(); };
    s.presets.remove = [&presets](const QString& id) { presets.remove(id); };
    // Each built-in impulse response is converted from UTF-8 into a catalogue entry, in table
    // order.
    for (const QuilloCabinetIr& ir : kQuilloCabinetIrs)
        s.cabinets.catalogue.push_back({QString::fromUtf8(ir.id), QString::fromUtf8(ir.displayName), QString::fromUtf8(ir.family)});
    s.cabinets.selectedId = [&cabinets] { return cabinets.selectedId(); };
    s.cabinets.selectIr = [&cabinets](QuilloEngineBridge& engine, const QString& id, bool persist) {
        return cabinets.selectIr(engine, id, persist);
    };
    s.cabinets.displayNameFor = [&cabinets](const QString& id) { return cabinets.displayNameFor(id); };
    // The engine argument is ignored; the captured shared bridge and context go to the
    // calibration. A result becomes a (peak, trim) pair, none becomes nullopt.
    s.calibrate = [&calibration, bridge, context](QuilloEngineBridge&, std::function<void(SetupCalibrationResult)> done) {
        calibration.calibrate(bridge, context, [done](std::optional<QuilloCalibrationResult> result) {
            if (result) done(std::pair{result->peakDb, result->trimDb});
            else done(std::nullopt);
        });
    };
    return s;
}

}  // namespace quillo::app

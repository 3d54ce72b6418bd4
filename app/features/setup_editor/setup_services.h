#pragma once
// What the block editor needs of the services around it, as plain callables:
// the user preset store, the cabinet impulse-response catalogue and manager,
// and the input calibration. The opener fills them from the real services;
// tests fill them with fakes. A service left empty makes its action say that
// it is not available, never crash.
#include "features/presets/preset_values.h"
#include "features/presets/user_preset.h"

#include <QList>
#include <QString>

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillo::app {

class QuilloEngineBridge;

using SetupUserPreset = QuilloUserPreset;

struct SetupPresetStorage {
    // Adds a new user preset (a new id, also for a name already used).
    std::function<void(const QString& name, const QuilloPresetValues& values, const QString& cabinetIrId)> save;
    std::function<QList<SetupUserPreset>()> loadAll;
    std::function<void(const QString& id)> remove;
};

struct SetupCabinetEntry {
    QString id;
    QString displayName;
    QString family;
};

struct SetupCabinets {
    std::vector<SetupCabinetEntry> catalogue;  // the built-in impulse responses, in catalogue order
    std::function<QString()> selectedId;       // the stored global choice
    // Loads a cabinet into the engine; true when the engine accepted it.
    std::function<bool(QuilloEngineBridge& engine, const QString& id, bool persist)> selectIr;
    std::function<QString(const QString& id)> displayNameFor;
};

// The input peak and the trim set, in dB; nothing when no signal was heard.
using SetupCalibrationResult = std::optional<std::pair<double, double>>;
// Measures the input for a few seconds, stores and sends the trim, then calls back (on the UI thread).
using SetupCalibrate = std::function<void(QuilloEngineBridge& engine, std::function<void(SetupCalibrationResult)> done)>;

struct SetupServices {
    SetupPresetStorage presets;
    SetupCabinets cabinets;
    SetupCalibrate calibrate;
};

class QuilloCabinetIrManager;
class QuilloInputCalibration;
class QuilloUserPresetStore;

// The application's own services behind the seams. The three objects must
// outlive the screen; `context` ends a calibration that outlives it.
SetupServices setupServicesFrom(QuilloUserPresetStore& presets, QuilloCabinetIrManager& cabinets,
                                QuilloInputCalibration& calibration, std::shared_ptr<QuilloEngineBridge> bridge,
                                QObject* context);

}  // namespace quillo::app

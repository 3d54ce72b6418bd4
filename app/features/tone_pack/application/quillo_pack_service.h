#pragma once
// The logic between a pack file and the guitarist's data: export presets with
// the library files they use; plan an import (which files are new, owned or
// missing, each preset's unique name and its level on this device); apply the
// plan; undo it. Stateless: every call gets its ports. The calls that reach
// the library or the store block; run them on a worker.
#include "features/presets/user_preset.h"
#include "features/tone_pack/application/quillo_pack_archive.h"
#include "features/tone_pack/application/quillo_pack_ports.h"
#include "features/tone_pack/infrastructure/quillo_pack_codec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quillo::app {

// The level lookup: a factory preset's level on this device, or nothing.
using QuilloLevelOf = std::function<std::optional<double>(const QString& presetId)>;

struct QuilloFactoryLevels {
    std::map<QString, double> levelById;
    double maxLevelDb = 0.0;

    // This device's factory presets, then its built-in banks (a later id wins).
    static QuilloFactoryLevels current();
    std::optional<double> of(const QString& presetId) const;
    QuilloLevelOf lookup() const;
};

enum class QuilloLevelRule { samePlatform, calibrated, capped, unchanged };

struct QuilloLevelDecision {
    double levelDb = 0.0;
    QuilloLevelRule rule = QuilloLevelRule::samePlatform;
    double deltaDb = 0.0;
    QString describe() const;
};

struct QuilloPackImportItem {
    QString name;
    QuilloPresetValues values{QString()};
    std::optional<QString> cabinetIrId;
    QuilloLevelDecision decision;
    QStringList notes;
};

struct QuilloPackImportPlan {
    QuilloPackContent content;
    QuilloPackPlatform platform = quilloPackOwnPlatform;
    std::vector<QuilloPackImportItem> items;
    std::vector<QuilloPackResource> newResources;
    std::vector<QuilloPackResource> ownedResources;
    std::vector<QuilloPackResource> missingResources;
};

struct QuilloPackExportResult {
    QByteArray bytes;
    std::vector<QuilloPackResource> referenceOnly;
};

// Throws QuilloPackException ("Escolha pelo menos um preset.", a changed library file).
QuilloPackExportResult quilloExportPack(const QString& creatorName, const QuilloLevelOf& levelOf,
                                        QuilloPackAppLibrary& library, const QString& packId,
                                        const std::vector<QuilloUserPreset>& presets,
                                        const std::map<QString, QuilloPackRights>& rights, const QString& title);

// Throws QuilloPackException for a damaged preset.
QuilloPackImportPlan quilloPlanImport(const QuilloPackContent& content, const QStringList& existingNames,
                                      const QuilloLevelOf& levelOf, QuilloPackAppLibrary& library, double maxLevelDb);

QuilloLevelDecision quilloImportLevel(const QuilloPackCalibration& calibration, const QuilloLevelOf& levelOf,
                                      double levelDb, double maxLevelDb);

// "Importar com o volume original": every item back to the level the pack
// carried (after the safety clamp).
void quilloUseOriginalVolume(QuilloPackImportPlan& plan);

// Called whenever the record changed, before the change reaches the library
// or the store, and again after it: the caller saves it, so an interruption at
// any point leaves a record that undo can use.
using QuilloImportCheckpoint = std::function<void(const QuilloPackImportRecord&)>;

// Applies the plan into `record` (packId, title and importedAt set by the
// caller; presetIds and newResources filled here). `workDir` is a fresh
// scratch folder the caller deletes. A file the library refuses makes its
// presets fall back, with a note; a store failure stops the apply and is
// rethrown, `record` then listing exactly what was created.
void quilloApplyImport(QuilloPackAppLibrary& library, QuilloPackImportPlan& plan, QuilloPackAppPresets& presets,
                       const QString& workDir, QuilloPackImportRecord& record,
                       const QuilloImportCheckpoint& checkpoint = {});

// Deletes the import's presets, then removes each file it added that nothing
// uses any more (user presets, song boards, the saved cabinet choice).
// Ids already gone are skipped. Stops at the first failing operation.
void quilloUndoImport(QuilloPackAppLibrary& library, QuilloPackAppPresets& presets,
                      const QuilloPackImportRecord& record);

// The whole import with its record: leftover scratch folders deleted, the
// record remembered (with the pack copy) before the first file enters the
// library, saved after every step, dropped when it lists nothing.
QuilloPackImportRecord quilloImportWithRecord(QuilloPackArchive& archive, QuilloPackAppLibrary& library,
                                              QuilloPackImportPlan& plan, QuilloPackAppPresets& presets,
                                              const QByteArray& packBytes,
                                              const QuilloImportCheckpoint& afterSave = {});

// Undoes `record` and drops it from the archive.
void quilloUndoWithRecord(QuilloPackArchive& archive, QuilloPackAppLibrary& library, QuilloPackAppPresets& presets,
                          const QuilloPackImportRecord& record);

// The digests of the amp, the values' cabinet and the preset's cabinet, in that order, no repeats.
std::vector<QString> quilloPresetResourceShas(const QuilloUserPreset& preset);
QString quilloUniqueImportName(const QString& name, const QStringList& takenNames);
double quilloMaxLevel(const std::vector<QuilloPresetValues>& values);
// The ten level fields of an imported preset: non-finite values replaced, the rest clamped.
void quilloClampSafety(QuilloPresetValues& values);

}  // namespace quillo::app

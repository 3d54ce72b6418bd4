/*
 * Implements the pack workflow on top of the two ports. Export gathers each preset's library files
 * into a QuilloPackContent and encodes it. Planning sorts the pack's resources into owned, new and
 * missing, repairs each preset's references and level, and picks unique names. Apply imports the
 * new files and saves the presets, keeping a QuilloPackImportRecord current through the
 * checkpoint; undo reverses that record. The record wrappers persist it in the archive before any
 * change and drop it when it lists nothing.
 */
#include "features/tone_pack/application/quillo_pack_service.h"

#include "features/presets/factory_presets.h"
#include "features/presets/preset_stores.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_pack/domain/quillo_pack_errors.h"
#include "features/tone_pack/domain/quillo_pack_rules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillo::app {

namespace {

const QString kDefaultCabinet = QString::fromLatin1(QuilloCabinetIrManager::kDefaultId);

// Keeps first-seen order; an empty optional adds nothing.
void addUnique(std::vector<QString>& list, const std::optional<QString>& digest)
{
    if (digest && std::find(list.begin(), list.end(), *digest) == list.end()) list.push_back(*digest);
}

// Pack errors supply their own message; any other exception falls back to what(), read as UTF-8.
QString messageOf(const std::exception& error)
{
    if (auto pack = dynamic_cast<const QuilloPackMessageError*>(&error)) return pack->message();
    return QString::fromStdString(error.what());
}

// Falls back to the generic label when there is no digest or the manifest has no resource for it.
QString resourceName(const QuilloPackManifest& manifest, const std::optional<QString>& digest, const QString& fallback)
{
    const QuilloPackResource* resource = digest ? manifest.resource(*digest) : nullptr;
    return resource ? resource->displayName : fallback;
}

// Non-finite input gets the replacement, which is not itself clamped; finite input is clamped to
// the range.
void clampField(double& value, double low, double high, double replacement)
{
    value = std::isfinite(value) ? std::clamp(value, low, high) : replacement;
}

}  // namespace

// --- Factory levels ---------------------------------------------------------

QuilloFactoryLevels QuilloFactoryLevels::current()
{
    // Factory presets come first and bank presets after, so when an id repeats the map keeps the
    // bank's level.
    std::vector<QuilloPresetValues> all = originalFactoryPresetsCopy();
    for (auto& bank : factoryBankContentsForPlatform())
        for (auto& preset : bank.presets) all.push_back(std::move(preset));
    QuilloFactoryLevels levels;
    for (const auto& preset : all) levels.levelById[preset.id()] = preset.presetLevelMatchingDb;
    levels.maxLevelDb = quilloMaxLevel(all);
    return levels;
}

std::optional<double> QuilloFactoryLevels::of(const QString& presetId) const
{
    auto it = levelById.find(presetId);
    if (it == levelById.end()) return std::nullopt;
    return it->second;
}

QuilloLevelOf QuilloFactoryLevels::lookup() const
{
    // Captures a copy of the levels, so the returned function stays valid after this object is
    // gone.
    return [levels = *this](const QString& id) { return levels.of(id); };
}

double quilloMaxLevel(const std::vector<QuilloPresetValues>& values)
{
    // An empty list gives negative infinity, so every level would count as above the maximum in
    // the capped branch.
    double max = -std::numeric_limits<double>::infinity();
    for (const auto& v : values) max = std::max(max, v.presetLevelMatchingDb);
    return max;
}

// --- Level rule -------------------------------------------------------------

QuilloLevelDecision quilloImportLevel(const QuilloPackCalibration& calibration, const QuilloLevelOf& levelOf,
                                      double levelDb, double maxLevelDb)
{
    // A pack made on this platform keeps its level, with no delta.
    if (calibration.platform == quilloPackOwnPlatform) return {levelDb, QuilloLevelRule::samePlatform, 0.0};
    const std::optional<double> base = calibration.baseFactoryLevelDb;
    const std::optional<double> local =
        calibration.basePresetId ? levelOf(*calibration.basePresetId) : std::optional<double>();
    // Without both the pack's factory level and this device's level for the same base preset, the
    // level is only capped. For example, level 10 with maximum 6 gives 6 and delta -4, while level
    // 4 stays 4 as unchanged.
    if (!base || !local) {
        if (levelDb > maxLevelDb) return {maxLevelDb, QuilloLevelRule::capped, maxLevelDb - levelDb};
        return {levelDb, QuilloLevelRule::unchanged, 0.0};
    }
    // Otherwise the level shifts by the gap between the two factory levels. For example, base -6,
    // local -3 and level 2 give 5, with delta +3.
    return {levelDb + (*local - *base), QuilloLevelRule::calibrated, *local - *base};
}

QString QuilloLevelDecision::describe() const
{
    QString d = QStringLiteral("0");
    // Deltas smaller than 0.05 dB print as 0. Others get one decimal and a plus sign when
    // positive, so 3 prints as +3.0 and -4 as -4.0.
    if (deltaDb != 0.0 && std::abs(deltaDb) >= 0.05)
        d = (deltaDb > 0 ? QStringLiteral("+") : QString()) + QString::number(deltaDb, 'f', 1);
    switch (rule) {
    case QuilloLevelRule::samePlatform: return QStringLiteral("Volume igual ao do criador.");
    case QuilloLevelRule::calibrated:
        return QStringLiteral("Volume ajustado para Linux (%1 dB, igual à calibração de fábrica).").arg(d);
    case QuilloLevelRule::capped:
        return QStringLiteral("Volume limitado ao máximo de fábrica (%1 dB). Confira o volume.").arg(d);
    case QuilloLevelRule::unchanged: return QStringLiteral("Volume do criador. Confira o volume antes de tocar.");
    }
    return QString();
}

// --- Small rules ------------------------------------------------------------

std::vector<QString> quilloPresetResourceShas(const QuilloUserPreset& preset)
{
    std::vector<QString> digests;
    addUnique(digests, quilloPackShaOf(preset.values.namUserId));
    addUnique(digests, quilloPackShaOf(preset.values.cabinetIrId));
    addUnique(digests, quilloPackShaOf(preset.cabinetIrId));
    return digests;
}

QString quilloUniqueImportName(const QString& name, const QStringList& takenNames)
{
    QSet<QString> taken;
    // Taken names are trimmed and upper-cased, so matching ignores case. For example, Clean with
    // CLEAN taken becomes Clean (importado), then Clean (importado 2) if that is taken too.
    for (const QString& t : takenNames) taken.insert(t.trimmed().toUpper());
    if (!taken.contains(name.toUpper())) return name;
    for (int n = 1; n <= 999; ++n) {
        const QString candidate =
            n == 1 ? name + QStringLiteral(" (importado)") : name + QStringLiteral(" (importado %1)").arg(n);
        if (!taken.contains(candidate.toUpper())) return candidate;
    }
    // Once all 999 suffixes are taken, the current time in milliseconds keeps the name distinct.
    return name + QStringLiteral(" (%1)").arg(QDateTime::currentMSecsSinceEpoch());
}

void quilloClampSafety(QuilloPresetValues& v)
{
    // Each replacement lies inside its range, so every field listed here ends finite and in range.
    clampField(v.presetLevelMatchingDb, -40, 36, 0);
    clampField(v.inputGainDb, -24, 24, 0);
    clampField(v.compressorMakeupGainDb, -12, 24, 0);
    clampField(v.ampOutputLevel, 0, 1, 0.8);
    clampField(v.overdriveOutputLevel, 0, 1, 0.5);
    clampField(v.delayLevelDb, -24, 12, 0);
    clampField(v.chorusLevelDb, -24, 12, 0);
    clampField(v.reverbLevelDb, -24, 12, 0);
}

// --- Export -----------------------------------------------------------------

QuilloPackExportResult quilloExportPack(const QString& creatorName, const QuilloLevelOf& levelOf,
                                        QuilloPackAppLibrary& library, const QString& packId,
                                        const std::vector<QuilloUserPreset>& presets,
                                        const std::map<QString, QuilloPackRights>& rights, const QString& title)
{
    if (presets.empty()) throw QuilloPackException(QStringLiteral("Escolha pelo menos um preset."));

    QuilloPackContent content;
    std::vector<QuilloPackResource> resources;
    // Resources are deduplicated across all presets, so a file shared by several presets is
    // described and packed once.
    auto known = [&](const QString& digest) {
        return std::any_of(resources.begin(), resources.end(), [&](const auto& r) { return r.sha256 == digest; });
    };
    for (const QuilloUserPreset& preset : presets) {
        // For a file the library cannot find, the amp digest decides the guessed type: NAM if it
        // matches the amp, otherwise IR.
        const std::optional<QString> amp = quilloPackShaOf(preset.values.namUserId);
        for (const QString& digest : quilloPresetResourceShas(preset)) {
            if (known(digest)) continue;
            QuilloPackResource resource;
            resource.sha256 = digest;
            auto r = rights.find(digest);
            // A digest with no rights entry gets default-constructed rights.
            resource.rights = r == rights.end() ? QuilloPackRights{} : r->second;
            const std::optional<QuilloPackLibraryFile> file = library.find(digest);
            if (!file) {
                resource.type = amp == digest ? QuilloPackResourceType::nam : QuilloPackResourceType::ir;
                resource.displayName = QStringLiteral("ARQUIVO NÃO ENCONTRADO");
            } else {
                resource.type = file->type;
                resource.displayName = file->displayName;
                // Only a file whose license allows shipping is embedded. The rest stay in the
                // manifest as references and come back in referenceOnly.
                resource.included = quilloPackLicenseMayShip(resource.rights.license);
                if (resource.included) {
                    QFile stored(file->path);
                    if (!stored.open(QIODevice::ReadOnly))
                        throw std::runtime_error("Não foi possível ler " + file->path.toStdString() + ": " +
                                                 stored.errorString().toStdString());
                    QByteArray bytes = stored.readAll();
                    // The stored bytes are hashed again, so a copy changed since import is refused
                    // instead of shipped under the wrong digest.
                    if (quilloPackSha256(bytes) != digest)
                        throw QuilloPackException(
                            QStringLiteral("O arquivo \"%1\" da Biblioteca foi alterado. Confira a Biblioteca.")
                                .arg(file->displayName));
                    resource.bytes = bytes.size();
                    content.files[digest] = std::move(bytes);
                }
            }
            resources.push_back(std::move(resource));
        }
    }

    QuilloPackManifest& manifest = content.manifest;
    int number = 0;
    for (const QuilloUserPreset& preset : presets) {
        // Preset files are numbered from 1 in the order given, so the first is presets/p1.json.
        // The JSON keeps the raw name; the manifest entry gets the cleaned one.
        const QString file = QStringLiteral("presets/p%1.json").arg(++number);
        QuilloPackJson json = QuilloPackJson::object();
        json["id"] = preset.id.toStdString();
        json["name"] = preset.name.toStdString();
        json["values"] = preset.values.toJson();
        json["cabinetIrId"] = preset.cabinetIrId ? QuilloPackJson(preset.cabinetIrId->toStdString()) : QuilloPackJson();
        content.presets[file] = std::move(json);

        QuilloPackPresetEntry entry;
        entry.file = file;
        entry.name = QuilloPackRules::cleanName(preset.name);
        entry.resources = quilloPresetResourceShas(preset);
        // Calibration records this platform, the base preset id and its factory level here.
        // quilloImportLevel on another device compares that level with its own for the same id.
        entry.calibration = {quilloPackOwnPlatform, preset.values.id(), levelOf(preset.values.id())};
        manifest.presets.push_back(std::move(entry));
    }
    manifest.version = QStringLiteral("2.4.0");
    manifest.createdAt = std::chrono::time_point_cast<std::chrono::microseconds>(toneSystemNow());
    manifest.displayName = QuilloPackRules::cleanName(creatorName, QString());
    manifest.description = QString();
    manifest.kind = presets.size() == 1 ? QStringLiteral("preset") : QStringLiteral("collection");
    manifest.packId = packId;
    manifest.platform = quilloPackOwnPlatform;
    manifest.resources = resources;
    manifest.title = QuilloPackRules::cleanName(title);
    manifest.formatVersion = 1;

    // Credits list only embedded files with a non-empty credit, one line each.
    QStringList credits;
    for (const auto& resource : resources)
        if (resource.included && !resource.rights.credit.isEmpty())
            credits.push_back(resource.displayName + QStringLiteral(": ") + resource.rights.credit);
    if (!credits.isEmpty())
        content.licenseText = QStringLiteral("Créditos dos arquivos deste pacote:\n") + credits.join(u'\n') + u'\n';

    QuilloPackExportResult result;
    result.bytes = quilloPackEncode(content);
    for (const auto& resource : resources)
        if (!resource.included) result.referenceOnly.push_back(resource);
    return result;
}

// --- Plan -------------------------------------------------------------------

QuilloPackImportPlan quilloPlanImport(const QuilloPackContent& content, const QStringList& existingNames,
                                      const QuilloLevelOf& levelOf, QuilloPackAppLibrary& library, double maxLevelDb)
{
    QuilloPackImportPlan plan;
    // The plan keeps its own copy of the content, so apply can later read the embedded bytes from
    // it.
    plan.content = content;
    const QuilloPackManifest& manifest = content.manifest;
    QSet<QString> available;
    for (const auto& resource : manifest.resources) {
        // A resource the library already holds whole is owned, even when the pack embeds it.
        // Otherwise an embedded resource is new and a reference-only one is missing. Owned and new
        // digests together form the available set.
        if (library.find(resource.sha256)) {
            plan.ownedResources.push_back(resource);
            available.insert(resource.sha256);
        } else if (resource.included) {
            plan.newResources.push_back(resource);
        } else {
            plan.missingResources.push_back(resource);
        }
    }
    for (const auto& resource : plan.newResources) available.insert(resource.sha256);

    QStringList taken = existingNames;
    for (const QuilloPackPresetEntry& entry : manifest.presets) {
        std::optional<QuilloUserPreset> preset;
        // A missing preset file and any parse exception both end as the same damaged-preset error,
        // which stops the whole plan.
        try {
            auto json = content.presets.find(entry.file);
            if (json != content.presets.end()) preset = QuilloUserPreset::fromJson(json->second);
        } catch (const std::exception&) {
        }
        if (!preset)
            throw QuilloPackException(QStringLiteral("O preset \"%1\" está danificado.").arg(entry.name));

        QuilloPackImportItem item;
        item.values = preset->values.copy();
        QuilloPresetValues& values = item.values;
        // Clamping comes before any rule reads the level, so a non-finite level is already
        // replaced by 0 here.
        quilloClampSafety(values);

        if (values.namUserId) {
            const std::optional<QString> digest = quilloPackShaOf(values.namUserId);
            // A non-library amp id, or an amp neither owned nor shipped, is cleared with a note.
            if (!digest || !available.contains(*digest)) {
                item.notes.push_back(QStringLiteral("Amp \"%1\" não veio no pacote: vai tocar o amp de reserva do preset.")
                                         .arg(resourceName(manifest, digest, QStringLiteral("NAM"))));
                values.namUserId.reset();
            }
        }
        auto correctCabinet = [&](const std::optional<QString>& id) -> std::optional<QString> {
            if (!id) return std::nullopt;
            const std::optional<QString> digest = quilloPackShaOf(id);
            // A non-library cabinet id is mapped through quilloCabinetIrFind to the id it resolves
            // to, with no note.
            if (!digest) return QString::fromLatin1(quilloCabinetIrFind(*id).id);
            if (available.contains(*digest)) return id;
            item.notes.push_back(QStringLiteral("Gabinete \"%1\" não veio no pacote: vai tocar o gabinete padrão.")
                                     .arg(resourceName(manifest, digest, QStringLiteral("IR"))));
            return kDefaultCabinet;
        };
        values.cabinetIrId = correctCabinet(values.cabinetIrId);
        const std::optional<QString> own = correctCabinet(preset->cabinetIrId);
        // The preset's own cabinet wins; when it has none, the corrected cabinet from the values
        // is used.
        item.cabinetIrId = own ? own : values.cabinetIrId;

        item.decision = quilloImportLevel(entry.calibration, levelOf, values.presetLevelMatchingDb, maxLevelDb);
        // Clamped to the same range as the safety clamp, so a calibration shift cannot push the
        // level out of it.
        values.presetLevelMatchingDb = std::clamp(item.decision.levelDb, -40.0, 36.0);

        item.name = quilloUniqueImportName(entry.name, taken);
        // Each chosen name joins the taken list, so two presets with one name in the same pack
        // still differ.
        taken.push_back(item.name);
        plan.items.push_back(std::move(item));
    }
    return plan;
}

void quilloUseOriginalVolume(QuilloPackImportPlan& plan)
{
    // Subtracting the recorded delta undoes the calibration or cap: level 5 with delta +3 returns
    // to 2. The result is clamped again, so a level clipped at planning may not come back exactly.
    for (QuilloPackImportItem& item : plan.items)
        item.values.presetLevelMatchingDb =
            std::clamp(item.values.presetLevelMatchingDb - item.decision.deltaDb, -40.0, 36.0);
}

// --- Apply and undo ---------------------------------------------------------

void quilloApplyImport(QuilloPackAppLibrary& library, QuilloPackImportPlan& plan, QuilloPackAppPresets& presets,
                       const QString& workDir, QuilloPackImportRecord& record, const QuilloImportCheckpoint& checkpoint)
{
    auto save = [&] {
        if (checkpoint) checkpoint(record);
    };
    if (!QDir().mkpath(workDir)) throw std::runtime_error("Não foi possível criar " + workDir.toStdString());

    std::map<QString, QString> failures;
    for (const QuilloPackResource& resource : plan.newResources) {
        const QString& digest = resource.sha256;
        // Listed before the file enters the library: an interruption leaves it undoable.
        record.newResources.push_back(digest);
        save();
        // Each scratch file is named after its digest and its type's extension.
        const QString path = QDir(workDir).filePath(digest + u'.' + quilloPackResourceExtension(resource.type));
        try {
            auto bytes = plan.content.files.find(digest);
            if (bytes == plan.content.files.end())
                throw QuilloPackException(QStringLiteral("arquivo não veio no pacote"));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes->second) != bytes->second.size())
                throw std::runtime_error(file.errorString().toStdString());
            file.close();
            // An import that lands on another id counts as a failure, so the digest is taken back
            // out of the record.
            if (library.importFile(path) != digest)
                failures[digest] = QStringLiteral("arquivo diferente do esperado");
            else
                save();
        } catch (const std::exception& error) {
            failures[digest] = messageOf(error);
        }
        // The scratch copy is deleted whether or not the import worked. A failed digest is removed
        // from the record and saved, so undo will not try to remove it.
        QFile::remove(path);
        if (failures.count(digest)) {
            record.newResources.removeAll(digest);
            save();
        }
    }

    for (QuilloPackImportItem& item : plan.items) {
        QuilloPresetValues& values = item.values;
        // Maps a reference to its failure reason; non-library ids never match.
        auto failed = [&](const std::optional<QString>& id) -> const QString* {
            const std::optional<QString> digest = quilloPackShaOf(id);
            auto it = digest ? failures.find(*digest) : failures.end();
            return it == failures.end() ? nullptr : &it->second;
        };
        if (const QString* reason = failed(values.namUserId)) {
            values.namUserId.reset();
            item.notes.push_back(
                QStringLiteral("O amp do pacote não passou no teste deste aparelho (%1): vai tocar o amp de reserva.")
                    .arg(*reason));
        }
        if (const QString* reason = failed(values.cabinetIrId)) {
            values.cabinetIrId = kDefaultCabinet;
            item.notes.push_back(
                QStringLiteral("O gabinete do pacote não pôde ser usado (%1): vai tocar o gabinete padrão.")
                    .arg(*reason));
        }
        // When the item's own cabinet failed, it falls back to the already corrected values
        // cabinet.
        if (failed(item.cabinetIrId)) item.cabinetIrId = values.cabinetIrId;

        // The id is recorded and saved before the store is touched, so an interruption during save
        // still leaves an id that undo can look for.
        const QString id = newQuilloPresetId();
        record.presetIds.push_back(id);
        save();
        try {
            presets.save(item.name, values, item.cabinetIrId, id);
            save();
        } catch (const std::exception&) {
            // After a failed save the store is reloaded to check whether the preset was written
            // anyway. The id is dropped only when the reload shows it absent, and the original
            // error is always rethrown, ending the apply.
            bool saved = false;
            try {
                const auto all = presets.loadAll();
                saved = std::any_of(all.begin(), all.end(), [&](const auto& p) { return p.id == id; });
            } catch (const std::exception&) {
                saved = true;  // unknown: keep the id listed, undo skips it when it is not there
            }
            if (!saved) {
                record.presetIds.removeAll(id);
                save();
            }
            throw;
        }
    }
}

void quilloUndoImport(QuilloPackAppLibrary& library, QuilloPackAppPresets& presets,
                      const QuilloPackImportRecord& record)
{
    // Read first: a list that cannot be read stops the undo before anything changes.
    std::vector<QString> inUse = presets.digestsInUseElsewhere();
    // Only presets still in the store are removed, so ids already deleted are skipped.
    const QSet<QString> ids(record.presetIds.begin(), record.presetIds.end());
    for (const QuilloUserPreset& preset : presets.loadAll())
        if (ids.contains(preset.id)) presets.remove(preset.id);
    // The reload after removal adds the digests of every remaining preset, so an added file now
    // used by another preset stays.
    for (const QuilloUserPreset& preset : presets.loadAll())
        for (const QString& digest : quilloPresetResourceShas(preset)) addUnique(inUse, digest);
    for (const QString& digest : record.newResources) {
        // A digest still in use is kept. One the library no longer holds is skipped instead of
        // being passed to remove.
        if (std::find(inUse.begin(), inUse.end(), digest) != inUse.end()) continue;
        if (library.contains(digest)) library.remove(digest);
    }
}

QuilloPackImportRecord quilloImportWithRecord(QuilloPackArchive& archive, QuilloPackAppLibrary& library,
                                              QuilloPackImportPlan& plan, QuilloPackAppPresets& presets,
                                              const QByteArray& packBytes, const QuilloImportCheckpoint& afterSave)
{
    // Scratch folders left by earlier runs go first. The record is then remembered with the pack
    // bytes before apply starts, so an interrupted import can still be undone.
    archive.removeLeftoverWorkDirs();
    QuilloPackImportRecord record;
    record.packId = plan.content.manifest.packId;
    record.title = plan.content.manifest.title;
    record.importedAt = std::chrono::time_point_cast<std::chrono::microseconds>(toneSystemNow());
    archive.remember(record, packBytes);
    const QString workDir = archive.workDir();
    // Each checkpoint writes the record to the archive first, then notifies the caller.
    auto checkpoint = [&](const QuilloPackImportRecord& current) {
        archive.update(current);
        if (afterSave) afterSave(current);
    };
    try {
        quilloApplyImport(library, plan, presets, workDir, record, checkpoint);
    } catch (const std::exception&) {
        // On failure the scratch folder is deleted and a record listing nothing is forgotten
        // before rethrowing. A partial record stays in the archive for undo.
        QDir(workDir).removeRecursively();
        if (record.isEmpty()) archive.forget(record);
        throw;
    }
    QDir(workDir).removeRecursively();
    if (record.isEmpty()) archive.forget(record);
    return record;
}

void quilloUndoWithRecord(QuilloPackArchive& archive, QuilloPackAppLibrary& library, QuilloPackAppPresets& presets,
                          const QuilloPackImportRecord& record)
{
    // The archive entry is dropped only after undo returns, so a throwing undo leaves it for
    // another attempt.
    quilloUndoImport(library, presets, record);
    archive.forget(record);
}

}  // namespace quillo::app

/*
 * Maps cabinet ids, older ones included, onto a fixed catalogue of fifteen impulse responses,
 * copies the chosen entry's file from the asset bundle into a target folder, and hands that path
 * to the engine bridge. Tone-library ids bypass the catalogue and go through the injected Library
 * functions. selectIr is the main path: resolve the id, get a file, load it, record currentId,
 * then optionally persist. currentId is static, so every manager instance shares it. pathForId,
 * isSelectedIrFileReady and the display-name methods follow the same split between library and
 * catalogue ids.
 */
#include "features/rig/cabinet_ir_manager.h"

#include "engine_bridge/engine_bridge.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "shared/app_folders.h"
#include "shared/asset_bundle.h"
#include "shared/atomic_file.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>
#include <utility>

namespace quillo::app {
namespace {

// One rename: an id that may still sit in stored preferences, and the catalogue id that replaces
// it.
struct LegacyId {
    const char* older;
    const char* current;
};

// Several older ids may share one target, and two of them land on the default cabinet; every
// target must exist in kQuilloCabinetIrs or the lookup ends at the default entry anyway.
constexpr LegacyId kLegacyIds[] = {
    {"quillo_mesa_4x12_v30_u5", "quillo_mesa_bal"},
    {"quillo_rev_rv30_celestion_v30_mesa_rect", "quillo_mesa_tight"},
    {"quillo_marshall_jcm800_4x12_g12t75", "quillo_gb_57_a"},
    {"quillo_marshall_71_fullstack", "quillo_gb_57_b"},
    {"quillo_creamback_g12m65", "quillo_gb_57_c"},
    {"quillo_64_ac30_2x12_blue", "default_cabinet"},
    {"quillo_fender_blue_4x10", "default_cabinet"},
    {"emerald_01_nacho_guacamole", "quillo_gb_57_a"},
    {"emerald_02_pickle_punisher", "quillo_gb_57_b"},
    {"emerald_03_wasabi_warrior", "quillo_gb_57_c"},
    {"emerald_04_pesto_paladin", "quillo_gb_606"},
    {"emerald_05_don_spinacio", "quillo_gb_57_low"},
    {"emerald_06_kill_dill", "quillo_gb_606_low"},
};

}  // namespace

// Entry 0 must stay the default cabinet, because quilloCabinetIrFind falls back to index 0; each
// id must also name a ".wav" in the asset bundle.
const std::array<QuilloCabinetIr, 15> kQuilloCabinetIrs{{
    {"default_cabinet", "QUILLO DEFAULT", "QUILLO"},
    {"quillo_gb_57_a", "QUILLO GB 57 A", "GREENBACK"},
    {"quillo_gb_57_b", "QUILLO GB 57 B", "GREENBACK"},
    {"quillo_gb_57_c", "QUILLO GB 57 C", "GREENBACK"},
    {"quillo_gb_606", "QUILLO GB 606", "GREENBACK"},
    {"quillo_gb_57_low", "QUILLO GB 57 LO", "GREENBACK"},
    {"quillo_gb_606_low", "QUILLO GB 606 L", "GREENBACK"},
    {"quillo_v30_57_a", "QUILLO V30 57 A", "V30"},
    {"quillo_v30_57_b", "QUILLO V30 57 B", "V30"},
    {"quillo_v30_57_c", "QUILLO V30 57 C", "V30"},
    {"quillo_v30_dyn", "QUILLO V30 DYN", "V30"},
    {"quillo_v30_mix", "QUILLO V30 MIX", "V30"},
    {"quillo_mesa_bal", "QUILLO MESA BAL", "MESA 2X12"},
    {"quillo_mesa_deep", "QUILLO MESA LOW", "MESA 2X12"},
    {"quillo_mesa_tight", "QUILLO MESA TGT", "MESA 2X12"},
}};

QString QuilloCabinetIr::fileName() const { return QString::fromLatin1(id) + QStringLiteral(".wav"); }
QString QuilloCabinetIr::assetPath() const { return QStringLiteral("assets/cabinet_irs/") + fileName(); }

const QuilloCabinetIr& quilloCabinetIrFind(const QString& id)
{
    QString resolved = id;
    // Single pass with no chaining: a renamed id is not looked up again as an older id, and if an
    // older id were listed twice the last pair would win.
    for (const auto& legacy : kLegacyIds) {
        if (id == QLatin1String(legacy.older)) resolved = QString::fromLatin1(legacy.current);
    }
    for (const auto& entry : kQuilloCabinetIrs) {
        if (resolved == QLatin1String(entry.id)) return entry;
    }
    // Unknown ids, empty text and library ids all end here, so extracting an unknown id writes the
    // default cabinet's file.
    return kQuilloCabinetIrs[0];
}

// Empty until the first successful load in this run.
std::optional<QString> QuilloCabinetIrManager::currentId;

QuilloCabinetIrManager::Library QuilloCabinetIrManager::toneLibrary()
{
    // The path and name lookups are unwrapped through result(); the cached name is passed through
    // as is.
    return {[](const QString& id) { return ToneLibraryIrSource::pathFor(id).result(); },
            [](const QString& id) { return ToneLibraryIrSource::nameFor(id).result(); },
            [](const QString& id) { return ToneLibraryIrSource::cachedName(id); }};
}

QuilloCabinetIrManager::QuilloCabinetIrManager(PreferencesStore& preferences, const AssetBundle& assets,
                                               Library library, QString targetFolder)
    : m_preferences(preferences),
      m_assets(assets),
      m_library(std::move(library)),
      m_targetFolder(targetFolder.isEmpty() ? QDir(AppFolders::applicationSupport()).filePath(QStringLiteral("cabinet_irs"))
                                            : std::move(targetFolder))
{
}

QString QuilloCabinetIrManager::selectedId() const
{
    // Unset means the default cabinet, not an empty id.
    return m_preferences.getString(QString::fromLatin1(kSelectedKey)).value_or(QString::fromLatin1(kDefaultId));
}

// Also true when the folder already exists.
bool QuilloCabinetIrManager::ensureTargetFolder() const { return QDir().mkpath(m_targetFolder); }

std::optional<QString> QuilloCabinetIrManager::extractAsset(const QString& id)
{
    const QuilloCabinetIr& entry = quilloCabinetIrFind(id);
    if (!ensureTargetFolder()) return std::nullopt;
    const auto bytes = m_assets.load(entry.assetPath());
    if (!bytes) return std::nullopt;
    // The file name comes from the resolved entry, so an older id writes the current id's file.
    const QString target = QDir(m_targetFolder).filePath(entry.fileName());
    // Whole or not at all: a full disk never leaves a cut file for the engine.
    if (!writeFileAtomically(target, *bytes, false)) return std::nullopt;
    return target;
}

bool QuilloCabinetIrManager::selectIr(QuilloEngineBridge& bridge, const QString& id, bool persist)
{
    if (ToneLibraryIrSource::isLibraryId(id)) {
        if (const auto path = m_library.pathFor(id)) {
            const bool ok = bridge.loadCabinetIrUtf8(*path);
            // currentId and the stored choice change only after the engine accepted the file, so a
            // failed load leaves both as they were.
            if (ok) currentId = id;
            if (ok && persist) m_preferences.setString(QString::fromLatin1(kSelectedKey), id);
            return ok;
        }
        // The library file is gone: the default cabinet plays, the choice stays for next time.
        if (const auto fallback = extractAsset(QString::fromLatin1(kDefaultId))) {
            if (bridge.loadCabinetIrUtf8(*fallback)) currentId = QString::fromLatin1(kDefaultId);
        }
        return false;
    }
    const auto path = extractAsset(id);
    if (!path) return false;
    const bool ok = bridge.loadCabinetIrUtf8(*path);
    if (ok) {
        // The resolved id is stored, so an older id is saved under its current name and an unknown
        // id is saved as the default cabinet.
        const QString resolved = QString::fromLatin1(quilloCabinetIrFind(id).id);
        currentId = resolved;
        if (persist) m_preferences.setString(QString::fromLatin1(kSelectedKey), resolved);
    }
    return ok;
}

bool QuilloCabinetIrManager::loadPersistedSelection(QuilloEngineBridge& bridge)
{
    // No write, since the id was just read from the store.
    return selectIr(bridge, selectedId(), false);
}

void QuilloCabinetIrManager::extractAll()
{
    QDir folder(m_targetFolder);
    // Removing the whole folder first clears any file no longer in the catalogue.
    if (folder.exists() && !folder.removeRecursively())
        throw std::runtime_error("não foi possível esvaziar " + m_targetFolder.toStdString());
    if (!ensureTargetFolder()) throw std::runtime_error("não foi possível criar " + m_targetFolder.toStdString());
    // Per-entry failures are ignored; a missing asset simply leaves its file absent.
    for (const auto& entry : kQuilloCabinetIrs) extractAsset(QString::fromLatin1(entry.id));
}

std::optional<QString> QuilloCabinetIrManager::pathForId(const QString& id)
{
    if (ToneLibraryIrSource::isLibraryId(id)) return m_library.pathFor(id);
    return extractAsset(id);
}

bool QuilloCabinetIrManager::isSelectedIrFileReady()
{
    const QString id = selectedId();
    // Library ids are checked through the library lookup and never extracted.
    if (ToneLibraryIrSource::isLibraryId(id)) return m_library.pathFor(id).has_value();
    // Creates the folder as a side effect; its result is ignored and only the file test decides.
    ensureTargetFolder();
    // Checks for the file without extracting it, unlike pathForId.
    return QFileInfo::exists(QDir(m_targetFolder).filePath(quilloCabinetIrFind(id).fileName()));
}

QString QuilloCabinetIrManager::displayNameFor(const QString& id) const
{
    if (ToneLibraryIrSource::isLibraryId(id))
        return m_library.cachedName(id).value_or(QString::fromLatin1(kLibraryFallbackName));
    return QString::fromUtf8(quilloCabinetIrFind(id).displayName);
}

QString QuilloCabinetIrManager::displayNameForAsync(const QString& id) const
{
    if (ToneLibraryIrSource::isLibraryId(id))
        return m_library.nameFor(id).value_or(QString::fromLatin1(kLibraryFallbackName));
    return QString::fromUtf8(quilloCabinetIrFind(id).displayName);
}

}  // namespace quillo::app

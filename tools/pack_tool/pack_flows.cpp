/*
 * Runs the tool's pack import, preset export and newest-import undo, turning every outcome into a
 * JSON object: either ok true with lists of preset names, levels and notes, or ok false with a
 * message. Import reads the pack before taking the program's instance lock, so an unreadable pack
 * is refused even while the program runs. Import and undo refuse when that lock cannot be taken,
 * while export takes no lock. Exceptions thrown after the library opens become refusals, and
 * OpenLibrary's destructor closes the port as they unwind.
 */
#include "pack_flows.h"

#include "features/tone_pack/application/quillo_pack_steps.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "shared/app_folders.h"
#include "shared/instance_lock.h"
#include "shared/preferences_store.h"

#include <QStringList>

namespace quillo::tool {

using namespace app;

namespace {

using Json = QuilloPackJson;

// An empty list still yields an empty JSON array, so each of the three keys is always an array.
Json texts(const QStringList& list)
{
    Json out = Json::array();
    for (const QString& text : list) out.push_back(text.toStdString());
    return out;
}

Json success(const QStringList& presets, const QStringList& levels, const QStringList& notes)
{
    return {{"ok", true}, {"presets", texts(presets)}, {"levels", texts(levels)}, {"notes", texts(notes)}};
}

Json refusal(const QString& message) { return {{"ok", false}, {"message", message.toStdString()}}; }

// The port, closed on every path.
struct OpenLibrary {
    std::unique_ptr<QuilloPackAppLibrary> port = quilloPackOpenStep();
    ~OpenLibrary() { quilloPackCloseQuietly(port); }
};

// The program's own per-user lock, held while the tool writes the stores the
// program rewrites whole from memory: nothing when the program is running.
std::unique_ptr<InstanceLock> programLock()
{
    QString error;
    // The error text is dropped; callers only test whether a lock object came back.
    return InstanceLock::acquire(AppFolders::applicationSupport(), &error);
}

const QString kProgramRunning =
    QStringLiteral("O QUILLO Tamiro está aberto: feche-o antes de usar a ferramenta. Nada foi alterado.");

}  // namespace

Json importPack(const QString& path, bool originalVolume)
{
    QuilloPackRead read;
    try {
        read = quilloPackReadStep(path);
    } catch (const QuilloPackNotice& notice) {
        return refusal(notice.text());
    }
    const auto lock = programLock();
    if (!lock) return refusal(kProgramRunning);
    try {
        OpenLibrary library;
        auto presets = quilloPackPresets(PreferencesStore::shared());
        // The plan is built from the pack content against the open library and the stored presets,
        // and the original-volume choice alters that plan before anything is applied.
        QuilloPackImportPlan plan = quilloPackPlanStep(read.content, *library.port, *presets);
        if (originalVolume) quilloUseOriginalVolume(plan);
        quilloPackApplyStep(*library.port, plan, *presets, read.bytes);
        QStringList imported, levelTexts, notes;
        // Each plan item adds one name and one level text at matching positions, but notes from
        // all items are concatenated, so the notes list need not match presets in length.
        for (const auto& item : plan.items) {
            imported.push_back(item.name);
            levelTexts.push_back(item.decision.describe());
            notes += item.notes;
        }
        return success(imported, levelTexts, notes);
    } catch (const std::exception& e) {
        return refusal(quilloPackNoticeFor(e, quillo_pack_texts::importPrefix));
    }
}

Json exportPreset(const QString& name, const QString& out, const std::optional<QString>& license, const QString& credit)
{
    try {
        OpenLibrary library;
        auto presets = quilloPackPresets(PreferencesStore::shared());
        std::optional<QuilloUserPreset> preset;
        // Only the first preset with exactly this name is kept; later presets with the same name
        // are ignored.
        for (const auto& p : presets->loadAll())
            if (!preset && p.name == name) preset = p;
        if (!preset) return refusal(QStringLiteral("Preset \"%1\" não encontrado.").arg(name));
        // The dialog's answer: every listed file under the chosen licence; a credit only for CC BY.
        const QuilloPackLicense chosen = quilloPackLicenseFromCode(license);
        std::map<QString, QuilloPackRights> rights;
        for (const QString& digest : quilloPresetResourceShas(*preset))
            if (library.port->find(digest))
                rights[digest] = {chosen, {}, chosen == QuilloPackLicense::ccBy ? credit : QString(), {}};
        const QuilloPackExportResult result =
            quilloPackExportStep(*library.port, *preset, preset->name, QString(), rights);
        const QString saved = quilloPackSavedText(quilloPackWriteDelivery(out, result.bytes));
        // The single note reports where the pack was saved together with the number of resources
        // the export marked reference-only.
        return success({preset->name}, {}, {quilloPackExportNotice(saved, result.referenceOnly.size())});
    } catch (const std::exception& e) {
        return refusal(quilloPackNoticeFor(e, quillo_pack_texts::exportPrefix));
    }
}

Json undoNewest()
{
    const auto lock = programLock();
    if (!lock) return refusal(kProgramRunning);
    QuilloPackArchive archive(ToneLibraryLocation::defaultRoot());
    // Only the last record is undone, and an empty archive is refused before preferences are
    // touched.
    const auto records = archive.records();
    if (records.empty()) return refusal(QStringLiteral("Nenhum som importado ainda."));
    if (!quilloPackUndoStep(records.back(), PreferencesStore::shared())) return refusal(quillo_pack_texts::undoFailed);
    return success({}, {}, {quillo_pack_texts::undone});
}

}  // namespace quillo::tool

#include "pack_flows.h"

#include "features/tone_library/domain/tone_records.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "features/tone_pack/application/quillo_pack_service.h"
#include "features/tone_pack/domain/quillo_pack_errors.h"
#include "features/tone_pack/infrastructure/quillo_pack_file.h"
#include "shared/atomic_file.h"
#include "shared/preferences_store.h"

#include <QRandomGenerator>

namespace quillo::tool {

using namespace app;

namespace {

using Json = QuilloPackJson;

struct Refusal {
    QString message;
};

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

QString textOf(const std::exception& error)
{
    if (auto pack = dynamic_cast<const QuilloPackMessageError*>(&error)) return pack->message();
    return QString::fromUtf8(error.what());
}

std::unique_ptr<QuilloPackAppLibrary> openLibrary()
{
    try {
        return quilloPackOpenLibrary();
    } catch (const ToneLibraryBusyException&) {
        throw Refusal{QStringLiteral("Feche a Biblioteca de Timbres e tente de novo.")};
    } catch (const std::exception& e) {
        throw Refusal{QStringLiteral("Não foi possível abrir a Biblioteca de Timbres: ") + textOf(e)};
    }
}

// Closes the port on every path.
struct OpenLibrary {
    std::unique_ptr<QuilloPackAppLibrary> port = openLibrary();
    ~OpenLibrary()
    {
        try {
            port->close();
        } catch (const std::exception&) {
        }
    }
};

QString newPackId()
{
    QString id;
    for (int i = 0; i < 16; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    return id;
}

}  // namespace

Json importPack(const QString& path, bool originalVolume)
{
    QByteArray bytes;
    QuilloPackContent content;
    try {
        bytes = quilloPackReadFile(path);
        content = quilloPackDecode(bytes);
    } catch (const QuilloPackException& e) {
        return refusal(e.message());
    } catch (const std::exception& e) {
        return refusal(QStringLiteral("Não foi possível ler o arquivo: ") + textOf(e));
    }
    try {
        OpenLibrary library;
        auto presets = quilloPackPresets(PreferencesStore::shared());
        const QuilloFactoryLevels levels = QuilloFactoryLevels::current();
        QStringList names;
        for (const auto& preset : presets->loadAll()) names.push_back(preset.name);
        QuilloPackImportPlan plan = quilloPlanImport(content, names, levels.lookup(), *library.port, levels.maxLevelDb);
        if (originalVolume) quilloUseOriginalVolume(plan);
        QuilloPackArchive archive(ToneLibraryLocation::defaultRoot());
        quilloImportWithRecord(archive, *library.port, plan, *presets, bytes);
        QStringList imported, levelTexts, notes;
        for (const auto& item : plan.items) {
            imported.push_back(item.name);
            levelTexts.push_back(item.decision.describe());
            notes += item.notes;
        }
        return success(imported, levelTexts, notes);
    } catch (const Refusal& r) {
        return refusal(r.message);
    } catch (const QuilloPackException& e) {
        return refusal(e.message());
    } catch (const std::exception& e) {
        return refusal(QStringLiteral("Não foi possível importar: ") + textOf(e));
    }
}

Json exportPreset(const QString& name, const QString& out, const std::optional<QString>& license, const QString& credit)
{
    try {
        OpenLibrary library;
        auto presets = quilloPackPresets(PreferencesStore::shared());
        std::optional<QuilloUserPreset> preset;
        for (const auto& p : presets->loadAll())
            if (!preset && p.name == name) preset = p;
        if (!preset) return refusal(QStringLiteral("Preset \"%1\" não encontrado.").arg(name));
        // The dialog's answer: every listed file under the chosen licence; a credit only for CC BY.
        const QuilloPackLicense chosen = quilloPackLicenseFromCode(license);
        std::map<QString, QuilloPackRights> rights;
        for (const QString& digest : quilloPresetResourceShas(*preset))
            if (library.port->find(digest))
                rights[digest] = {chosen, {}, chosen == QuilloPackLicense::ccBy ? credit : QString(), {}};
        const QuilloFactoryLevels levels = QuilloFactoryLevels::current();
        const QuilloPackExportResult result =
            quilloExportPack(QString(), levels.lookup(), *library.port, newPackId(), {*preset}, rights, preset->name);
        QString path = out;
        if (!path.toLower().endsWith(QStringLiteral(".quillo"))) path += QStringLiteral(".quillo");
        QString error;
        if (!writeFileAndSync(path, result.bytes, &error)) throw std::runtime_error(error.toStdString());
        QString message = QStringLiteral("Salvo em ") + path;
        if (!result.referenceOnly.empty())
            message += QStringLiteral(" %1 arquivo(s) foram só como referência (sem direito de enviar).")
                           .arg(result.referenceOnly.size());
        return success({preset->name}, {}, {message});
    } catch (const Refusal& r) {
        return refusal(r.message);
    } catch (const QuilloPackException& e) {
        return refusal(e.message());
    } catch (const std::exception& e) {
        return refusal(QStringLiteral("Não foi possível exportar: ") + textOf(e));
    }
}

Json undoNewest()
{
    QuilloPackArchive archive(ToneLibraryLocation::defaultRoot());
    const auto records = archive.records();
    if (records.empty()) return refusal(QStringLiteral("Nenhum som importado ainda."));
    try {
        OpenLibrary library;
        auto presets = quilloPackPresets(PreferencesStore::shared());
        quilloUndoWithRecord(archive, *library.port, *presets, records.back());
        return success({}, {}, {QStringLiteral("Importação desfeita. Nada mudou nos seus presets.")});
    } catch (const Refusal&) {
        return refusal(QStringLiteral("Não foi possível desfazer agora."));
    } catch (const std::exception&) {
        return refusal(QStringLiteral("Não foi possível desfazer agora."));
    }
}

}  // namespace quillo::tool

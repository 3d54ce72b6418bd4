// quillo_pack_tool: a developer tool, not for users.
//   quillo_pack_tool check PACK
// decodes the pack as the import does (size checked first) and prints one JSON
// line: {"ok":true,"title":…,"entries":[{"name","sha256"}…],"presets":[{"file","name"}…],
// "resources":[{"sha256","type","included"}…]} and exits 0, or
// {"ok":false,"message":…} with the notice the import would show and exits 1.
// It writes nothing.
//   quillo_pack_tool import PACK [--original-volume]
//   quillo_pack_tool export NAME OUT [--license CODE] [--credit TEXT]
//   quillo_pack_tool undo
// (with the application only) run the import, export and undo flows, the
// dialogs answered by the arguments, on the folders HOME decides (import and
// undo refused while the program runs: they take its per-user lock); one JSON
// line {"ok":true,"presets":[…],"levels":[…],"notes":[…]}, or ok false with the
// flow's message and exit 1.
#include "features/tone_pack/domain/quillo_pack_rules.h"
#include "features/tone_pack/infrastructure/quillo_pack_codec.h"
#include "features/tone_pack/infrastructure/quillo_pack_file.h"

#ifdef QUILLO_PACK_TOOL_FLOWS
#include "pack_flows.h"
#endif

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

using namespace quillo::app;

QuilloPackJson check(const QString& path)
{
    const QByteArray bytes = quilloPackReadFile(path);
    std::vector<QuilloZipEntry> entries;
    try {
        entries = quilloZipDecode(bytes);
    } catch (const QuilloZipException& e) {
        throw QuilloPackException(e.message());
    }
    QuilloPackJson entryList = QuilloPackJson::array();
    for (const QuilloZipEntry& entry : entries) {
        entryList.push_back({{"name", entry.name.toStdString()}, {"sha256", quilloPackSha256(entry.bytes).toStdString()}});
    }
    const QuilloPackContent content = quilloPackDecodeEntries(std::move(entries));

    QuilloPackJson presets = QuilloPackJson::array();
    for (const QuilloPackPresetEntry& preset : content.manifest.presets) {
        presets.push_back({{"file", preset.file.toStdString()}, {"name", preset.name.toStdString()}});
    }
    QuilloPackJson resources = QuilloPackJson::array();
    for (const QuilloPackResource& resource : content.manifest.resources) {
        resources.push_back({{"sha256", resource.sha256.toStdString()},
                             {"type", quilloPackResourceTypeCode(resource.type).toStdString()},
                             {"included", resource.included}});
    }
    QuilloPackJson out = QuilloPackJson::object();
    out["ok"] = true;
    out["title"] = content.manifest.title.toStdString();
    out["entries"] = std::move(entryList);
    out["presets"] = std::move(presets);
    out["resources"] = std::move(resources);
    return out;
}

QuilloPackJson refusal(const QString& message)
{
    return {{"ok", false}, {"message", message.toStdString()}};
}

}  // namespace

namespace {

constexpr const char* kUsage =
    "usage: quillo_pack_tool check PACK\n"
#ifdef QUILLO_PACK_TOOL_FLOWS
    "       quillo_pack_tool import PACK [--original-volume]\n"
    "       quillo_pack_tool export NAME OUT [--license CODE] [--credit TEXT]\n"
    "       quillo_pack_tool undo\n"
#endif
    ;

QuilloPackJson checkCommand(const QString& path)
{
    try {
        return check(path);
    } catch (const QuilloPackException& e) {
        return refusal(e.message());
    } catch (const std::exception& e) {
        // What the import shows for any other failure.
        return refusal(QStringLiteral("Não foi possível ler o arquivo: ") + QString::fromUtf8(e.what()));
    }
}

// The command's JSON line, or nothing for a usage error.
std::optional<QuilloPackJson> runCommand(const QStringList& args)
{
    const QString command = args.value(0);
    if (command == u"check" && args.size() == 2) return checkCommand(args[1]);
#ifdef QUILLO_PACK_TOOL_FLOWS
    if (command == u"import" && (args.size() == 2 || (args.size() == 3 && args[2] == u"--original-volume")))
        return quillo::tool::importPack(args[1], args.size() == 3);
    if (command == u"undo" && args.size() == 1) return quillo::tool::undoNewest();
    if (command == u"export" && args.size() >= 3) {
        std::optional<QString> license;
        QString credit;
        for (qsizetype i = 3; i < args.size(); i += 2) {
            if (i + 1 >= args.size()) return std::nullopt;
            if (args[i] == u"--license")
                license = args[i + 1];
            else if (args[i] == u"--credit")
                credit = args[i + 1];
            else
                return std::nullopt;
        }
        return quillo::tool::exportPreset(args[1], args[2], license, credit);
    }
#endif
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QUILLO"));
    QCoreApplication::setApplicationName(QStringLiteral("QUILLO Tamiro"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const std::optional<QuilloPackJson> result = runCommand(args);
    if (!result) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::cout << result->dump() << '\n';
    return (*result)["ok"].get<bool>() ? 0 : 1;
}

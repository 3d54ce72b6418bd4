// quillo_pack_tool: a developer tool, not for users.
//   quillo_pack_tool check PACK
// decodes the pack as the import does (size checked first) and prints one JSON
// line: {"ok":true,"title":…,"entries":[{"name","sha256"}…],"presets":[{"file","name"}…],
// "resources":[{"sha256","type","included"}…]} and exits 0, or
// {"ok":false,"message":…} with the notice the import would show and exits 1.
// It writes nothing.
#include "features/tone_pack/domain/quillo_pack_rules.h"
#include "features/tone_pack/infrastructure/quillo_pack_codec.h"
#include "features/tone_pack/infrastructure/quillo_pack_file.h"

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

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "check") != 0) {
        std::fputs("usage: quillo_pack_tool check PACK\n", stderr);
        return 2;
    }
    QuilloPackJson result;
    try {
        result = check(QString::fromLocal8Bit(argv[2]));
    } catch (const QuilloPackException& e) {
        result = refusal(e.message());
    } catch (const std::exception& e) {
        // What the import shows for any other failure.
        result = refusal(QStringLiteral("Não foi possível ler o arquivo: ") + QString::fromUtf8(e.what()));
    }
    std::cout << result.dump() << '\n';
    return result["ok"].get<bool>() ? 0 : 1;
}

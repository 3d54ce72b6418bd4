// quillo_pack_tool check: one JSON line, exit 0 for a pack the import takes,
// exit 1 with the import's notice otherwise.
#include "features/tone_pack/infrastructure/quillo_pack_codec.h"
#include "pack_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quillo::app;
using namespace quillo::test;

namespace {

// One run of the tool: its exit code and its single output line parsed as JSON.
struct ToolRun {
    int exitCode;
    nlohmann::json line;
};

// Runs "check" on one path with the current working folder and parses the whole standard output as
// JSON; parse throws when the output is not JSON.
ToolRun check(const QString& path)
{
    const CommandResult run = runCommand(std::string(QUILLO_PACK_TOOL) + " check " + shellQuoted(path));
    // Exactly one newline: the tool must print a single JSON line and nothing else.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    return {run.exitCode, nlohmann::json::parse(run.output)};
}

}  // namespace

TEST(PackTool, ReportsAGoodPack)
{
    const ToolRun run = check(fixturePath(QStringLiteral("packs/good.quillo")));
    // The line is dumped on failure so the refusal message can be seen.
    ASSERT_EQ(run.exitCode, 0) << run.line.dump();
    EXPECT_EQ(run.line["ok"], true);
    EXPECT_EQ(run.line["title"], "Meu Pacote");
    // Exactly five top-level keys, so no extra field goes unnoticed.
    EXPECT_EQ(run.line.size(), 5u);
    const auto& entries = run.line["entries"];
    // Six entries listed in the order they appear in the archive.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0]["name"], "manifest.json");
    EXPECT_EQ(entries[1]["name"], "presets/p1.json");
    // The same model bytes as in the codec test; resources are named by their lowercase digest.
    const std::string amp = quilloPackSha256(QByteArray("NAM-BYTES ").repeated(50)).toStdString();
    EXPECT_EQ(entries[3]["name"], "resources/" + amp + ".nam");
    EXPECT_EQ(entries[3]["sha256"], amp);
    EXPECT_EQ(run.line["presets"][0], (nlohmann::json{{"file", "presets/p1.json"}, {"name", "Meu Som"}}));
    // Each resource is summarised by digest, type and whether it is included.
    EXPECT_EQ(run.line["resources"][0], (nlohmann::json{{"sha256", amp}, {"type", "nam"}, {"included", true}}));
}

TEST(PackTool, ReportsTheNoticeTheImportWouldShow)
{
    struct Row {
        QString path;
        std::string message;
    };
    // The rows come from both layers, the ZIP reader and the pack checks, and all are reported in
    // the same one-line form.
    const Row rows[] = {
        // Refused on its size before a byte is read.
        {fixturePath(QStringLiteral("hostile/sparse_300mib.zip")), "Arquivo grande demais para um pacote QUILLO."},
        {fixturePath(QStringLiteral("hostile/lying_bomb.zip")), "\"zeros.bin\" é maior do que diz (recusado por segurança)."},
        {fixturePath(QStringLiteral("packs/undeclared_unlisted.quillo")),
         "O pacote tem um arquivo de som não declarado. Por segurança, nada foi importado."},
    };
    for (const Row& row : rows) {
        const ToolRun run = check(row.path);
        EXPECT_EQ(run.exitCode, 1);
        // The whole line is compared, so a refusal holds exactly "ok" and "message".
        EXPECT_EQ(run.line, (nlohmann::json{{"ok", false}, {"message", row.message}}));
    }
    // Read failures, a wrong type in the manifest and a path that cannot be read, share a fixed
    // prefix while the rest of the message varies.
    for (const QString& path : {fixturePath(QStringLiteral("packs/manifest_type_error.quillo")),
                                fixturePath(QStringLiteral("packs/nothing_here.quillo"))}) {
        const ToolRun run = check(path);
        EXPECT_EQ(run.exitCode, 1);
        // rfind with a start of 0 finds a match only at position 0, so this is a prefix test.
        EXPECT_EQ(run.line["message"].get<std::string>().rfind("Não foi possível ler o arquivo: ", 0), 0u) << run.line.dump();
    }
}

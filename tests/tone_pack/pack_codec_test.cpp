// The pack codec: packs made by Python decode; every refusal of a hostile pack
// comes with its exact message and leaves no file anywhere; encode -> decode
// gives back what went in, in the written order that Python reads.
#include "features/tone_pack/domain/quillo_pack_rules.h"
#include "features/tone_pack/infrastructure/quillo_pack_codec.h"
#include "pack_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quillo::app;
using namespace quillo::test;

namespace {

// Decodes one fixture from the packs folder and returns the message of the QuilloPackException it
// throws, or the marker "(accepted)" when decoding returns normally; other exception types, such
// as QuilloPackTypeError, are not caught here and reach the caller.
std::string decodeError(const QString& fixture)
{
    try {
        quilloPackDecode(readFixture(QStringLiteral("packs/") + fixture));
    } catch (const QuilloPackException& e) {
        return e.message().toStdString();
    }
    // Reached only when quilloPackDecode returned without throwing; the decoded content is thrown
    // away, since these callers only care whether the pack was refused.
    return "(accepted)";
}

// Builds the refusal text for a name the pack may not hold, with the name between escaped quotes:
// notAccepted("notes.txt") gives ...não aceita ("notes.txt"). Por segurança...
std::string notAccepted(const std::string& name)
{
    return std::string("O pacote tem um arquivo que a QUILLO não aceita (\"") + name +
           "\"). Por segurança, nada foi importado.";
}

// Shared by the three undeclared_* rows below, which reach this same refusal in different ways.
const char* const undeclared = "O pacote tem um arquivo de som não declarado. Por segurança, nada foi importado.";

}  // namespace

// Both fixtures must decode to the same title, kind, author, time, presets, files and licence, so
// the second one may differ only in ways the decoder is expected to pass over.
TEST(PackCodec, APackMadeByPythonDecodes)
{
    for (const char* fixture : {"good.quillo", "good_with_directory.quillo"}) {
        SCOPED_TRACE(fixture);
        // fromLatin1 is enough because the fixture names are plain ASCII.
        const QuilloPackContent content = quilloPackDecode(readFixture(QStringLiteral("packs/") + QString::fromLatin1(fixture)));
        const QuilloPackManifest& m = content.manifest;
        EXPECT_EQ(m.title, QStringLiteral("Meu Pacote"));
        EXPECT_EQ(m.kind, QStringLiteral("collection"));
        EXPECT_EQ(m.displayName, QStringLiteral("Ana"));
        // Compared as text through formatToneTime, so the check covers the time exactly as it is
        // printed, down to the three fractional digits.
        EXPECT_EQ(formatToneTime(m.createdAt), "2026-10-19T08:05:03.120Z");
        ASSERT_EQ(m.presets.size(), 2u);
        // Exact equality on a double holds here because -3.5 is exactly representable in binary
        // floating point.
        EXPECT_EQ(m.presets[0].calibration.baseFactoryLevelDb, -3.5);
        EXPECT_EQ(m.presets[1].calibration.platform, QuilloPackPlatform::android);
        // content.presets is keyed by the preset's path inside the pack and holds its parsed JSON;
        // at() throws on a missing key, and gtest reports that as a failure.
        EXPECT_EQ(content.presets.at(QStringLiteral("presets/p1.json")).at("values").at("level"), 0.5);
        // content.files is keyed by digest, so a count of two means two distinct resource files.
        ASSERT_EQ(content.files.size(), 2u);
        // Every resource's stored bytes must hash back to the digest the manifest names it by;
        // at() throws for a resource whose digest has no file.
        for (const QuilloPackResource& r : m.resources) EXPECT_EQ(quilloPackSha256(content.files.at(r.sha256)), r.sha256);
        // The licence is read as UTF-8, so "Créditos" keeps its accent, and the newline between
        // the two lines is kept.
        EXPECT_EQ(content.licenseText, QStringLiteral("Créditos dos arquivos deste pacote:\nAmp: Ana"));
    }
}

// Each row pairs a fixture with the exact message the decoder must throw; SCOPED_TRACE in the loop
// makes a failing row name its fixture.
TEST(PackCodec, HostilePacksAreRefusedWithTheirMessages)
{
    struct Row {
        const char* fixture;
        std::string message;
    };
    // The model file of the fixture packs (pack_fixtures.py).
    const QString upperAmpDigest = quilloPackSha256(QByteArray("NAM-BYTES ").repeated(50)).toUpper();
    // The two "cleaned" rows show that the reported name is the cleaned one, with trailing space
    // or newline removed, while the pack is still refused.
    const Row rows[] = {
        {"notes_txt.quillo", notAccepted("notes.txt")},
        {"traversal_0.quillo", notAccepted("../x.nam")},
        {"traversal_1.quillo", notAccepted("/etc/x.wav")},
        {"traversal_2.quillo", notAccepted("C:/x.nam")},
        {"traversal_3.quillo", notAccepted("resources/../a.wav")},
        {"traversal_4.quillo", notAccepted("presets\\p1.json")},
        {"traversal_5.quillo", notAccepted("Manifest.json")},
        {"traversal_6.quillo", notAccepted("manifest.json")},    // "manifest.json " cleaned
        {"traversal_7.quillo", notAccepted("presets/p1.json")},  // "presets/p1.json\n" cleaned
        {"traversal_8.quillo", notAccepted("../../../../tmp/evil.nam")},
        {"traversal_9.quillo", notAccepted("presets/p1000.json")},
        // An upper-case digest is not ours; the name is cut to 40 characters.
        {"traversal_10.quillo", notAccepted(("resources/" + upperAmpDigest.left(30)).toStdString())},
        {"no_manifest.quillo", "Este arquivo não é um pacote de som da QUILLO (sem manifesto)."},
        {"manifest_too_big.quillo", "\"manifest.json\" é grande demais."},
        {"manifest_bad_utf8.quillo", "\"manifest.json\" está danificado."},
        {"manifest_bad_json.quillo", "\"manifest.json\" está danificado."},
        {"manifest_number_overflow.quillo", "\"manifest.json\" está danificado."},
        {"manifest_deep.quillo", "\"manifest.json\" está danificado."},
        {"manifest_depth65.quillo", "\"manifest.json\" está danificado."},
        {"manifest_foreign.quillo", "Este arquivo não é um pacote de som da QUILLO."},
        {"manifest_newer.quillo", "Este pacote foi feito numa QUILLO mais nova. Atualize a QUILLO Orvanta para abrir."},
        {"no_presets.quillo", "O pacote não tem nenhum preset."},
        {"preset_missing.quillo", "O preset \"Meu Som\" está faltando dentro do pacote."},
        {"preset_array.quillo", "O preset \"Meu Som\" está danificado."},
        {"preset_no_values.quillo", "O preset \"Meu Som\" está danificado."},
        {"preset_too_big.quillo", "\"presets/p1.json\" é grande demais."},
        {"preset_bad_json.quillo", "\"presets/p1.json\" está danificado."},
        {"resource_missing.quillo", "O arquivo \"Amp\" está faltando dentro do pacote."},
        {"resource_altered.quillo", "O arquivo \"Amp\" está corrompido ou foi alterado."},
        {"undeclared_not_included.quillo", undeclared},
        {"undeclared_wrong_type.quillo", undeclared},
        {"undeclared_unlisted.quillo", undeclared},
    };
    // Every row expects a QuilloPackException; a fixture that decodes instead shows up as
    // "(accepted)" in the failure output.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        // Names in the table are ASCII, so fromLatin1 gives the same QString as a UTF-8 read
        // would.
        EXPECT_EQ(decodeError(QString::fromLatin1(row.fixture)), row.message);
    }
    // Up to 64 levels of nesting is an ordinary manifest.
    EXPECT_EQ(decodeError(QStringLiteral("manifest_depth64.quillo")), "(accepted)");
    // A wrong type is no refusal of the pack: the import reports it as a failure to read.
    EXPECT_THROW(quilloPackDecode(readFixture(QStringLiteral("packs/manifest_type_error.quillo"))), QuilloPackTypeError);
}

// Refuses every traversal fixture, both in process and through the pack tool, with the current
// folder and TMPDIR pointed at a scratch folder, then compares folder listings from before and
// after so that any file a refused pack wrote would show up.
TEST(PackCodec, TraversalNamesLeaveNoFileAnywhere)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // The current folder and the environment are process-wide and shared with later tests, so both
    // are saved here and put back at the end.
    const QString previousCwd = QDir::currentPath();
    const QByteArray previousTmp = qgetenv("TMPDIR");
    // Relative names such as "../x.nam" resolve against the current folder, so it is moved into
    // the scratch folder, where anything created can be seen.
    ASSERT_TRUE(QDir::setCurrent(scratch.path()));
    // Temporary files made by the decoder or by the tool land in the scratch folder instead of the
    // system temporary folder, where they would go unseen.
    qputenv("TMPDIR", scratch.path().toLocal8Bit());
    // Snapshots of both folders taken before anything runs; the fixture tree is watched too,
    // because names such as "../x.nam" would reach it relative to a pack's own location.
    const QStringList scratchBefore = listTree(scratch.path());
    const QStringList fixturesBefore = listTree(fixturePath(QString()));

    // i runs from 0 to 10 inclusive, matching traversal_0 through traversal_10 in the table of the
    // previous test.
    for (int i = 0; i <= 10; ++i) {
        const QString fixture = QStringLiteral("traversal_%1.quillo").arg(i);
        // Only refusal is checked here; the exact messages are compared in
        // HostilePacksAreRefusedWithTheirMessages.
        EXPECT_NE(decodeError(fixture), "(accepted)") << fixture.toStdString();
    }
    // The tool decodes as the import does and writes nothing either ("../x.nam",
    // "/etc/x.wav", "../../../../tmp/evil.nam").
    for (const int i : {0, 1, 8}) {
        // The fixture path is absolute because the tool runs with the scratch folder as its
        // working folder.
        const QString fixture = fixturePath(QStringLiteral("packs/traversal_%1.quillo").arg(i));
        // QUILLO_PACK_TOOL is a build-time string naming the tool; the quoted fixture path stays
        // one argument even with spaces or quotes in it.
        const CommandResult tool = runCommand(std::string(QUILLO_PACK_TOOL) + " check " + shellQuoted(fixture), scratch.path());
        // Exit code 1 is the tool's refusal, as the tool tests below check.
        EXPECT_EQ(tool.exitCode, 1) << tool.output;
    }

    // Equal listings mean no file or folder, hidden ones included, was created or removed under
    // the scratch folder.
    EXPECT_EQ(listTree(scratch.path()), scratchBefore);
    EXPECT_EQ(listTree(fixturePath(QString())), fixturesBefore);
    // These absolute targets must still not exist afterwards; the check assumes none of them
    // existed before the test ran.
    for (const char* path : {"/etc/x.wav", "/x.nam", "/tmp/evil.nam", "C:"}) EXPECT_FALSE(QFileInfo::exists(QString::fromLatin1(path))) << path;
    // Restored even when checks above failed, since EXPECT does not leave the test early; an
    // ASSERT failure earlier would skip this.
    QDir::setCurrent(previousCwd);
    // qgetenv gives a null array when the variable was absent, so it is removed again rather than
    // left set to an empty value.
    if (previousTmp.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", previousTmp);
}

// Licence text never refuses a pack: one licence decodes to empty text, a long one is kept whole,
// and invalid UTF-8 is replaced instead of refused.
TEST(PackCodec, LicenceAndRepeatedResources)
{
    // The pack still decodes; only its licence text comes back empty.
    EXPECT_TRUE(quilloPackDecode(readFixture(QStringLiteral("packs/license_3mib.quillo"))).licenseText.isEmpty());
    const QString longText = quilloPackDecode(readFixture(QStringLiteral("packs/license_long.quillo"))).licenseText;
    // 20000 copies of U+00E9 ("é"), each two bytes in UTF-8, all kept.
    EXPECT_EQ(longText, QString(20000, QChar(0x00E9)));
    // Each invalid byte between "ok " and " fim" becomes one U+FFFD replacement character, two in
    // all.
    EXPECT_EQ(quilloPackDecode(readFixture(QStringLiteral("packs/license_bad_utf8.quillo"))).licenseText,
              QStringLiteral("ok \uFFFD\uFFFD fim"));
    // Two resources with one digest: the file is checked twice and kept once.
    const QuilloPackContent twice = quilloPackDecode(readFixture(QStringLiteral("packs/resource_listed_twice.quillo")));
    // Three listed resources but two stored files: two of the resources share a digest, and files
    // is keyed by digest.
    EXPECT_EQ(twice.manifest.resources.size(), 3u);
    EXPECT_EQ(twice.files.size(), 2u);
}

// Decodes a good pack, adds an unknown key, encodes and decodes again, then checks both the
// content and the raw archive layout against what the Python side reads.
TEST(PackCodec, EncodeThenDecodeGivesBackTheContent)
{
    QuilloPackContent content = quilloPackDecode(readFixture(QStringLiteral("packs/good.quillo")));
    // A key the reader does not know is kept in extras and must survive the encode and decode
    // round trip.
    content.manifest.extras["futuro"] = QuilloPackJson::array({1, 2});
    const QByteArray bytes = quilloPackEncode(content);
    const QuilloPackContent back = quilloPackDecode(bytes);
    // Each part is compared on its own so that a failure names the part that changed.
    EXPECT_EQ(back.manifest, content.manifest);
    EXPECT_EQ(back.presets, content.presets);
    EXPECT_EQ(back.files, content.files);
    EXPECT_EQ(back.licenseText, content.licenseText);

    // Python reads the entries in the written order, each resource under its own digest.
    nlohmann::json expect = nlohmann::json::array();
    // Builds the expected listing for the Python verifier: names in the exact order the encoder
    // must write them, with digests filled in below.
    const auto add = [&](const QString& name) { expect.push_back({{"name", name.toStdString()}}); };
    add(QStringLiteral("manifest.json"));
    for (const QuilloPackPresetEntry& p : content.manifest.presets) add(p.file);
    // file() returns an optional name; dereferencing it relies on every resource of this pack
    // having a file in the archive.
    for (const QuilloPackResource& r : content.manifest.resources) add(*r.file());
    add(QStringLiteral("LICENSE.txt"));
    // The archive is decoded at the ZIP layer, below the pack layer, to see the raw entries in
    // written order.
    const std::vector<QuilloZipEntry> entries = quilloZipDecode(bytes);
    // The counts must match before the loop below indexes expect by entry position.
    ASSERT_EQ(entries.size(), expect.size());
    // Digests come from the bytes actually written, so the Python check confirms that its reading
    // matches ours byte for byte while the names check order.
    for (std::size_t i = 0; i < entries.size(); ++i) expect[i]["sha256"] = quilloPackSha256(entries[i].bytes).toStdString();
    // The manifest entry must equal the manifest's JSON dumped with a one-space indent, the same
    // form the golden-file test checks.
    EXPECT_EQ(entries.front().bytes.toStdString(), content.manifest.toJson().dump(1));  // one-space indent
    // Preset files are written compact, with no indent and no spaces.
    EXPECT_EQ(entries[1].bytes.toStdString(), content.presets.at(QStringLiteral("presets/p1.json")).dump());  // compact

    // Exit code 0 means the Python side read every entry in this order with these digests; its
    // output is shown on failure.
    const CommandResult check = verifyWithPython(bytes, expect.dump());
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

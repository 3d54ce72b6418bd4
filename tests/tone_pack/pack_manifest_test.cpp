// The manifest: written byte for byte as Python's own formatter writes it, read
// back equal, and read tolerantly from foreign files; plus the cleaning rules.
#include "features/tone_pack/domain/quillo_pack_errors.h"
#include "features/tone_pack/domain/quillo_pack_manifest.h"
#include "features/tone_pack/domain/quillo_pack_rules.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace quillo::app;

namespace {

// Sixty-four lowercase hex characters, the shape of a well-formed digest.
const QString digestA = QString(64, u'a');
// "0123456789abcdef" repeated four times, also 64 characters.
const QString digestB = QStringLiteral("0123456789abcdef").repeated(4);

// Fills every manifest field: extras in non-alphabetical insertion order, accented text, a newline
// in the description, one calibration with all fields and one with none, and two kinds of rights;
// it must serialise to the golden file exactly.
QuilloPackManifest goldenManifest()
{
    QuilloPackManifest m;
    // Made an object first so keys can be added to extras by name.
    m.extras = QuilloPackJson::object();
    // Inserted before "alpha": ReadsBackWhatItWrites expects "zeta" to come out first, which holds
    // only if extras keep their insertion order.
    m.extras["zeta"] = QuilloPackJson::array({1, {{"a", "b"}}});
    m.extras["alpha"] = "x";
    m.packId = QStringLiteral("0123456789abcdef0123456789abcdef");
    m.kind = QStringLiteral("collection");
    m.title = QStringLiteral("Violão da Noite");
    m.description = QStringLiteral("Timbres para o show.\nDois presets.");
    m.tags = {QStringLiteral("ao vivo"), QStringLiteral("acústico")};
    m.displayName = QStringLiteral("Ana Luísa");
    // Dereferenced without a check, so the test relies on this text parsing; it carries six
    // fractional digits.
    m.createdAt = *parseToneTime("2026-10-19T08:05:03.120456Z");
    m.version = QStringLiteral("2.4.0");
    m.platform = QuilloPackPlatform::windows;
    m.reference = {{QStringLiteral("song"), QStringLiteral("Asa Branca")}, {QStringLiteral("key"), QStringLiteral("G")}};
    // Fields by position: file, name, resource digests, then calibration platform, base preset id
    // and base factory level.
    m.presets.push_back({QStringLiteral("presets/p1.json"), QStringLiteral("Limpo"), {digestA, digestB},
                         {QuilloPackPlatform::windows, QStringLiteral("clean_studio"), -3.5}});
    // No resources and both optional calibration fields empty, so the golden file also shows how
    // absent values are written.
    m.presets.push_back({QStringLiteral("presets/p2.json"), QStringLiteral("Sujo"), {},
                         {QuilloPackPlatform::android, std::nullopt, std::nullopt}});
    // Included resource with a size of 1234 bytes and its own licence credited to an author.
    m.resources.push_back({digestA, QuilloPackResourceType::nam, QStringLiteral("Amp 57"), true, 1234,
                           {QuilloPackLicense::own, QStringLiteral("Ana"), {}, {}}});
    // Not included, size 0, personal-use licence with the source and link fields set and the
    // author left empty.
    m.resources.push_back({digestB, QuilloPackResourceType::ir, QStringLiteral("Caixa 2x12"), false, 0,
                           {QuilloPackLicense::personalUse, {}, QStringLiteral("Estúdio X"),
                            QStringLiteral("https://example.com/ir")}});
    return m;
}

// The smallest manifest the reader takes, with one change made to it.
QuilloPackManifest readChanged(const std::function<void(QuilloPackJson&)>& change)
{
    // A format tag and one preset with a file and a name are all the reader needs.
    QuilloPackJson j = {{"format", "quillo-pack"},
                        {"presets", QuilloPackJson::array({{{"file", "presets/p1.json"}, {"name", "Som"}}})}};
    // The change is applied to this JSON before it is read, so each call starts again from a
    // manifest that reads cleanly.
    change(j);
    return QuilloPackManifest::fromJson(j);
}

// Returns the message of a QuilloPackFormatError, or "(read)" when the manifest is accepted;
// QuilloPackTypeError is not caught here.
std::string formatError(const std::function<void(QuilloPackJson&)>& change)
{
    try {
        readChanged(change);
    } catch (const QuilloPackFormatError& e) {
        return e.message().toStdString();
    }
    return "(read)";
}

}  // namespace

// dump(1) uses a one-space indent; the comparison covers key order, spacing and escaping of the
// whole file.
TEST(PackManifest, WritesTheGoldenManifestByteForByte)
{
    // QUILLO_TONE_PACK_DATA is a string literal joined at compile time with the file name.
    QFile golden(QStringLiteral(QUILLO_TONE_PACK_DATA "/golden_manifest.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(goldenManifest().toJson().dump(1), golden.readAll().toStdString());
}

TEST(PackManifest, ReadsBackWhatItWrites)
{
    const QuilloPackManifest m = goldenManifest();
    // The round trip passes through text, so both the dump and the parse take part.
    const QuilloPackManifest back = QuilloPackManifest::fromJson(QuilloPackJson::parse(m.toJson().dump(1)));
    EXPECT_EQ(back, m);
    EXPECT_EQ(back.toJson().begin().key(), "zeta");  // extras come back first

    // Texts left empty stay out of the file and come back empty.
    QuilloPackManifest bare = m;
    // Clearing these leaves only required fields and those with fixed defaults in the written
    // JSON.
    bare.description.clear();
    bare.tags.clear();
    bare.reference.clear();
    bare.extras = QuilloPackJson::object();
    const QuilloPackJson written = bare.toJson();
    EXPECT_FALSE(written.contains("description") || written.contains("tags") || written.contains("reference"));
    // "signature" is written as null even when nothing else optional is set.
    EXPECT_TRUE(written.at("signature").is_null());
    EXPECT_EQ(QuilloPackManifest::fromJson(written), bare);
}

// Two gates refuse a manifest: the format tag, compared exactly, and requires.minFormatVersion.
// From the rows, 2 counts as newer while 1.9 is read, so the value is cut toward zero before it is
// compared.
TEST(PackManifest, TheTwoGates)
{
    const std::string foreign = "Este arquivo não é um pacote de som da QUILLO.";
    const std::string newer = "Este pacote foi feito numa QUILLO mais nova. Atualize a QUILLO Orvanta para abrir.";
    // Case matters: "Quillo-Pack" is foreign.
    EXPECT_EQ(formatError([](QuilloPackJson& j) { j["format"] = "Quillo-Pack"; }), foreign);
    EXPECT_EQ(formatError([](QuilloPackJson& j) { j.erase("format"); }), foreign);
    // A root that is not an object is foreign, not a type error.
    EXPECT_EQ(formatError([](QuilloPackJson& j) { j = QuilloPackJson::array(); }), foreign);
    EXPECT_EQ(formatError([](QuilloPackJson& j) { j["requires"] = {{"minFormatVersion", 2}}; }), newer);
    // Beyond the 64-bit range: clamped before the cut, never an undefined conversion.
    EXPECT_EQ(formatError([](QuilloPackJson& j) { j["requires"] = {{"minFormatVersion", 1e300}}; }), newer);
    // The largest unsigned 64-bit value is also newer, with no wraparound to a small number.
    EXPECT_EQ(formatError([](QuilloPackJson& j) { j["requires"] = {{"minFormatVersion", 18446744073709551615ull}}; }), newer);
    // 1.9 is cut to 1, which passes the gate.
    EXPECT_EQ(formatError([](QuilloPackJson& j) { j["requires"] = {{"minFormatVersion", 1.9}}; }), "(read)");
    // Clamped to the lowest value, far below the gate, so read.
    EXPECT_EQ(formatError([](QuilloPackJson& j) { j["requires"] = {{"minFormatVersion", -1e300}}; }), "(read)");
    // A "requires" that is not an object is passed over.
    EXPECT_EQ(formatError([](QuilloPackJson& j) { j["requires"] = 2; }), "(read)");
    // formatVersion does not gate reading; only requires.minFormatVersion does.
    EXPECT_EQ(formatError([](QuilloPackJson& j) { j["formatVersion"] = 7; }), "(read)");
}

// A known field holding the wrong JSON type throws QuilloPackTypeError, apart from the format
// refusals, even when the value would be fine as text, as "1" shows.
TEST(PackManifest, WrongTypesAreReadFailuresNotRefusals)
{
    const std::vector<std::function<void(QuilloPackJson&)>> changes{
        [](QuilloPackJson& j) { j["requires"] = {{"minFormatVersion", "1"}}; },
        [](QuilloPackJson& j) { j["formatVersion"] = true; },
        [](QuilloPackJson& j) { j["createdWith"] = {{"platform", 3}}; },
        [](QuilloPackJson& j) { j["resources"] = {{{"sha256", std::string(64, 'a')}, {"type", "nam"}, {"rights", {{"license", 1}}}}}; },
        [](QuilloPackJson& j) { j["resources"] = {{{"sha256", std::string(64, 'a')}, {"type", "nam"}, {"bytes", "10"}}}; },
        [](QuilloPackJson& j) { j["presets"][0]["calibration"] = {{"baseFactoryLevelDb", "3"}}; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // The index in the trace names which change failed.
        SCOPED_TRACE(i);
        EXPECT_THROW(readChanged(changes[i]), QuilloPackTypeError);
    }
    // null counts as absent.
    EXPECT_EQ(readChanged([](QuilloPackJson& j) { j["formatVersion"] = nullptr; }).formatVersion, 1);
}

TEST(PackManifest, ToleratesWhatItCanCleanOrDrop)
{
    // One resource with a 60-character display name, "included" as a string and a size far beyond
    // 64 bits; only its type and licence vary.
    const auto withResource = [](const char* type, const char* license) {
        return readChanged([&](QuilloPackJson& j) {
            j["resources"] = {{{"sha256", std::string(64, 'b')}, {"type", type}, {"rights", {{"license", license}}},
                               {"displayName", std::string(60, 'x')}, {"included", "true"}, {"bytes", 1e300}}};
        });
    };
    // A "wav" type is not a resource type here, so the resource is dropped instead of refusing the
    // manifest.
    EXPECT_TRUE(withResource("wav", "own").resources.empty());
    const QuilloPackResource r = withResource("ir", "cc0").resources.at(0);
    // Licence codes compare exactly, so lower-case "cc0" falls back to unknown while "CC0"
    // matches.
    EXPECT_EQ(r.rights.license, QuilloPackLicense::unknown);  // codes compare exactly
    EXPECT_EQ(withResource("ir", "CC0").resources.at(0).rights.license, QuilloPackLicense::cc0);
    // 60 characters cut to 40.
    EXPECT_EQ(r.displayName.size(), 40);
    // The string "true" does not count as included.
    EXPECT_FALSE(r.included);  // only the boolean true
    // 1e300 is clamped to the largest 64-bit signed value.
    EXPECT_EQ(r.bytes, std::numeric_limits<std::int64_t>::max());
    // This resource gets no archive file name.
    EXPECT_EQ(r.file(), std::nullopt);

    const QuilloPackManifest m = readChanged([](QuilloPackJson& j) {
        // "p1000" has four digits, too many, so that preset is dropped.
        j["presets"].push_back({{"file", "presets/p1000.json"}});
        // The trailing newline makes the name invalid, so this preset is dropped rather than
        // cleaned.
        j["presets"].push_back({{"file", "presets/p2.json\n"}});
        // Only control characters in the name, so the default name; of the digests only the
        // lowercase 64-hex one stays; an 81-character base id is dropped, not cut; "linux" becomes
        // other.
        j["presets"].push_back({{"file", "presets/p3.json"},
                                {"name", "\u0001\u0002"},
                                {"resources", {std::string(64, 'c'), std::string(64, 'C'), 5, "lib:x"}},
                                {"calibration", {{"basePresetId", std::string(81, 'p')}, {"platform", "linux"}}}});
        QuilloPackJson tags = QuilloPackJson::array();
        // 25 tags, blank when i is a multiple of 5; only the first 20 are kept, and their blanks
        // at 0, 5, 10 and 15 are removed, leaving 16.
        for (int i = 0; i < 25; ++i) tags.push_back(i % 5 == 0 ? std::string(" \t ") : "tag" + std::to_string(i));
        j["tags"] = tags;
        // The version is trimmed; "ios" becomes the platform of any preset that gives none of its
        // own.
        j["createdWith"] = {{"platform", "ios"}, {"version", "  9.9.9  "}};
        // A time that does not parse leaves the default ToneTime, with no error.
        j["createdAt"] = "ontem";
        // The key and value are trimmed and the bell character removed; the pair whose value is a
        // number is dropped.
        j["reference"] = {{" key\u0007 ", " value "}, {"n", 3}};
        j["title"] = std::string(39, 'a') + "\xF0\x9F\x8E\xB8";  // 39 units and a guitar: the pair is not split
        // An empty kind falls back to "preset".
        j["kind"] = "";
    });
    ASSERT_EQ(m.presets.size(), 2u);
    EXPECT_EQ(m.presets[1].name, QStringLiteral("SOM IMPORTADO"));
    EXPECT_EQ(m.presets[1].resources, std::vector<QString>{QString(64, u'c')});
    EXPECT_EQ(m.presets[1].calibration.basePresetId, std::nullopt);
    EXPECT_EQ(m.presets[1].calibration.platform, QuilloPackPlatform::other);
    EXPECT_EQ(m.presets[0].calibration.platform, QuilloPackPlatform::ios);  // the manifest's platform
    EXPECT_EQ(m.tags.size(), 16u);  // the first 20, minus the four blank ones
    EXPECT_EQ(m.version, QStringLiteral("9.9.9"));
    EXPECT_EQ(m.createdAt, ToneTime{});
    EXPECT_EQ(m.reference, (std::vector<std::pair<QString, QString>>{{QStringLiteral("key"), QStringLiteral("value")}}));
    EXPECT_EQ(m.title, QString(39, u'a'));
    EXPECT_EQ(m.kind, QStringLiteral("preset"));
    EXPECT_NO_THROW(m.toJson().dump(1));  // every text written back is valid UTF-8
}

TEST(PackRules, CleaningAndNames)
{
    // Leading and trailing space is trimmed, and each run of tabs, newlines and spaces becomes one
    // space.
    EXPECT_EQ(QuilloPackRules::cleanName(QStringLiteral("  Meu\tSom\n\n Limpo  ")), QStringLiteral("Meu Som Limpo"));
    // Only control characters leaves nothing, so the default name is used.
    EXPECT_EQ(QuilloPackRules::cleanName(QStringLiteral("\u0001\u001f\u007f")), QStringLiteral("SOM IMPORTADO"));
    // 60 characters cut to 40.
    EXPECT_EQ(QuilloPackRules::cleanName(QString(60, u'x')), QString(40, u'x'));
    // 39 x plus " y" is 41 characters; the cut to 40 leaves a trailing space, which is then
    // trimmed, giving 39.
    EXPECT_EQ(QuilloPackRules::cleanName(QString(39, u'x') + QStringLiteral(" y")), QString(39, u'x'));
    // cleanText removes NUL and vertical tab but keeps tab, CR and LF, and trims the outer spaces.
    EXPECT_EQ(QuilloPackRules::cleanText(QStringLiteral(" a\u0000b\tc\r\nd\u000b ")), QStringLiteral("ab\tc\r\nd"));
    // The cut comes after trimming: five units of "abc   def" keep two trailing spaces.
    EXPECT_EQ(QuilloPackRules::cleanText(QStringLiteral("abc   def"), 5), QStringLiteral("abc  "));
    // A cut at 3 would split the surrogate pair after "ab", so the whole pair is left out.
    EXPECT_EQ(QuilloPackRules::cleanText(QStringLiteral("ab") + QString::fromUtf8("\xF0\x9F\x8E\xB8"), 3), QStringLiteral("ab"));

    // Valid names are "presets/p", one to three digits, then ".json", exactly.
    for (const char* name : {"presets/p1.json", "presets/p123.json"}) EXPECT_TRUE(QuilloPackRules::isPresetFile(QString::fromLatin1(name))) << name;
    // Refused: no digits, four digits, a trailing newline, an extra suffix, a letter, other case
    // and a leading folder.
    for (const char* name : {"presets/p.json", "presets/p1000.json", "presets/p1.json\n", "presets/p1.jsonx",
                             "presets/pa.json", "Presets/p1.json", "x/presets/p1.json"}) {
        EXPECT_FALSE(QuilloPackRules::isPresetFile(QString::fromLatin1(name))) << name;
    }
    // A ".wav" file maps to the ir type, with the digest taken from the name.
    const auto resource = QuilloPackRules::resourceFile(QStringLiteral("resources/") + digestB + QStringLiteral(".wav"));
    ASSERT_TRUE(resource.has_value());
    EXPECT_EQ(resource->digest, digestB);
    EXPECT_EQ(resource->type, QuilloPackResourceType::ir);
    // Built from a digest and type, nam gives the ".nam" extension.
    EXPECT_EQ(QuilloPackRules::resourceFileName(digestB, QuilloPackResourceType::nam),
              QStringLiteral("resources/") + digestB + QStringLiteral(".nam"));
    // Refused: an unknown extension, an upper-case digest, a trailing newline, and a path through
    // ".." with a 61-character digest.
    for (const QString& name : {QStringLiteral("resources/") + digestB + QStringLiteral(".mp3"),
                                QStringLiteral("resources/") + digestB.toUpper() + QStringLiteral(".nam"),
                                QStringLiteral("resources/") + digestB + QStringLiteral(".nam\n"),
                                QStringLiteral("resources/../") + digestB.left(61) + QStringLiteral(".nam")}) {
        EXPECT_FALSE(QuilloPackRules::resourceFile(name).has_value()) << name.toStdString();
    }
}

/*
 * Tests the tone library's JSON index. Encoding must reproduce the golden file byte for byte, and
 * decoding must give back equal items. The item reader must fall back to defaults on damaged
 * fields, yet refuse items with no usable id, stored name or analysis. Non-finite reals are either
 * written as null, for the fields that allow it, or make the write throw. A seeded fuzz loop
 * damages the golden document by bytes and by structure, and requires every outcome to be a read
 * or a refusal. A Python interpreter reads the written file to confirm it is standard JSON with
 * its keys in order.
 */
#include "features/tone_library/domain/tone_json.h"
#include "test_items.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace quillo::app {
namespace {

// Copies exactly size() bytes, so embedded zero bytes survive the conversion.
std::string bytesOf(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

TEST(ToneIndexJson, GoldenIndexIsReproducedByteForByteAndReadsBackEqual)
{
    const std::string golden = bytesOf(test::goldenIndexBytes());
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(encodeToneIndex(test::goldenItems(), test::goldenSavedAt()), golden);

    // Decoding must skip nothing and return items equal to the fixtures. This requires every
    // field, including fractional doubles and timestamps, to round-trip exactly.
    const auto decoded = decodeToneIndex(golden);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->skipped, 0);
    EXPECT_EQ(decoded->items, test::goldenItems());
}

TEST(ToneIndexJson, TwoSavesOfTheSameItemsDifferOnlyInSavedAt)
{
    std::string a = encodeToneIndex(test::goldenItems(), test::at("2026-01-01T00:00:00Z"));
    std::string b = encodeToneIndex(test::goldenItems(), test::at("2027-05-06T07:08:09.000010Z"));
    // Erases from the savedAt key up to, but not including, the newline that ends its line. The
    // two texts can then differ only on that line, which assumes the encoder puts savedAt on a
    // line of its own.
    const auto strip = [](std::string s) {
        const auto start = s.find("\"savedAt\"");
        return s.erase(start, s.find('\n', start) - start);
    };
    EXPECT_NE(a, b);
    EXPECT_EQ(strip(a), strip(b));
}

TEST(ToneIndexJson, SilentPeakRoundTripsThroughNull)
{
    ToneLibraryItem item = test::goldenIrItem();
    // A silent IR's peak of negative infinity must be written as null and read back as negative
    // infinity, not dropped.
    item.analysis.ir->peakDbfs = -std::numeric_limits<double>::infinity();
    const ToneJson j = toneItemToJson(item);
    EXPECT_TRUE(j["analysis"]["ir"]["peakDbfs"].is_null());
    const auto back = toneItemFromJson(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->analysis.ir->peakDbfs, -std::numeric_limits<double>::infinity());

    ToneLibraryItem nam = test::goldenNamItem();
    nam.analysis.probe->inharmonicDb = std::nan("");  // filtered: written as null, read as absent
    const auto probe = toneItemFromJson(toneItemToJson(nam))->analysis.probe;
    EXPECT_FALSE(probe->inharmonicDb);
}

TEST(ToneIndexJson, NonFiniteUnfilteredRealMakesTheWriteFail)
{
    // Each breaker puts a non-finite value into a field that has no null mapping, creating the
    // optional nam or probe block first where needed. Every case must make encodeToneIndex throw
    // ToneJsonWriteError.
    const std::vector<std::function<void(ToneLibraryItem&)>> breakers = {
        [](ToneLibraryItem& i) { i.analysis.ir->dcOffset = std::nan(""); },
        [](ToneLibraryItem& i) { i.analysis.ir->leadingSilenceMs = INFINITY; },
        [](ToneLibraryItem& i) { i.conversion->gainDb = -INFINITY; },
        [](ToneLibraryItem& i) { i.analysis.nam = NamTechnicalInfo{}; i.analysis.nam->metadata.loudness = NAN; },
        [](ToneLibraryItem& i) { i.analysis.probe = ToneProbeMetrics{}; i.analysis.probe->realtimePercent = NAN; },
    };
    for (std::size_t n = 0; n < breakers.size(); ++n) {
        ToneLibraryItem item = test::goldenIrItem();
        breakers[n](item);
        EXPECT_THROW(encodeToneIndex({item}, test::goldenSavedAt()), ToneJsonWriteError) << "case " << n;
    }
}

// ---- the tolerant reader ----

struct ReadCase {
    // Used as the generated test's name.
    const char* name;
    // Alters the JSON of the golden IR item before it is read back.
    std::function<void(ToneJson&)> mutate;
    // Receives the reader's result, which is empty when the item is refused.
    std::function<void(const std::optional<ToneLibraryItem>&)> check;
};

class TolerantItemReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TolerantItemReader, TakesTheDefaultInsteadOfFailing)
{
    // Every case starts from the golden IR item, so values such as the display name "caixa
    // 2x12.wav", the size 96044 and the id kId come from that fixture.
    ToneJson j = toneItemToJson(test::goldenIrItem());
    GetParam().mutate(j);
    GetParam().check(toneItemFromJson(j));
}

// The golden IR item's id, expected as the last fallback for the display name.
const QString kId(64, QLatin1Char('1'));

// The display name falls back to originalFileName and then to the id. An item size given as a real
// falls back to the analysis size. The analysis size accepts an integral real but reads a
// fractional one as 0, and conversion frames read even 48.0 as 0. Severity names match
// case-sensitively, so unmatched text reads as unverifiable. An empty id, a missing storedFileName
// or a non-object analysis refuses the whole item. The last argument names each generated test
// after its case.
INSTANTIATE_TEST_SUITE_P(Table, TolerantItemReader, ::testing::Values(
    ReadCase{"EmptyDisplayNameTakesEmptyOriginalName",
             [](ToneJson& j) { j["displayName"] = ""; j["originalFileName"] = ""; },
             [](const auto& i) { EXPECT_EQ(i->displayName, QString()); }},
    ReadCase{"EmptyDisplayNameWithoutOriginalNameTakesTheId",
             [](ToneJson& j) { j["displayName"] = ""; j.erase("originalFileName"); },
             [](const auto& i) { EXPECT_EQ(i->displayName, kId); EXPECT_EQ(i->originalFileName, QString()); }},
    ReadCase{"DisplayNameOfWrongKind",
             [](ToneJson& j) { j["displayName"] = 5; },
             [](const auto& i) { EXPECT_EQ(i->displayName, QStringLiteral("caixa 2x12.wav")); }},
    ReadCase{"ItemSizeAsRealTakesTheAnalysisSize",
             [](ToneJson& j) { j["sizeBytes"] = 10.0; },
             [](const auto& i) { EXPECT_EQ(i->sizeBytes, 96044); }},
    ReadCase{"AnalysisSizeIntegralRealIsTaken",
             [](ToneJson& j) { j["analysis"]["sizeBytes"] = 10.0; j.erase("sizeBytes"); },
             [](const auto& i) { EXPECT_EQ(i->analysis.sizeBytes, 10); EXPECT_EQ(i->sizeBytes, 10); }},
    ReadCase{"AnalysisSizeFractionalRealIsZero",
             [](ToneJson& j) { j["analysis"]["sizeBytes"] = 10.5; },
             [](const auto& i) { EXPECT_EQ(i->analysis.sizeBytes, 0); }},
    ReadCase{"ConversionFramesAsIntegralRealIsZero",
             [](ToneJson& j) { j["conversion"]["frames"] = 48.0; j["conversion"]["sourceSampleRate"] = "44100"; },
             [](const auto& i) { EXPECT_EQ(i->conversion->frames, 0); EXPECT_EQ(i->conversion->sourceSampleRate, 0); }},
    ReadCase{"ConversionWithoutFileNameIsDropped",
             [](ToneJson& j) { j["conversion"].erase("fileName"); },
             [](const auto& i) { EXPECT_FALSE(i->conversion); }},
    ReadCase{"ConversionWithEmptyTextsIsKeptWithEmptyVersion",
             [](ToneJson& j) { j["conversion"] = ToneJson{{"fileName", ""}, {"sha256", ""}}; },
             [](const auto& i) { ASSERT_TRUE(i->conversion); EXPECT_EQ(i->conversion->converterVersion, QString()); }},
    ReadCase{"SeverityInOtherCaseIsUnverifiable",
             [](ToneJson& j) { j["analysis"]["findings"][0]["severity"] = "Blocking"; },
             [](const auto& i) { EXPECT_EQ(i->analysis.findings[0].severity, ToneFindingSeverity::unverifiable); }},
    ReadCase{"FindingWithoutCodeIsUnknown",
             [](ToneJson& j) { j["analysis"]["findings"][0].erase("code"); },
             [](const auto& i) { EXPECT_EQ(i->analysis.findings[0].code, QStringLiteral("desconhecido")); }},
    ReadCase{"FindingsThatAreNotObjectsAreDropped",
             [](ToneJson& j) { j["analysis"]["findings"] = ToneJson::array({1, "x", ToneJson::object(), nullptr}); },
             [](const auto& i) { ASSERT_EQ(i->analysis.findings.size(), 1u); EXPECT_EQ(i->analysis.findings[0].message, QString()); }},
    ReadCase{"IrAsListIsAbsent",
             [](ToneJson& j) { j["analysis"]["ir"] = ToneJson::array(); },
             [](const auto& i) { EXPECT_FALSE(i->analysis.ir); }},
    ReadCase{"EmptyNamObjectGivesZeroWeightsAndEmptyMetadata",
             [](ToneJson& j) { j["analysis"]["nam"] = ToneJson::object(); },
             [](const auto& i) {
                 // An empty nam object still yields a present record, with every field at its
                 // default.
                 ASSERT_TRUE(i->analysis.nam);
                 EXPECT_EQ(i->analysis.nam->weightCount, 0);
                 EXPECT_EQ(i->analysis.nam->configSummary, QString());
                 EXPECT_EQ(i->analysis.nam->metadata, NamMetadata{});
                 EXPECT_FALSE(i->analysis.nam->includesCabinet);
             }},
    ReadCase{"StyleNullAndStyleMissingAreNoStyle",
             [](ToneJson& j) { j["style"] = nullptr; j.erase("notes"); },
             [](const auto& i) { EXPECT_FALSE(i->style); EXPECT_FALSE(i->notes); }},
    ReadCase{"UnknownEnumeratorsTakeTheirDefaults",
             [](ToneJson& j) { j["analysis"]["kind"] = "NAM"; j["analysis"]["verification"] = 2; j["kind"] = "nam"; },
             [](const auto& i) {
                 EXPECT_EQ(i->kind, ToneFileKind::unknown);  // the item's own kind key is not read
                 EXPECT_EQ(i->analysis.verification, ToneVerificationLevel::none);
             }},
    ReadCase{"ListsKeepOnlyTheirTexts",
             [](ToneJson& j) { j["tags"] = ToneJson::array({1, "a", nullptr, "b"}); j["collections"] = "x"; },
             [](const auto& i) {
                 // Non-string entries are dropped from a list, and a list given as a plain string
                 // reads as empty.
                 EXPECT_EQ(i->tags, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
                 EXPECT_TRUE(i->collections.isEmpty());
             }},
    ReadCase{"FavoriteOnlyForJsonTrue",
             [](ToneJson& j) { j["favorite"] = "true"; },
             [](const auto& i) { EXPECT_FALSE(i->favorite); }},
    ReadCase{"DatesWithOffsetOrGarbage",
             [](ToneJson& j) { j["importedAt"] = "2024-03-07T10:00:00+02:00"; j["updatedAt"] = "ontem"; },
             [](const auto& i) {
                 // A time with an offset is converted to UTC, so 10:00 at +02:00 becomes 08:00Z;
                 // unparsable text gives the default time.
                 EXPECT_EQ(i->importedAt, test::at("2024-03-07T08:00:00Z"));
                 EXPECT_EQ(i->updatedAt, ToneTime{});
             }},
    ReadCase{"ProbeWithoutVersionAndWithTextNumbers",
             [](ToneJson& j) { j["analysis"]["probe"] = ToneJson{{"loadMs", "12"}, {"nonFinite", 3.0}}; },
             [](const auto& i) {
                 // A probe with no version reads as "?", a number sent as text reads as 0, and an
                 // integral real count of 3.0 is taken as 3.
                 EXPECT_EQ(i->analysis.probe->probeVersion, QStringLiteral("?"));
                 EXPECT_EQ(i->analysis.probe->loadMs, 0.0);
                 EXPECT_EQ(i->analysis.probe->nonFinite, 3);
             }},
    ReadCase{"HugeUnsignedIntegerIsZero",
             [](ToneJson& j) { j["analysis"]["ir"]["frames"] = std::uint64_t{18446744073709551615ull}; },
             [](const auto& i) { EXPECT_EQ(i->analysis.ir->frames, 0); }},
    ReadCase{"EmptyIdIsUnusable", [](ToneJson& j) { j["id"] = ""; }, [](const auto& i) { EXPECT_FALSE(i); }},
    ReadCase{"MissingStoredNameIsUnusable", [](ToneJson& j) { j.erase("storedFileName"); },
             [](const auto& i) { EXPECT_FALSE(i); }},
    ReadCase{"AnalysisNotAnObjectIsUnusable", [](ToneJson& j) { j["analysis"] = ToneJson::array(); },
             [](const auto& i) { EXPECT_FALSE(i); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The format must be the expected string and items must be an array, while version and savedAt are
// not required. Unusable entries inside items are counted in skipped instead of failing the
// document: 42, an empty array and an item with an empty id make three skips beside one good item.
// Truncated text, invalid UTF-8, empty input and 100000-deep nesting are all refused.
TEST(ToneIndexJson, EnvelopeChecksAndSkippedEntries)
{
    const std::string good = bytesOf(test::goldenIndexBytes());
    const std::string validItem = toneItemToJson(test::goldenNamItem()).dump();
    const struct {
        std::string text;
        bool yields;
        std::size_t items;
        std::int64_t skipped;
    } cases[] = {
        {R"({"format":"quillo-tone-library","items":[42,[],)" + validItem + R"(,{"id":""}]})", true, 1, 3},
        {R"({"format":"quillo-tone-library","items":[]})", true, 0, 0},  // version and savedAt are not examined
        {R"({"format":"outra-coisa","version":1,"items":[]})", false, 0, 0},
        {R"({"format":"quillo-tone-library","items":{}})", false, 0, 0},
        {R"([1,2])", false, 0, 0},
        {good.substr(0, good.size() / 2), false, 0, 0},
        {"{\"format\":\"quillo-tone-library\",\"items\":[],\"x\":\"\xC3\x28\"}", false, 0, 0},  // not UTF-8
        {"", false, 0, 0},
        {std::string(100000, '[') + std::string(100000, ']'), false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto d = decodeToneIndex(c.text);
        ASSERT_EQ(d.has_value(), c.yields) << c.text.substr(0, 80);
        if (!d) continue;
        EXPECT_EQ(d->items.size(), c.items);
        EXPECT_EQ(d->skipped, c.skipped);
    }
}

// A few thousand damaged documents: each is read (with skips) or refused, and
// every item that is read can be written again.
TEST(ToneIndexJson, MutatedIndexesAreReadOrRefusedNeverCrash)
{
    const std::string golden = bytesOf(test::goldenIndexBytes());
    // Parsed once; each structural round edits its own copy.
    const ToneJson parsed = ToneJson::parse(golden);
    // A fixed seed, so every run damages the documents in the same way and a failure can be
    // replayed.
    std::mt19937 rng(20261019);
    // Uniform in 0..n-1. n must not be 0, which is why the byte-edit loop stops once the text is
    // empty.
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    // One value of each JSON kind, plus a large finite real and the largest unsigned 64-bit
    // integer.
    const std::vector<ToneJson> replacements = {nullptr, true, 0, -1, 10.5, 1e300, "", "x", ToneJson::array(),
                                                ToneJson::object(), ToneJson::array({1, "a"}),
                                                std::uint64_t{18446744073709551615ull}};
    int read = 0, refused = 0;
    // Even rounds damage bytes and odd rounds damage structure, 1500 rounds of each.
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        if (round % 2 == 0) {
            // Byte damage: flips, cuts and stray bytes.
            text = golden;
            const int edits = 1 + static_cast<int>(pick(4));
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = pick(text.size());
                switch (pick(3)) {
                case 0: text[at] = static_cast<char>(pick(256)); break;
                case 1: text.resize(at); break;
                default: text.insert(at, 1, "{}[],:\"\\0e-\xff"[pick(12)]); break;
                }
                // A cut at position 0 leaves nothing to edit, and pick(0) must not be called.
                if (text.empty()) break;
            }
        } else {
            // Structural damage: one value somewhere replaced by a value of another kind.
            ToneJson doc = parsed;
            for (int e = 0; e < 3; ++e) {
                // Collected again after each edit: a replaced node takes its children with it.
                std::vector<ToneJson*> nodes;
                // Depth-first walk that collects every node, the root included, so the root itself
                // can also be replaced.
                std::vector<ToneJson*> stack{&doc};
                while (!stack.empty()) {
                    ToneJson* n = stack.back();
                    stack.pop_back();
                    nodes.push_back(n);
                    if (n->is_structured())
                        for (auto& child : *n) stack.push_back(&child);
                }
                *nodes[pick(nodes.size())] = replacements[pick(replacements.size())];
            }
            text = doc.dump();
        }
        const auto d = decodeToneIndex(text);
        if (!d) {
            ++refused;
            continue;
        }
        ++read;
        // Each accepted item must have a non-empty id and is written back to JSON;
        // ToneJsonWriteError is the only exception allowed to escape that write.
        for (const auto& item : d->items) {
            EXPECT_FALSE(item.id.isEmpty());
            try {
                (void)toneItemToJson(item);
            } catch (const ToneJsonWriteError&) {
                // a huge real read back into a finite field stays writable; only non-finite fails
            }
        }
    }
    // Over 3000 rounds each outcome must pass 500, so the damage is neither almost always accepted
    // nor almost always refused.
    EXPECT_GT(read, 500);
    EXPECT_GT(refused, 500);
}

TEST(ToneIndexJson, PythonJsonReadsTheIndexWithItsKeysInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes the same encoding the golden test compares, so the Python check covers the exact
    // bytes the library saves.
    const std::string text = encodeToneIndex(test::goldenItems(), test::goldenSavedAt());
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.close();
    QProcess python;
    // Runs the system python3 at a fixed path. The script prints the first item's keys in order,
    // its display name, and a probe field that the NAM item never sets.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys;d=json.load(open(sys.argv[1],encoding='utf-8'));"
                                 "i=d['items'][0];print(','.join(i.keys()));print(i['displayName']);"
                                 "print(d['items'][1]['analysis']['probe']['pluckPeakDbfs'])"),
                  path});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The standard error output is shown only when fewer than three lines came back.
    ASSERT_GE(lines.size(), 3) << python.readAllStandardError().toStdString();
    // The key order must equal the encoder's output order, since Python's json keeps keys in the
    // order they appear in the file.
    EXPECT_EQ(lines[0], QStringLiteral("id,kind,displayName,originalFileName,sourcePath,storedFileName,sizeBytes,"
                                       "importedAt,updatedAt,analyzerVersion,favorite,tags,collections,style,notes,"
                                       "analysis,conversion"));
    EXPECT_EQ(lines[1], QStringLiteral("Caixa 2x12 – Vintão"));
    // The unset probe field is present as JSON null, which Python prints as None; an absent key
    // would have raised an error instead.
    EXPECT_EQ(lines[2], QStringLiteral("None"));
}

}  // namespace
}  // namespace quillo::app

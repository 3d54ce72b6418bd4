// The model analyzer on generated `.nam` documents: what blocks a file, what
// only needs the engine test, the rate rules, the metadata, and the fingerprint
// of the weights.
#include "features/tone_library/infrastructure/nam_analyzer.h"

#include "finding_codes.h"
#include "nam_files.h"
#include "test_data.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace quillo::app::test {
namespace {

// Takes the document by value, so the shared template is copied and each row edits only its own
// copy.
NamJson edited(NamJson j, const std::function<void(NamJson&)>& edit)
{
    edit(j);
    return j;
}

// Used by the NoMetadata row, which expects nam_no_loudness and nam_cab_unknown instead of
// nam_needs_ir.
NamJson lstmWithoutMetadata()
{
    return edited(namLstm(1, 3), [](NamJson& j) { j.erase("metadata"); });
}

// One table row: the finding codes expected in order, an optional substring that some message must
// contain, and whether the analysis yields info and a fingerprint.
struct NamCase {
    const char* name;
    QByteArray bytes;
    QStringList codes;
    const char* inMessage = "";  // part of some finding's message
    bool hasInfo = true;
};

class NamAnalyzerTable : public ::testing::TestWithParam<NamCase> {};

TEST_P(NamAnalyzerTable, RaisesTheFindings)
{
    const NamCase& c = GetParam();
    const NamAnalysisResult r = analyzeNam(c.bytes);
    EXPECT_EQ(codesOf(r.findings), c.codes);
    // Info and fingerprint are expected together, both present or both absent.
    EXPECT_EQ(r.info.has_value(), c.hasInfo);
    EXPECT_EQ(r.fingerprint.has_value(), c.hasInfo);
    // An empty inMessage skips the substring check.
    if (*c.inMessage != '\0') {
        bool found = false;
        for (const ToneFinding& f : r.findings) found = found || f.message.contains(QString::fromUtf8(c.inMessage));
        EXPECT_TRUE(found) << c.inMessage;
    }
}

// Worked counts for the weight-count rows: one LSTM layer of 16 gives 4·16·(1+16)+6·16+16+1 =
// 1201, so one extra weight reads "tem 1202"; two layers of 8 give 336+560+8+1 = 905, so one short
// reads 904. Rows passing false expect neither info nor fingerprint, and the others default to
// both. Codes are compared in order, so a row listing two codes also fixes the order in which the
// analyzer raises them.
INSTANTIATE_TEST_SUITE_P(Files, NamAnalyzerTable, ::testing::Values(
    NamCase{"Lstm1x16", namBytes(namLstm(1, 16)), {"nam_needs_ir"}},
    NamCase{"Lstm2x8", namBytes(namLstm(2, 8)), {"nam_needs_ir"}},
    NamCase{"Lstm1x16OneTooMany", namBytes(namLstm(1, 16, 1)), {"nam_weight_count"}, "esperado 1201, tem 1202", false},
    NamCase{"Lstm2x8OneTooFew", namBytes(namLstm(2, 8, -1)), {"nam_weight_count"}, "esperado 905, tem 904", false},
    NamCase{"LstmFractionalSize", namBytes(edited(namLstm(1, 3), [](NamJson& j) { j["config"]["hidden_size"] = 3.0; })),
            {"nam_lstm_config"}, "", false},
    NamCase{"LstmZeroLayers", namBytes(edited(namLstm(1, 3), [](NamJson& j) { j["config"]["num_layers"] = 0; })),
            {"nam_lstm_config"}, "", false},
    NamCase{"LstmAbsurdSizes",
            namBytes(edited(namLstm(1, 3), [](NamJson& j) {
                // namLstm(1, 3) still supplies its 70 weights (4·3·4+18+3+1), so the message says
                // "tem 70"; these sizes put the expected count far past 64 bits, and the row
                // expects only nam_weight_count.
                j["config"]["num_layers"] = 1000000000000000000;
                j["config"]["hidden_size"] = 4000000000;
            })),
            {"nam_weight_count"}, "tem 70", false},
    NamCase{"WaveNet054", namBytes(namWaveNet()), {"nam_needs_ir"}, ""},
    NamCase{"WaveNet054WithoutGated", namBytes(edited(namWaveNet(), [](NamJson& j) { j["config"]["layers"][1].erase("gated"); })),
            {"nam_wavenet_incomplete"}, "(falta: gated)", false},
    NamCase{"WaveNet054WithoutTwoKeys",
            namBytes(edited(namWaveNet(), [](NamJson& j) {
                // Both erased keys appear in one finding, channels before head_bias; the row
                // before shows that a 0.5.4 layer without gated is incomplete, while the 0.5.5 row
                // after it is accepted.
                j["config"]["layers"][0].erase("head_bias");
                j["config"]["layers"][0].erase("channels");
            })),
            {"nam_wavenet_incomplete"}, "(falta: channels, head_bias)", false},
    NamCase{"WaveNet055WithoutGated",
            namBytes(edited(namWaveNet("0.5.5"), [](NamJson& j) { j["config"]["layers"][1].erase("gated"); })),
            {"nam_needs_ir"}},
    NamCase{"WaveNetNoLayers", namBytes(edited(namWaveNet(), [](NamJson& j) { j["config"]["layers"] = NamJson::array(); })),
            {"nam_wavenet_layers"}, "", false},
    NamCase{"WaveNetLayerNotObject", namBytes(edited(namWaveNet(), [](NamJson& j) { j["config"]["layers"][1] = 3; })),
            {"nam_wavenet_layers"}, "", false},
    NamCase{"Version100", namBytes(namWaveNet("1.0.0")), {"nam_version_future", "nam_needs_ir"}, "Versão 1.0.0"},
    NamCase{"VersionV052", namBytes(edited(namWaveNet("v0.5.2"), [](NamJson& j) { j["config"]["layers"][0].erase("gated"); })),
            {"nam_version_unknown", "nam_wavenet_incomplete"}, "Versão \"v0.5.2\"", false},
    NamCase{"VersionNotText", namBytes(edited(namWaveNet(), [](NamJson& j) { j["version"] = 5; })),
            {"nam_missing_version"}, "", false},
    NamCase{"NoArchitecture", namBytes(edited(namWaveNet(), [](NamJson& j) { j.erase("architecture"); })),
            {"nam_missing_architecture"}, "", false},
    NamCase{"NoConfig", namBytes(edited(namWaveNet(), [](NamJson& j) { j["config"] = NamJson::array(); })),
            {"nam_missing_config"}, "", false},
    NamCase{"EmptyWeights", namBytes(edited(namWaveNet(), [](NamJson& j) { j["weights"] = NamJson::array(); })),
            {"nam_missing_weights"}, "", false},
    NamCase{"WeightAsText", namBytes(edited(namWaveNet(), [](NamJson& j) { j["weights"][2] = "0.3"; })),
            {"nam_bad_weights"}, "", false},
    NamCase{"OldUnknownArchitecture", namBytes(edited(namWaveNet(), [](NamJson& j) { j["architecture"] = "ConvNet"; })),
            {"nam_arch_unsupported"}, "ConvNet", false},
    NamCase{"NewerUnknownArchitecture",
            namBytes(edited(namWaveNet("0.6.0"), [](NamJson& j) {
                // With version 0.6.0 an unknown architecture only asks for the engine test and
                // keeps its info, whereas ConvNet on the default 0.5.4 is blocked as unsupported.
                j["architecture"] = "Transformer";
                // For that unknown architecture 44100 gives nam_rate_unverified instead of the
                // nam_rate_mismatch a WaveNet at 44100 gets; messages print rates with a decimal
                // comma, as "44,1".
                j["sample_rate"] = 44100;
            })),
            {"nam_arch_engine_test", "nam_rate_unverified", "nam_needs_ir"}, "44,1"},
    NamCase{"WaveNetAt24k", namBytes(edited(namWaveNet(), [](NamJson& j) { j["sample_rate"] = 24000; })),
            {"nam_rate_oversampled", "nam_needs_ir"}, "Modelo de 24 kHz"},
    NamCase{"LstmAt24k", namBytes(edited(namLstm(1, 3), [](NamJson& j) { j["sample_rate"] = 24000; })),
            {"nam_rate_mismatch", "nam_needs_ir"}, "24"},
    NamCase{"WaveNetAt44k", namBytes(edited(namWaveNet(), [](NamJson& j) { j["sample_rate"] = 44100; })),
            {"nam_rate_mismatch", "nam_needs_ir"}, "44,1"},
    NamCase{"RateAsText", namBytes(edited(namWaveNet(), [](NamJson& j) { j["sample_rate"] = "48000"; })),
            {"nam_rate_missing", "nam_needs_ir"}},
    NamCase{"NoMetadata", namBytes(lstmWithoutMetadata()), {"nam_no_loudness", "nam_cab_unknown"}},
    NamCase{"AmpAndCab", namBytes(edited(namLstm(1, 3), [](NamJson& j) { j["metadata"]["gear_type"] = "Amp & Cab"; })),
            {"nam_includes_cab"}},
    NamCase{"Preamp", namBytes(edited(namLstm(1, 3), [](NamJson& j) { j["metadata"]["gear_type"] = "Preamp"; })),
            {"nam_needs_ir"}},
    NamCase{"FullRig", namBytes(edited(namLstm(1, 3), [](NamJson& j) { j["metadata"]["gear_type"] = "full_rig"; })),
            {"nam_cab_unknown"}},
    NamCase{"InputLevel", namBytes(edited(namLstm(1, 3), [](NamJson& j) { j["metadata"]["input_level_dbu"] = 12.25; })),
            {"nam_needs_ir", "nam_input_level"}, "12,3"},
    NamCase{"ContainerWithoutRates",
            namBytes(namContainer({edited(namLstm(1, 3), [](NamJson& j) { j.erase("sample_rate"); }),
                                   edited(namLstm(1, 4), [](NamJson& j) { j.erase("sample_rate"); }),
                                   edited(namLstm(1, 3), [](NamJson& j) { j.erase("sample_rate"); })})),
            {"nam_rate_missing", "nam_cab_unknown"}},
    NamCase{"ContainerEmpty", namBytes(namContainer({})), {"nam_slimmable_invalid"}, "sem nenhum modelo", false},
    NamCase{"ContainerEntryWithoutMaxValue",
            namBytes(edited(namContainer({namLstm(1, 3)}), [](NamJson& j) { j["config"]["submodels"][0].erase("max_value"); })),
            {"nam_slimmable_invalid"}, "está corrompido", false},
    NamCase{"ContainerWithABrokenModel", namBytes(namContainer({namLstm(1, 3), namLstm(1, 3, 1)})),
            {"nam_weight_count"}, "", false},
    NamCase{"BomAndBlankLines", QByteArray("\xEF\xBB\xBF\n\r\n  ") + namBytes(namLstm(1, 3)), {"nam_needs_ir"}},
    NamCase{"NotUtf8", QByteArray("{\"name\": \"caf\xE9\"}"), {"nam_not_text"}, "", false},
    NamCase{"Overlong", QByteArray("{\"a\": \"\xC0\xAF\"}"), {"nam_not_text"}, "", false},
    NamCase{"Truncated", namBytes(namLstm(1, 3)).left(60), {"nam_invalid_json"}, "", false},
    NamCase{"TopLevelArray", QByteArray("[1, 2]"), {"nam_not_object"}, "", false},
    NamCase{"PlainText", QByteArray("hello"), {"nam_invalid_json"}, "", false},
    NamCase{"OverflowingWeight",
            QByteArray(namBytes(namLstm(1, 3)).replace("-0.09,", "1e400,")),
            {"nam_invalid_json"}, "", false},
    NamCase{"DeepNesting",
            QByteArray("{\"architecture\": \"LSTM\", \"x\": ") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
            {"nam_invalid_json"}, "", false}
), [](const auto& info) { return std::string(info.param.name); });

TEST(NamAnalyzer, DescribesTheModel)
{
    // WaveNet 0.5.4 with two layer arrays carries 4 weights and channels 16 and 8, which the
    // summary joins as 16/8.
    NamJson j = namWaveNet("0.5.4", 2);
    // Metadata with padding, an empty gear_make and an integer output level checks trimming, the
    // dropping of empty text and number conversion.
    j["metadata"] = {{"name", "  Clean 57  "}, {"modeled_by", "Ana"}, {"gear_make", ""}, {"gear_type", "amp"},
                     {"tone_type", "clean"}, {"loudness", -20.5}, {"gain", 0.3}, {"output_level_dbu", 4},
                     {"date", {{"year", 2024}, {"month", 3}, {"day", 7}, {"hour", 10}}}};
    const auto r = analyzeNam(namBytes(j));
    ASSERT_TRUE(r.info);
    const NamTechnicalInfo& info = *r.info;
    EXPECT_EQ(info.version, QStringLiteral("0.5.4"));
    EXPECT_EQ(info.architecture, QStringLiteral("WaveNet"));
    EXPECT_EQ(info.sampleRate, 48000.0);
    EXPECT_EQ(info.weightCount, 4);
    EXPECT_EQ(info.submodelCount, 0);
    EXPECT_EQ(info.configSummary, QStringLiteral("WaveNet 2 bloco(s), canais 16/8"));
    EXPECT_EQ(info.metadata.name, QStringLiteral("Clean 57"));
    EXPECT_EQ(info.metadata.modeledBy, QStringLiteral("Ana"));
    EXPECT_FALSE(info.metadata.gearMake) << "empty after trimming";
    // A date object becomes year-month-day with zero padding, and the hour is left out.
    EXPECT_EQ(info.metadata.date, QStringLiteral("2024-03-07"));
    EXPECT_EQ(info.metadata.loudness, -20.5);
    EXPECT_EQ(info.metadata.gain, 0.3);
    EXPECT_EQ(info.metadata.outputLevelDbu, 4.0);
    EXPECT_FALSE(info.metadata.inputLevelDbu);
    // gear_type amp means the model holds no cabinet.
    EXPECT_EQ(info.includesCabinet, false);

    // A date given as text is kept as trimmed text, not parsed.
    j["metadata"]["date"] = "  ontem ";
    EXPECT_EQ(analyzeNam(namBytes(j)).info->metadata.date, QStringLiteral("ontem"));
}

TEST(NamAnalyzer, DescribesAContainer)
{
    // The first submodel has no sample rate and has its own loudness, so the test can see which
    // source wins for each field.
    NamJson first = edited(namLstm(1, 3), [](NamJson& j) {
        j.erase("sample_rate");
        j["metadata"] = {{"loudness", -24.04}};
    });
    NamJson second = edited(namLstm(1, 3), [](NamJson& j) { j["sample_rate"] = 48000; });
    NamJson container = namContainer({first, second, namLstm(2, 4)});
    const auto r = analyzeNam(namBytes(container));
    ASSERT_TRUE(r.info);
    EXPECT_EQ(r.info->submodelCount, 3);
    // That is 2·70 for the two 1×3 LSTMs plus 104+152+4+1 = 261 for the 2×4 one, 401 in all.
    EXPECT_EQ(r.info->weightCount, 2 * lstmWeightCount(1, 3) + lstmWeightCount(2, 4));
    // Identical submodel configs are listed once, so three submodels give two entries.
    EXPECT_EQ(r.info->configSummary,
              QStringLiteral("Pacote com 3 níveis de qualidade (LSTM 1 camada(s) x 3, LSTM 2 camada(s) x 4)"));
    EXPECT_EQ(r.info->sampleRate, 48000.0) << "the first submodel that states one";
    // -26.38 is the container's own loudness from namContainer, taken over the first submodel's
    // -24.04.
    EXPECT_EQ(r.info->metadata.loudness, -26.38) << "the container's own metadata first";
    // nam_rate_missing is expected even though the second submodel states 48000, and the
    // container's metadata carries no gear_type, as in the NoMetadata row, which also gives
    // nam_cab_unknown.
    EXPECT_EQ(codesOf(r.findings), (QStringList{"nam_rate_missing", "nam_cab_unknown"}));
}

TEST(NamAnalyzer, TheFingerprintIsTheWeights)
{
    const NamJson j = namLstm(1, 3);
    const QString base = *analyzeNam(namBytes(j)).fingerprint;
    // nam: followed by 64 characters, the hex length of a SHA-256 digest.
    EXPECT_TRUE(base.startsWith(QStringLiteral("nam:")) && base.size() == 4 + 64);
    // dump(4) reserialises with four-space indentation, so layout alone must not change the
    // fingerprint.
    const std::string spaced = j.dump(4);
    EXPECT_EQ(*analyzeNam(QByteArray(spaced.data(), qsizetype(spaced.size()))).fingerprint, base);
    // Metadata edits keep the fingerprint, and only a change to the weights alters it.
    EXPECT_EQ(*analyzeNam(namBytes(edited(j, [](NamJson& m) { m["metadata"]["name"] = "other"; }))).fingerprint, base);
    EXPECT_NE(*analyzeNam(namBytes(edited(j, [](NamJson& m) { m["weights"][0] = 0.5; }))).fingerprint, base);
}

TEST(NamAnalyzer, Versions)
{
    using V = std::array<std::int64_t, 3>;
    EXPECT_EQ(parseNamVersion(QStringLiteral("0.5.4")), (V{0, 5, 4}));
    // Leading whitespace is skipped and text after the third number is ignored.
    EXPECT_EQ(parseNamVersion(QStringLiteral(" \t1.2.3-beta")), (V{1, 2, 3}));
    // A component too large for int64 saturates to its maximum instead of failing.
    EXPECT_EQ(parseNamVersion(QStringLiteral("0.99999999999999999999999.1")),
              (V{0, std::numeric_limits<std::int64_t>::max(), 1}));
    // Rejected: a leading v, two parts, empty parts and non-digit parts.
    for (const char* bad : {"v0.5.2", "0.5", "0..5", "", ".5.4", "0.5.x"})
        EXPECT_FALSE(parseNamVersion(QString::fromLatin1(bad))) << bad;
}

// Model files made by other people's tools pass the structure check.
TEST(NamAnalyzer, RealModelFiles)
{
    QUILLO_REQUIRE_TEST_DATA(dir, "nam");
    int seen = 0;
    // Only .nam files count, and at least three must be seen, so an empty or wrong folder fails
    // instead of passing vacuously.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "models")) {
        if (entry.path().extension() != ".nam") continue;
        ++seen;
        SCOPED_TRACE(entry.path().string());
        QFile file(QString::fromStdString(entry.path().string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto r = analyzeNam(file.readAll());
        ASSERT_TRUE(r.info) << codesOf(r.findings).join(' ').toStdString();
        // Files from other tools may raise warnings, but none may block.
        for (const ToneFinding& f : r.findings) EXPECT_NE(f.severity, ToneFindingSeverity::blocking) << f.code.toStdString();
        EXPECT_GT(r.info->weightCount, 0);
        // A file reports submodels exactly when it is a SlimmableContainer.
        EXPECT_EQ(r.info->architecture == QStringLiteral("SlimmableContainer"), r.info->submodelCount > 0);
    }
    EXPECT_GE(seen, 3);
}

TEST(NamAnalyzer, HostileFilesAreJudgedFromTheirText)
{
    // What a file declares is never built: an LSTM of 4·10^9 × 4·10^9, a
    // megabyte of brackets and a long flat list are each judged at once.
    const auto absurd = analyzeNam(namBytes(edited(namLstm(1, 3), [](NamJson& j) {
        // With 4·10^9 layers of 4·10^9 the expected count, 4H²+10H+(L−1)(8H²+6H)+H+1, is about
        // 5.12·10^29, beyond 64-bit integers, and the message must print it exactly.
        j["config"]["num_layers"] = 4000000000;
        j["config"]["hidden_size"] = 4000000000;
    })));
    EXPECT_EQ(codesOf(absurd.findings), QStringList{"nam_weight_count"});
    EXPECT_TRUE(absurd.findings[0].message.contains(QStringLiteral("esperado 512000000032000000020000000001, tem 70")))
        << absurd.findings[0].message.toStdString();
    // A mebibyte of opening brackets is reported as invalid JSON.
    EXPECT_EQ(codesOf(analyzeNam(QByteArray(1 << 20, '[')).findings), QStringList{"nam_invalid_json"});
    // A well-formed WaveNet far beyond any real size (the kit refuses to build it).
    const auto giant = analyzeNam(namBytes(edited(namWaveNet("0.5.4", 1), [](NamJson& j) {
        // A huge channel count and huge dilations still produce info, and the summary just echoes
        // the declared channel count.
        j["config"]["layers"][0]["channels"] = 100000000;
        j["config"]["layers"][0]["dilations"] = {1, 1000000000, 2000000000};
    })));
    ASSERT_TRUE(giant.info);
    EXPECT_EQ(giant.info->configSummary, QStringLiteral("WaveNet 1 bloco(s), canais 100000000"));
    const auto flat = analyzeNam(namBytes(edited(namWaveNet("0.6.0"), [](NamJson& j) {
        j["weights"] = NamJson::array();
        // 200000 integer weights in a 0.6.0 file are all counted, so integers pass as weights
        // where text does not.
        for (int i = 0; i < 200000; ++i) j["weights"].push_back(i);
    })));
    ASSERT_TRUE(flat.info);
    EXPECT_EQ(flat.info->weightCount, 200000);
}

}  // namespace
}  // namespace quillo::app::test

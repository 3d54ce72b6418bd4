// The stage routing's stored form, its engine block, its warnings and the
// ready-made layouts.
#include "features/stage_pro/stage_layout.h"
#include "features/stage_pro/stage_pro_config.h"
#include "stage_output_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace quillo::app;

namespace {

using Json = nlohmann::ordered_json;

// The exact text of a default configuration. ordered_json keeps insertion order and the dump is
// compared as a string, so key order and forms such as "-6.0" matter.
const std::string kDefaultText =
    R"({"v":1,"enabled":false,"sumTrim":-6.0,"outputs":[],"clickOn":false,"bpm":120.0,"bpb":4,"sub":1,)"
    R"("accent":true,"sound":0,"retL":-1,"retR":-1})";

TEST(StageProConfigJson, ADefaultConfigurationIsWrittenExactly)
{
    EXPECT_EQ(StageProConfig{}.toJson().dump(), kDefaultText);
    EXPECT_EQ(StageOutput{}.toJson().dump(),
              R"({"ch":0,"n":2,"role":0,"mode":0,"level":0.0,"guitar":0.0,"click":-60.0,"ret":-60.0,)"
              R"("inv":false,"eq":false,"lc":0.0,"hc":0.0,"lo":0.0,"mid":0.0,"midHz":1000.0,"hi":0.0})");
}

// `expected` is what the read gives, as changes to the default configuration's
// JSON (each entry of "outputs" as changes to a default output); null: the read fails.
struct ReadCase {
    // Used as the generated test name.
    const char* name;
    // JSON as it could be stored.
    const char* stored;
    // The text "null" means the read must throw.
    const char* expected;
};

// Starts from the default configuration's JSON and applies the changes. Other top-level keys
// overwrite their default values. "outputs" is replaced as a whole, each entry being a default
// output with its own changes applied. For example, {"outputs":[{"n":1}]} gives a single default
// output whose "n" is 1.
Json expectedJson(const Json& changes)
{
    Json result = StageProConfig{}.toJson();
    for (const auto& [key, value] : changes.items()) {
        if (key != "outputs") {
            result[key] = value;
            continue;
        }
        result["outputs"] = Json::array();
        for (const Json& outputChanges : value) {
            Json output = StageOutput{}.toJson();
            for (const auto& [k, v] : outputChanges.items()) output[k] = v;
            result["outputs"].push_back(output);
        }
    }
    return result;
}

class StageProConfigRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StageProConfigRead, GivesTheDefaultsTheClampsOrAFailure)
{
    const ReadCase& c = GetParam();
    const Json stored = Json::parse(c.stored);
    const Json expected = Json::parse(c.expected);
    // A JSON null as the expectation means the read throws StageProConfigError.
    if (expected.is_null()) {
        EXPECT_THROW(StageProConfig::fromJson(stored), StageProConfigError);
        return;
    }
    const StageProConfig read = StageProConfig::fromJson(stored);
    // The read is written back out and compared with the expectation, so clamped or truncated
    // values show as they would be stored.
    EXPECT_EQ(read.toJson().dump(), expectedJson(expected).dump());
    // The restart count is never taken from stored JSON, whatever the input holds.
    EXPECT_EQ(read.clickRestartCount, 0);
}

// Notable cases: numbers are truncated toward zero (bpb 3.9 gives 3, retR -1.5 gives -1). Channel
// count is clamped to 1..2, role to 0..2 and mode to 0..4, with nothing clamped at the top of the
// header fields. Flags turn on only for a literal true, accent turns off only for a literal false,
// and non-object output entries are skipped. A value of the wrong type, or an integer beyond the
// int range, fails the whole read.
INSTANTIATE_TEST_SUITE_P(
    Cases, StageProConfigRead,
    ::testing::Values(
        ReadCase{"EmptyObject", "{}", "{}"},
        ReadCase{"VersionIgnored", R"({"v":7})", "{}"},
        ReadCase{"NullsTakeTheDefaults", R"({"bpm":null,"outputs":null,"retL":null,"sumTrim":null})", "{}"},
        ReadCase{"AccentNull", R"({"accent":null})", "{}"},
        ReadCase{"AccentFalse", R"({"accent":false})", R"({"accent":false})"},
        ReadCase{"AccentOnlyOffWhenExactlyFalse", R"({"accent":0})", "{}"},
        ReadCase{"FlagsOnlyOnWhenExactlyTrue", R"({"enabled":1,"clickOn":"true"})", "{}"},
        ReadCase{"FlagsOn", R"({"enabled":true,"clickOn":true})", R"({"enabled":true,"clickOn":true})"},
        ReadCase{"NumbersInEitherForm",
                 R"({"sumTrim":-3,"bpm":90.5,"bpb":3.9,"sub":2.0,"sound":1,"retL":0.7,"retR":-1.5})",
                 R"({"sumTrim":-3.0,"bpm":90.5,"bpb":3,"sub":2,"sound":1,"retL":0,"retR":-1})"},
        ReadCase{"NoClampAtTheTop", R"({"sumTrim":12,"bpm":1000,"bpb":99,"sub":-4})",
                 R"({"sumTrim":12.0,"bpm":1000.0,"bpb":99,"sub":-4})"},
        ReadCase{"IntegerFieldsAtTheirLimits", R"({"bpb":2147483647,"retR":-2147483648})",
                 R"({"bpb":2147483647,"retR":-2147483648})"},
        ReadCase{"OutputClamps", R"({"outputs":[{"n":5},{"n":0,"role":7,"mode":-3},{"ch":-4,"role":-1,"mode":9}]})",
                 R"({"outputs":[{"n":2},{"n":1,"role":2,"mode":0},{"ch":-4,"role":0,"mode":4}]})"},
        ReadCase{"OutputEntriesThatAreNotObjectsSkipped",
                 R"({"outputs":[3,"x",null,[],{"ch":5,"inv":true,"eq":1,"click":-9,"midHz":2500}]})",
                 R"({"outputs":[{"ch":5,"inv":true,"click":-9.0,"midHz":2500.0}]})"},
        ReadCase{"StringWhereANumberBelongs", R"({"bpm":"120"})", "null"},
        ReadCase{"BoolWhereANumberBelongs", R"({"sound":true})", "null"},
        ReadCase{"ListWhereANumberBelongs", R"({"sumTrim":[1]})", "null"},
        ReadCase{"HugeBeatsPerBar", R"({"enabled":true,"bpb":1e12})", "null"},
        ReadCase{"BeatsPerBarBelowAnyInt", R"({"bpb":-3000000000})", "null"},
        ReadCase{"HugeUnsignedReturn", R"({"retL":18446744073709551615})", "null"},
        ReadCase{"HugeOutputChannel", R"({"outputs":[{"ch":4294967296}]})", "null"},
        ReadCase{"HugeChannelCount", R"({"outputs":[{"n":1e300}]})", "null"},
        ReadCase{"StringInAnOutput", R"({"outputs":[{"level":"alto"}]})", "null"},
        ReadCase{"OutputsNotAList", R"({"outputs":{"ch":1}})", "null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StageProConfigJson, EveryFieldSurvivesAWriteAndARead)
{
    StageOutput out;
    out.channel = 3;
    out.channels = 1;
    out.role = StageRole::monitor;
    out.mode = StageMode::copyR;
    out.levelDb = -2.5;
    out.guitarDb = -100.0;
    out.clickDb = -6.0;
    out.returnDb = 1.5;
    out.invertPhase = true;
    out.eqOn = true;
    out.lowCutHz = 80.0;
    out.highCutHz = 12000.0;
    out.lowDb = 2.0;
    out.midDb = -3.5;
    out.midHz = 750.0;
    out.highDb = 4.5;
    const StageProConfig config{.enabled = true, .sumTrimDb = -3.0, .outputs = {out, StageOutput{}}, .clickOn = true,
                                .bpm = 97.5, .beatsPerBar = 7, .subdivision = 3, .accent = false, .sound = 1,
                                .returnInputL = 1, .returnInputR = 0, .clickRestartCount = 9};
    // Goes through text, so the test also covers dumping and parsing, not only the in-memory JSON.
    const StageProConfig read = StageProConfig::fromJson(Json::parse(config.toJson().dump()));
    // The two sides are compared as JSON, field by field, including both outputs.
    EXPECT_EQ(read.toJson(), config.toJson());
    EXPECT_EQ(read.clickRestartCount, 0);  // never stored
}

// --- The engine block -----------------------------------------------------------

TEST(StageProBlock, TenOutputsSendTheFirstEightAndAreAllChecked)
{
    // Ten outputs with a distinct value in every header field.
    StageProConfig config{.enabled = true, .sumTrimDb = -3.0, .clickOn = true, .bpm = 97.5, .beatsPerBar = 7,
                          .subdivision = 3, .accent = false, .sound = 1, .returnInputL = 2, .returnInputR = 3,
                          .clickRestartCount = 5};
    for (int k = 0; k < 10; ++k) config.outputs.push_back(quillo::test::distinctOutput(k));
    const auto block = config.toFloats();
    // 16 header floats plus 8 output slots of 16 floats each: 16 + 128 = 144.
    ASSERT_EQ(block.size(), 144u);

    const std::vector<float> header(block.begin(), block.begin() + 16);
    // Header order: enabled, trim, output count capped at 8, click, bpm, beats per bar,
    // subdivision, accent, sound, left and right return, restart count, then four unused zeros.
    EXPECT_EQ(header, (std::vector<float>{1, -3, 8, 1, 97.5f, 7, 3, 0, 1, 2, 3, 5, 0, 0, 0, 0}));
    for (int k = 0; k < 8; ++k) {
        // Output k occupies floats 16+16k up to 32+16k.
        const std::vector<float> slot(block.begin() + 16 + 16 * k, block.begin() + 32 + 16 * k);
        const float f = static_cast<float>(k);
        // Within a slot, booleans are sent as 0 or 1, in the same field order as distinctOutput.
        EXPECT_EQ(slot, (std::vector<float>{3 * f + 1, float(1 + k % 2), float(k % 3), float((k + 1) % 5), -1.5f - f,
                                            -2.5f - f, -3.5f - f, -4.5f - f, float(k % 2), float(k % 3 == 0),
                                            40 + f, 9000 + f, 1 + f, -1 - f, 500 + 100 * f, 0.5f + f}))
            << "output " << k;
    }

    // Outputs nine and ten are not sent, yet the warnings see them: on an
    // interface of 30 outputs all ten fit; on 29 the tenth (a pair from
    // channel 29) lies beyond it.
    EXPECT_TRUE(config.problemsFor(4, 30).isEmpty()) << config.problemsFor(4, 30).join('\n').toStdString();
    // The tenth output, k = 9, starts at zero-based channel 28 and is a pair (1 + 9 % 2 = 2). It
    // needs outputs 29-30 in one-based terms, so an interface of 29 outputs leaves it mute.
    EXPECT_EQ(config.problemsFor(4, 29),
              QStringList{QStringLiteral("Saída 29-30: a interface só tem 29 saída(s). Ela fica muda.")});
}

TEST(StageProBlock, NoOutputsLeaveEverySlotZeroEvenWhenOn)
{
    // Only enabled is set, so every other value is a default and there are no outputs.
    const StageProConfig config{.enabled = true};
    const auto block = config.toFloats();
    EXPECT_EQ(block[0], 1.0f);
    EXPECT_EQ(block[1], -6.0f);
    // The output count is 0 even though the stage is on.
    EXPECT_EQ(block[2], 0.0f);
    EXPECT_EQ(block[4], 120.0f);
    EXPECT_EQ(block[7], 1.0f);  // accent
    EXPECT_EQ(block[9], -1.0f);
    // From float 11 on, the restart count and all eight output slots are zero.
    for (size_t i = 11; i < block.size(); ++i) EXPECT_EQ(block[i], 0.0f) << "index " << i;
}

TEST(StageProBlock, ValuesBeyondTheFloatRangeStayFiniteAndUnclamped)
{
    // Out-of-range values are clamped to the float limits rather than becoming infinite, and they
    // are not limited to the engine's ranges.
    StageOutput out;
    out.levelDb = 1e300;
    out.highCutHz = 50000.0;  // beyond what the engine takes: the engine clamps, not the block
    const StageProConfig config{.outputs = {out}, .bpm = -1e300};
    const auto block = config.toFloats();
    EXPECT_EQ(block[4], -std::numeric_limits<float>::max());
    // Float 4 of the first slot is levelDb, so 1e300 arrives as the largest float.
    EXPECT_EQ(block[16 + 4], std::numeric_limits<float>::max());
    EXPECT_EQ(block[16 + 11], 50000.0f);
}

// --- Warnings -------------------------------------------------------------------

StageOutput at(int channel, int channels, StageRole role = StageRole::foh, double clickDb = -60.0,
               double returnDb = -60.0)
{
    // Builds an output with the given placement, role and volumes, leaving every other field at
    // its default.
    StageOutput o;
    o.channel = channel;
    o.channels = channels;
    o.role = role;
    o.clickDb = clickDb;
    o.returnDb = returnDb;
    return o;
}

// inputs and outputs are the interface's channel counts. expected is the full warning list, in
// order.
struct ProblemCase {
    const char* name;
    StageProConfig config;
    int inputs, outputs;
    std::vector<const char*> expected;
};

class StageProProblems : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(StageProProblems, NamesEachProblemInOrder)
{
    const ProblemCase& c = GetParam();
    QStringList expected;
    for (const char* text : c.expected) expected << QString::fromUtf8(text);
    // Compared as a whole list, so both the order and any repeated warnings count.
    EXPECT_EQ(c.config.problemsFor(c.inputs, c.outputs), expected);
}

const char* const kClickWarning =
    "Metrônomo ligado, mas nenhuma saída de MONITOR tem volume de click. Ele nunca toca no PA/FOH.";
const char* const kReturnWarning = "Retorno do técnico escolhido, mas nenhuma saída de MONITOR tem volume de retorno.";

// Channels are zero-based in the config and one-based in the text, so at(1,2) is reported as
// "Saída 2-3". Overlaps are reported per extra use of a channel: three monos on one channel give
// the message twice. A click volume of -60 counts as silent, while -59.5 is enough. Only monitor
// outputs count for the click and the return, so a click on FOH or on "other" still warns. The
// last case fixes the order: outputs beyond the interface, shared channels, return input, click,
// then return volume.
INSTANTIATE_TEST_SUITE_P(
    Cases, StageProProblems,
    ::testing::Values(
        ProblemCase{"Fits", {.outputs = {at(0, 1), at(1, 1, StageRole::monitor, -9, 0)}, .clickOn = true,
                             .returnInputL = 1},
                    2, 2, {}},
        ProblemCase{"PairBeyondTheInterface", {.outputs = {at(1, 2)}}, 2, 2,
                    {"Saída 2-3: a interface só tem 2 saída(s). Ela fica muda."}},
        ProblemCase{"MonoBeyondTheInterface", {.outputs = {at(0, 2), at(4, 1)}}, 2, 2,
                    {"Saída 5: a interface só tem 2 saída(s). Ela fica muda."}},
        ProblemCase{"TwoPairsOnOneChannel", {.outputs = {at(0, 2), at(0, 2)}}, 2, 2,
                    {"Canal 1 usado por duas saídas: os sinais se somam.",
                     "Canal 2 usado por duas saídas: os sinais se somam."}},
        ProblemCase{"ThreeOutputsOnOneChannel", {.outputs = {at(0, 1), at(0, 1), at(0, 1)}}, 2, 2,
                    {"Canal 1 usado por duas saídas: os sinais se somam.",
                     "Canal 1 usado por duas saídas: os sinais se somam."}},
        ProblemCase{"ClickAtMinus60ReachesNoMonitor",
                    {.outputs = {at(0, 1), at(1, 1, StageRole::monitor, -60)}, .clickOn = true}, 2, 2,
                    {kClickWarning}},
        ProblemCase{"ClickAtMinus59AndAHalfDoes",
                    {.outputs = {at(0, 1), at(1, 1, StageRole::monitor, -59.5)}, .clickOn = true}, 2, 2, {}},
        ProblemCase{"ClickOnThePaOnlyIsNeverHeard", {.outputs = {at(0, 2, StageRole::foh, 0)}, .clickOn = true},
                    2, 2, {kClickWarning}},
        ProblemCase{"RightReturnBeyondTheInputs", {.returnInputR = 3}, 2, 2,
                    {"Retorno do técnico: a interface só tem 2 entrada(s)."}},
        ProblemCase{"ReturnChosenButNoMonitorHearsIt",
                    {.outputs = {at(0, 1, StageRole::monitor, -9, -60)}, .returnInputL = 0}, 2, 2,
                    {kReturnWarning}},
        ProblemCase{"AllInOrder",
                    {.outputs = {at(0, 2), at(1, 2, StageRole::other, 0, 0)}, .clickOn = true, .returnInputL = 2},
                    1, 2,
                    {"Saída 2-3: a interface só tem 2 saída(s). Ela fica muda.",
                     "Canal 2 usado por duas saídas: os sinais se somam.",
                     "Retorno do técnico: a interface só tem 1 entrada(s).", kClickWarning, kReturnWarning}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Layouts --------------------------------------------------------------------

// (ch, n, role, mode, level, guitar, click, ret), after checking the rest is plain.
std::string tuple(const StageOutput& o)
{
    // Layout outputs must leave phase, EQ and filters at their defaults, so the tuple can leave
    // those fields out.
    EXPECT_FALSE(o.invertPhase || o.eqOn);
    EXPECT_EQ(o.lowCutHz + o.highCutHz + std::abs(o.lowDb) + std::abs(o.midDb) + std::abs(o.highDb), 0.0);
    EXPECT_EQ(o.midHz, 1000.0);
    // Values are truncated to integers, so a fractional level would be shown rounded toward zero.
    auto n = [](double v) { return std::to_string(static_cast<int>(v)); };
    // The first ten characters of the role and mode names are dropped, leaving short names such as
    // foh or stereo, as in the expected strings.
    return "(" + n(o.channel) + "," + n(o.channels) + "," + stageRoleName(o.role).mid(10).toStdString() + "," +
           stageModeName(o.mode).mid(10).toStdString() + "," + n(o.levelDb) + "," + n(o.guitarDb) + "," +
           n(o.clickDb) + "," + n(o.returnDb) + ")";
}

// One line per layout: its title, a colon, then each output's tuple.
std::vector<std::string> described(const std::vector<StageLayout>& layouts)
{
    std::vector<std::string> out;
    for (const StageLayout& l : layouts) {
        std::string line = l.title.toStdString() + ":";
        for (const StageOutput& o : l.outputs) line += " " + tuple(o);
        out.push_back(line);
    }
    return out;
}

// Layouts build up with the number of outputs: none for zero or fewer, one mono layout for 1,
// three for 2 or 3, five for 4 or 5, and all six from 6 up. Each list keeps the same relative
// order.
TEST(StageLayouts, OfferWhatFitsTheInterfaceInTheirOrder)
{
    const std::string paStereo = "PA estéreo (1-2): (0,2,foh,stereo,0,0,-60,-60)";
    const std::string paMono = "PA mono nas saídas 1 e 2: (0,2,foh,sum,0,0,-60,-60)";
    const std::string paMonitor = "PA mono (1) + Monitor mono (2): (0,1,foh,sum,0,0,-60,-60) (1,1,monitor,sum,0,0,-9,0)";
    const std::string stereoMonitor =
        "PA estéreo (1-2) + Monitor estéreo (3-4): (0,2,foh,stereo,0,0,-60,-60) (2,2,monitor,stereo,0,0,-9,0)";
    const std::string monoMonitor =
        "PA mono (1-2) + Monitor estéreo (3-4): (0,2,foh,sum,0,0,-60,-60) (2,2,monitor,stereo,0,0,-9,0)";
    const std::string bandClick = "PA (1-2) + Monitor (3-4) + Click da banda (5-6): (0,2,foh,stereo,0,0,-60,-60) "
                                  "(2,2,monitor,stereo,0,0,-9,0) (4,2,monitor,mute,0,-60,-6,0)";
    const std::vector<std::string> two = {paStereo, paMono, paMonitor};
    const std::vector<std::string> four = {paStereo, paMono, paMonitor, stereoMonitor, monoMonitor};
    const std::vector<std::string> six = {paStereo, paMono, paMonitor, stereoMonitor, monoMonitor, bandClick};

    EXPECT_TRUE(StageLayout::forChannels(0).empty());
    EXPECT_TRUE(StageLayout::forChannels(-2).empty());
    EXPECT_EQ(described(StageLayout::forChannels(1)),
              std::vector<std::string>{"PA mono (1): (0,1,foh,sum,0,0,-60,-60)"});
    EXPECT_EQ(described(StageLayout::forChannels(2)), two);
    EXPECT_EQ(described(StageLayout::forChannels(3)), two);
    EXPECT_EQ(described(StageLayout::forChannels(4)), four);
    EXPECT_EQ(described(StageLayout::forChannels(5)), four);
    EXPECT_EQ(described(StageLayout::forChannels(6)), six);
    EXPECT_EQ(described(StageLayout::forChannels(32)), six);

    // A single-output interface gets a description of its own.
    const auto one = StageLayout::forChannels(1);
    EXPECT_EQ(one[0].description, QStringLiteral("Interface de 1 saída: só PA, sem monitor separado."));
    EXPECT_EQ(StageLayout::forChannels(6)[5].description,
              QStringLiteral("Click/retorno sozinhos no 5-6 (baterista/IEM da banda), sem guitarra."));
}

}  // namespace

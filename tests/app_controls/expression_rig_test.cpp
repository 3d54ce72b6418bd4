// The expression rig and preset records: normalisation, the tolerant readers
// and the stored form.
#include "features/controls/expression_rig.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace quillo::app {
namespace {

// Reads a stored file from the directory given by QUILLO_CONTROLS_GOLDEN_DIR. Binary mode avoids
// newline translation, and trailing newlines are stripped because dump() ends without one. A
// missing file yields an empty string, so the comparison fails rather than throwing.
std::string golden(const std::string& name)
{
    std::ifstream in(std::string(QUILLO_CONTROLS_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Sets only calibration, inversion and taper; kind, cc, channel, pad and axis keep the defaults of
// QuilloExpSource.
QuilloExpSource source(double rawMin, double rawMax, bool invert = false, QuilloExpTaper taper = QuilloExpTaper::linear)
{
    QuilloExpSource s;
    s.rawMin = rawMin;
    s.rawMax = rawMax;
    s.invert = invert;
    s.taper = taper;
    return s;
}

TEST(ExpressionNormalize, CalibrationDeadZoneInversionAndCurves)
{
    struct Case {
        QuilloExpSource source;
        double raw;
        double expected;
    };
    const auto midi = source(0, 127);
    // The raw value becomes a fraction of the range, then a dead band of 0.02 is cut at each end
    // and the rest is stretched by 0.96. Raw 2 gives 2/127 = 0.0157, below 0.02, so 0; raw 125
    // gives 0.9843, above 0.98, so 1. Raw 64 gives 0.504101: audio squares it (0.25413), reverse
    // audio gives 1-(1-x)^2, and invert gives 1-x (0.49590). A zero-width range reads 0, or 1 when
    // inverted, and a reversed range 127..0 maps raw 0 to 1.
    const Case cases[] = {
        {midi, 0, 0.0},
        {midi, 2, 0.0},
        {midi, 3, (3.0 / 127 - 0.02) / 0.96},  // about 0.0038
        {midi, 64, (64.0 / 127 - 0.02) / 0.96},  // about 0.5041
        {midi, 125, 1.0},
        {midi, 127, 1.0},
        {midi, -40, 0.0},
        {midi, 500, 1.0},
        {source(0, 127, false, QuilloExpTaper::audio), 64, 0.25413},
        {source(0, 127, false, QuilloExpTaper::sCurve), 64, 0.50616},
        {source(0, 127, false, QuilloExpTaper::reverseAudio), 64, 1 - std::pow(1 - 0.504101, 2)},
        {source(0, 127, true), 64, 0.49590},
        {source(50, 50), 10, 0.0},
        {source(50, 50), 90, 0.0},
        {source(50, 50, true), 90, 1.0},
        {source(0, 65535), 32768, 0.5},
        {source(127, 0), 0, 1.0},  // a pedal wired the other way round
    };
    for (const auto& c : cases) {
        // Names the range and the raw value so a failing row can be told apart.
        SCOPED_TRACE(testing::Message() << c.source.rawMin << ".." << c.source.rawMax << " raw " << c.raw);
        // The tolerance of 2e-5 covers the expected values written to five decimals.
        EXPECT_NEAR(c.source.normalize(c.raw), c.expected, 2e-5);
    }
}

// The curve clamps its input to 0..1 before shaping, so -1 gives 0 and 2 gives 1. Reverse audio at
// 0.5 is 1-(1-0.5)^2 = 0.75.
TEST(ExpressionCurve, LimitsItsInput)
{
    EXPECT_EQ(quilloExpCurve(QuilloExpTaper::audio, -1.0), 0.0);
    EXPECT_EQ(quilloExpCurve(QuilloExpTaper::sCurve, 2.0), 1.0);
    EXPECT_DOUBLE_EQ(quilloExpCurve(QuilloExpTaper::reverseAudio, 0.5), 0.75);
}

TEST(ExpressionRigReader, TakesWhatIsUsableAndDefaultsTheRest)
{
    const auto read = [](const char* text) { return QuilloExpRig::fromJson(QuilloJson::parse(text)); };
    const auto defaults = QuilloExpRig::defaultPedals();

    // One map without "kind": pedal 1 disabled, pedal 2 at its default.
    const auto one = read(R"({"pedals":[{"cc":20}]})");
    // A map without "kind" reads as none, yet its other fields are still taken, as cc 20 shows.
    EXPECT_EQ(one.pedals[0].kind, QuilloExpSourceKind::none);
    EXPECT_EQ(one.pedals[0].cc, 20);
    // A list shorter than two leaves the missing pedal at its default.
    EXPECT_EQ(one.pedals[1], defaults[1]);
    EXPECT_EQ(one.wahSwitch, QuilloExpSwitch());

    // Integers are clamped: cc 200 to 127, channel -3 to 0, padId 99 to 15, and axis 9.7 to 5. A
    // fractional axis such as 2.9 is truncated to 2.
    const auto clamped = read(R"({"pedals":[{"kind":"midiCc","cc":200,"channel":-3,"padId":99,"axis":9.7},
                                             {"kind":"gamePad","axis":2.9,"rawMin":-5.5,"rawMax":70000,
                                              "invert":true,"taper":"sCurve"}],
                                  "wahSwitch":{"kind":"gamePad","button":40,"padId":3}})");
    EXPECT_EQ(clamped.pedals[0].cc, 127);
    EXPECT_EQ(clamped.pedals[0].channel, 0);
    EXPECT_EQ(clamped.pedals[0].padId, 15);
    EXPECT_EQ(clamped.pedals[0].axis, 5);
    EXPECT_EQ(clamped.pedals[1].kind, QuilloExpSourceKind::gamePad);
    EXPECT_EQ(clamped.pedals[1].cc, 11) << "a missing cc is 11 for either pedal";
    EXPECT_EQ(clamped.pedals[1].axis, 2);
    // Calibration bounds are not clamped: -5.5 and 70000 are kept as given.
    EXPECT_EQ(clamped.pedals[1].rawMin, -5.5);
    EXPECT_EQ(clamped.pedals[1].rawMax, 70000.0);
    EXPECT_TRUE(clamped.pedals[1].invert);
    EXPECT_EQ(clamped.pedals[1].taper, QuilloExpTaper::sCurve);
    // Button 40 is clamped to 31, and the missing cc reads as 84, the same switch control number
    // the router answers by default.
    EXPECT_EQ(clamped.wahSwitch, (QuilloExpSwitch{QuilloExpSourceKind::gamePad, 84, 3, 31}));

    // Unknown names, a non-list, non-maps and extra elements.
    const auto odd = read(R"({"pedals":[5,{"kind":"pedal","taper":"expo","invert":"yes"},{"kind":"midiCc"}],
                              "wahSwitch":"cc84"})");
    // A non-map entry gives that pedal's default. An unknown kind reads as none, an unknown taper
    // as linear, and a non-boolean invert as false. The third element is ignored, and a text
    // switch gives the default switch.
    EXPECT_EQ(odd.pedals[0], defaults[0]);
    EXPECT_EQ(odd.pedals[1].kind, QuilloExpSourceKind::none);
    EXPECT_EQ(odd.pedals[1].taper, QuilloExpTaper::linear);
    EXPECT_FALSE(odd.pedals[1].invert);
    EXPECT_EQ(odd.wahSwitch, QuilloExpSwitch());
    // A map where the list belongs, or a top-level list, gives the whole default rig.
    EXPECT_EQ(read(R"({"pedals":{"0":{}}})"), QuilloExpRig());
    EXPECT_EQ(read("[1,2]"), QuilloExpRig());

    // A text where a number belongs fails the whole rig.
    for (const char* bad : {R"({"pedals":[{"kind":"midiCc","cc":"11"}]})", R"({"pedals":[{},{"rawMax":"127"}]})",
                            R"({"wahSwitch":{"button":"2"}})"}) {
        // Unlike the unknown names above, a text where a number belongs throws QuilloFormatError
        // instead of defaulting; the preset reader below does not throw.
        EXPECT_THROW(read(bad), QuilloFormatError) << bad;
    }
}

TEST(ExpressionPresetReader, AssignsAreClampedAndNeverFail)
{
    const auto read = [](const char* text) { return QuilloExpPreset::fromJson(QuilloJson::parse(text)); };
    // An unknown target falls back to each slot's own default (smart for the first pedal, volume
    // for the second), and min and max are clamped to 0..100.
    const auto p = read(R"({"pedals":[{"target":"wobble","min":-10,"max":150},{"target":"nothing","min":-10,"max":150}]})");
    EXPECT_EQ(p.pedals[0], (QuilloExpAssign{QuilloExpTarget::smart, 0, 100}));
    EXPECT_EQ(p.pedals[1], (QuilloExpAssign{QuilloExpTarget::volume, 0, 100}));

    const auto reversed = read(R"({"pedals":[{"target":"delayMix","min":80,"max":20.5}]})");
    // A range with min above max is kept as given, not swapped, and a fractional bound survives.
    EXPECT_EQ(reversed.pedals[0], (QuilloExpAssign{QuilloExpTarget::delayMix, 80, 20.5}));
    EXPECT_EQ(reversed.pedals[1], QuilloExpPreset::defaults()[1]);

    // A text under "min" or "max" reads as missing rather than stopping the preset.
    const auto damaged = read(R"({"pedals":[{"target":"phaserMix","min":"20","max":"x"},{"target":"none"}]})");
    // Text bounds read as missing, giving 0 and 100, while the valid target is kept.
    EXPECT_EQ(damaged.pedals[0], (QuilloExpAssign{QuilloExpTarget::phaserMix, 0, 100}));
    EXPECT_EQ(damaged.pedals[1].target, QuilloExpTarget::none);

    // The reader takes an optional, and an absent value gives the default preset.
    EXPECT_EQ(QuilloExpPreset::fromJson(std::nullopt), QuilloExpPreset());
    EXPECT_EQ(read(R"({"pedals":"none"})"), QuilloExpPreset());
    EXPECT_EQ(read(R"("text")"), QuilloExpPreset());
}

TEST(ExpressionStoredForm, DefaultsWriteTheGoldenTextAndReadBack)
{
    EXPECT_EQ(QuilloExpRig().toJson().dump(), golden("expression_rig_default.json"));
    EXPECT_EQ(QuilloExpPreset().toJson().dump(), golden("expression_preset_default.json"));
    // The stored text must both equal what the defaults write and read back to the same defaults,
    // so any change to the default form shows up in the file.
    EXPECT_EQ(QuilloExpRig::fromJson(QuilloJson::parse(golden("expression_rig_default.json"))), QuilloExpRig());
    EXPECT_EQ(QuilloExpPreset::fromJson(QuilloJson::parse(golden("expression_preset_default.json"))),
              QuilloExpPreset());

    QuilloExpRig rig;
    rig.pedals[0] = source(1200, 64000, true, QuilloExpTaper::reverseAudio);
    rig.pedals[0].kind = QuilloExpSourceKind::gamePad;
    rig.pedals[0].padId = 2;
    rig.pedals[0].axis = 4;
    // Channel 16 has to survive the round trip, so it lies inside the range the reader keeps.
    rig.pedals[1].channel = 16;
    rig.wahSwitch = {QuilloExpSourceKind::gamePad, 0, 2, 7};
    EXPECT_EQ(QuilloExpRig::fromJson(QuilloJson::parse(rig.toJson().dump())), rig);
}

}  // namespace
}  // namespace quillo::app

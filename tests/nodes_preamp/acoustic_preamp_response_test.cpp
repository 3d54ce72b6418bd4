// Frequency responses measured from impulses through the node and compared with
// an independent model of the preamp's direct path: the notches, then the low cut,
// the bass shelf, two mid peaks, presence, the treble shelf and the tone low-pass,
// and the microphone model blended in, each section a cookbook biquad.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "allocation_guard.h"
#include "dsp/nodes/acoustic_preamp_node.h"
#include "preamp_reference.h"

using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::AcousticPreampNode;
using namespace quillo::test;

namespace {
using S = Section;

// Single-precision sections drift from the ideal design by up to about 0.2 dB
// below 100 Hz at high q; a wrong gain, q or frequency moves far more.
constexpr double kTolerance = 0.03;

// Long enough for the narrowest section (q 30 at 40 Hz) to ring out.
constexpr int32_t kImpulseFrames = 1 << 17;

// Impulse response of both channels after the settings are sent and the node prepared.
Channels impulseResponse(const Settings& settings, float height = 1.0f, double rate = kRate)
{
    // Each call builds a fresh node, so no filter state passes from one case to the next. The
    // settings are sent before prepare.
    AcousticPreampNode node;
    for (const auto& [param, value] : settings) node.setParameter(param, value);
    node.prepare(ProcessSpec{rate, 128, 2});
    // At 48 kHz the 2^17 frames are about 2.7 s, which leaves room for the tail to decay so the
    // DFT of the buffer approximates the transfer function.
    Channels io(2, std::vector<float>(kImpulseFrames, 0.0f));
    io[0][0] = io[1][0] = height;
    // Counting allocations around processing checks that the node's audio path allocates nothing.
    AudioThreadScope scope;
    processInBlocks(node, io);
    EXPECT_EQ(scope.allocations(), 0);
    return io;
}

// What the node should do on the direct path with voicing 0.
struct Expect {
    // The overall linear factor: 0.25 for volume 5, 0 for muted, −1 for inverted polarity.
    double gain = 1.0;
    std::vector<Section> notches{};
    // Expect{} is the expectation for a node given no settings, so these defaults must equal the
    // node's own.
    double lowCutHz = 70, bassDb = 0, lowMidHz = 250, lowMidDb = 0, highMidHz = 1500, highMidDb = 0;
    double presenceDb = 0, trebleDb = 0, toneHz = 19500;
    // Between 0 and 1, it crossfades from the plain direct path to the direct path times the
    // microphone model.
    double micBlend = 0;   // share of the microphone model (voicing 0, fade complete)
    double micType = 0;

    // The response of a linear cascade is the product of its sections, so the order of notches and
    // equaliser does not change the result.
    std::complex<double> at(double hz) const
    {
        std::vector<Section> path = notches;
        path.insert(path.end(), {{S::kHighPass, lowCutHz, 0.707, 0}, {S::kLowShelf, 90, 1, bassDb},
                                 {S::kPeaking, lowMidHz, 1, lowMidDb}, {S::kPeaking, highMidHz, 1, highMidDb},
                                 {S::kPeaking, 3000, 0.9, presenceDb}, {S::kHighShelf, 10000, 1, trebleDb},
                                 {S::kLowPass, toneHz, 0.707, 0}});
        // The near model is a +3 dB peak at 3.5 kHz. The far model is −4 dB at 8 kHz plus a −3 dB
        // shelf at 12 kHz.
        const std::complex<double> nearMic = response({{S::kPeaking, 3500, 1, 3}}, hz);
        const std::complex<double> farMic = response({{S::kPeaking, 8000, 0.707, -4}, {S::kHighShelf, 12000, 1, -3}}, hz);
        // The interpolation is between complex responses, not dB values. micType 0.25 gives 0.75
        // near plus 0.25 far.
        const std::complex<double> mic = nearMic + (farMic - nearMic) * micType;
        // With blend 0.6 and type 1, the path is multiplied by 0.4 + 0.6 × the far response.
        return gain * response(path, hz) * ((1.0 - micBlend) + micBlend * mic);
    }
};

struct ResponseCase {
    const char* name;
    Settings settings;
    Expect expect;
};

class PreampResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(PreampResponse, MatchesTheModelAcrossTheBand)
{
    const ResponseCase& c = GetParam();
    const Channels ir = impulseResponse(c.settings);
    // Both channels must be processed identically.
    EXPECT_EQ(ir[0], ir[1]);
    // The grid has 40 log-spaced points, plus the notch, clamp and microphone frequencies, where a
    // wrong setting shows most.
    for (double hz : frequencyGrid(30, 18000, 40, {500, 1000, 1800, 2000, 3500, 8000})) {
        const std::complex<double> expected = c.expect.at(hz);
        const std::complex<double> measured = dft(ir[0], hz);
        // The error is complex, so phase is checked as well as level. The 1e-6 floor gives the
        // muted case, whose expected value is 0, a tolerance at all.
        EXPECT_LT(std::abs(measured - expected), kTolerance * std::abs(expected) + 1e-6)
            << hz << " Hz: measured " << toDb(std::abs(measured)) << " dB, expected " << toDb(std::abs(expected));
    }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Parameters, PreampResponse,
    ::testing::Values(
        ResponseCase{"Defaults", {}, Expect{}},
        ResponseCase{"VolumeFiveIsMinusTwelveDb", {{21, 5}}, Expect{.gain = 0.25}},
        ResponseCase{"VolumeClampsAtTen", {{21, 25}}, Expect{}},
        ResponseCase{"VolumeZeroMutes", {{21, -3}}, Expect{.gain = 0}},
        ResponseCase{"BoostAddsItsLevel", {{19, 1}, {20, 6}}, Expect{.gain = std::pow(10.0, 6.0 / 20)}},
        ResponseCase{"BoostClampsAtTwelveDb", {{19, 0.5f}, {20, 40}}, Expect{.gain = std::pow(10.0, 12.0 / 20)}},
        ResponseCase{"BoostOffIgnoresItsLevel", {{19, 0.4f}, {20, 12}}, Expect{}},
        ResponseCase{"PhaseInverts", {{0, 1}}, Expect{.gain = -1}},
        ResponseCase{"PhaseBelowHalfKeepsPolarity", {{0, 0.49f}}, Expect{}},
        ResponseCase{"ThreeNotches",
                     {{1, 500}, {2, -12}, {3, 1000}, {4, -6}, {5, 1800}, {6, -24}, {7, 8}},
                     Expect{.notches = {{S::kPeaking, 500, 8, -12}, {S::kPeaking, 1000, 8, -6},
                                        {S::kPeaking, 1800, 8, -24}}}},
        ResponseCase{"NotchRangesClamp",
                     {{1, 10}, {2, -40}, {3, 5000}, {4, -10}, {5, 700}, {6, 6}, {7, 100}},
                     Expect{.notches = {{S::kPeaking, 40, 30, -24}, {S::kPeaking, 2000, 30, -10}}}},
        ResponseCase{"NotchQClampsAtTwo", {{1, 1000}, {2, -12}, {7, 0.5f}},
                     Expect{.notches = {{S::kPeaking, 1000, 2, -12}}}},
        ResponseCase{"Equaliser",
                     {{11, 120}, {12, 6}, {13, 300}, {14, -4}, {15, 2500}, {16, 5}, {17, -3}, {18, 4}, {22, 5}},
                     Expect{.lowCutHz = 120, .bassDb = 6, .lowMidHz = 300, .lowMidDb = -4, .highMidHz = 2500,
                            .highMidDb = 5, .presenceDb = -3, .trebleDb = 4, .toneHz = 11000}},
        ResponseCase{"EqualiserRangesClampLow",
                     {{11, 5}, {12, -30}, {13, 10}, {14, -30}, {15, 100}, {16, 8}, {17, -20}, {18, -20}, {22, -3}},
                     Expect{.lowCutHz = 20, .bassDb = -15, .lowMidHz = 80, .lowMidDb = -15, .highMidHz = 400,
                            .highMidDb = 8, .presenceDb = -15, .trebleDb = -15, .toneHz = 2500}},
        ResponseCase{"EqualiserRangesClampHigh",
                     {{11, 1000}, {12, 30}, {13, 1000}, {14, 30}, {15, 9000}, {16, 30}, {17, 20}, {18, 20}, {22, 30}},
                     Expect{.lowCutHz = 400, .bassDb = 15, .lowMidHz = 600, .lowMidDb = 15, .highMidHz = 4000,
                            .highMidDb = 15, .presenceDb = 15, .trebleDb = 15}},
        ResponseCase{"UnknownNumbersAndNonFiniteValuesAreIgnored",
                     {{28, 0}, {-1, 0}, {99, 0}, {21, kNaN}, {12, kInf}, {0, kNaN}, {9, kNaN}}, Expect{}},
        ResponseCase{"BlendAloneDoesNothingOnVoicingZero", {{10, 1}}, Expect{}},
        ResponseCase{"MicNearAtTypeZero", {{25, 1}, {26, 0}, {10, 1}}, Expect{.micBlend = 1, .micType = 0}},
        ResponseCase{"MicFarAtTypeOne", {{25, 1}, {26, 3}, {10, 0.6f}}, Expect{.micBlend = 0.6, .micType = 1}},
        ResponseCase{"MicTypeBetweenNearAndFar", {{25, 1}, {26, 0.25f}, {10, 0.8f}},
                     Expect{.micBlend = 0.8, .micType = 0.25}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The voiced path of every guitar model, measured as the ratio of the output
// with blend 1 to the output with blend 0 for the same input. Stages before the
// blend (the transient shaper of voicing 6) and after it cancel in the ratio.

struct Peak {
    // A peaking band: centre, q and gain in dB.
    double hz, q, db;
};
struct Voicing {
    std::vector<Peak> peaks;   // bands with a gain
    double shelfHz, shelfDb;
    double lowPassHz, lowPassQ;  // 20000: none
};

// Indexed by the voicing parameter (9) after rounding and clamping to 0 to 7. Row 0 has a 0 dB
// shelf and no low-pass, so its expected ratio is 1.
const Voicing kVoicings[8] = {
    {{}, 8000, 0, 20000, 0.707},
    {{{102, 8, 6}, {193, 6, 4}, {326, 5, 1.5}, {390, 5, 1}, {500, 1, -2}, {2500, 1.5, -3.5}}, 8000, 0.5, 9500, 0.707},
    {{{112, 5, 3.8}, {215, 6, 2.5}, {1800, 3, 1}, {3500, 1.8, -4.5}}, 8000, 4, 16000, 0.707},
    {{{99, 16, 3}, {184, 12, 2.5}, {351, 16, 2}, {400, 1.2, 4}, {2800, 1.5, -3.5}}, 8000, -1.5, 7500, 0.707},
    {{{101, 19, 4}, {188, 13, 2.5}, {368, 20, 1.5}, {180, 1.5, 3.5}, {2500, 1.5, -2.5}}, 8000, 0, 20000, 0.707},
    {{{105, 3, 2}, {140, 1.8, 3.5}, {400, 0.7, -3}, {3200, 2.5, 2.5}}, 11000, -2.5, 20000, 0.707},
    {{{220, 1.6, 5}, {280, 2.2, 3.5}, {650, 1.2, -4}, {4500, 2, -6}}, 10500, 4, 7500, 0.5},
    {{{125, 4, 2.5}, {260, 4, 3.5}, {1700, 1.2, -3}}, 8000, 1, 20000, 0.707},
};
// Three cuts are expected only for voicings 1 to 7 when parameter 27 is sent as 0.7 rather than
// 0.2.
const std::vector<Section> kPickupProfile = {{S::kPeaking, 99, 4, -1.5}, {S::kPeaking, 184, 4, -3},
                                             {S::kPeaking, 351, 4, -2.5}};

std::vector<Section> voicedModel(int32_t voicing, bool profile, double rate)
{
    const Voicing& v = kVoicings[voicing];
    std::vector<Section> out;
    if (profile && voicing >= 1) out = kPickupProfile;
    for (const Peak& p : v.peaks) out.push_back({S::kPeaking, p.hz, p.q, p.db});
    out.push_back({S::kHighShelf, v.shelfHz, 1, v.shelfDb});
    // The low-pass appears only below 20000 Hz and 0.45 × rate. At 16 kHz, row 2's 16000 Hz
    // exceeds 7200 Hz, so it is left out.
    if (v.lowPassHz < 20000 && v.lowPassHz < 0.45 * rate) out.push_back({S::kLowPass, v.lowPassHz, v.lowPassQ, 0});
    return out;
}

struct VoicingCase {
    const char* name;
    int32_t voicing;
    bool profile;
    double rate;
};

class PreampVoicing : public ::testing::TestWithParam<VoicingCase> {};

TEST_P(PreampVoicing, VoicedPathFollowsTheGuitarModel)
{
    const VoicingCase& c = GetParam();
    // A small impulse keeps the saturation of voicings 4 and 5 in its linear range.
    const float height = 1e-3f;
    // Sent as 9.6 or -1 for the two ends of the range: rounded and clamped.
    const float sent = c.voicing == 7 ? 9.6f : (c.voicing == 0 ? -1.0f : static_cast<float>(c.voicing));
    // The blended and dry runs differ only in the blend (10).
    const Settings common = {{27, c.profile ? 0.7f : 0.2f}, {9, sent}};
    Settings withBlend = common;
    withBlend.push_back({10, 1});
    Settings direct = common;
    direct.push_back({10, 0});
    const Channels voiced = impulseResponse(withBlend, height, c.rate);
    const Channels dry = impulseResponse(direct, height, c.rate);

    std::vector<double> extra;
    // Each row's peak centres are added to the grid, where a wrong centre or q shows most.
    for (const Peak& p : kVoicings[c.voicing].peaks) extra.push_back(p.hz);
    const std::vector<Section> model = voicedModel(c.voicing, c.profile, c.rate);
    // The grid stops at 0.45 × rate: 21600 Hz at 48 kHz, 7200 Hz at 16 kHz.
    for (double hz : frequencyGrid(40, 0.45 * c.rate, 40, extra)) {
        const std::complex<double> expected = response(model, hz, c.rate);
        // Dividing the blended response by the dry response cancels everything the two runs share.
        const std::complex<double> measured = dft(voiced[0], hz, c.rate) / dft(dry[0], hz, c.rate);
        // There is no absolute floor here because no model section drives the response to zero.
        EXPECT_LT(std::abs(measured - expected), kTolerance * std::abs(expected))
            << hz << " Hz: measured " << toDb(std::abs(measured)) << " dB, expected " << toDb(std::abs(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    GuitarModels, PreampVoicing,
    ::testing::Values(VoicingCase{"Neutral", 0, true, kRate}, VoicingCase{"Row1", 1, true, kRate},
                      VoicingCase{"Row1WithoutPickupProfile", 1, false, kRate}, VoicingCase{"Row2", 2, true, kRate},
                      VoicingCase{"Row2At16kHzHasNoLowPass", 2, true, 16000.0}, VoicingCase{"Row3", 3, true, kRate},
                      VoicingCase{"Row4", 4, true, kRate}, VoicingCase{"Row5", 5, true, kRate},
                      VoicingCase{"Row6", 6, true, kRate}, VoicingCase{"Row7", 7, false, kRate}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

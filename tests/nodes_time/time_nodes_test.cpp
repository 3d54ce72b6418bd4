// Behaviour the delay, the chorus and the reverb share: the parameter rows, their
// limits, bad values, channel handling and the spill-over bypass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/bypassable_node.h"
#include "dsp/nodes/chorus_node.h"
#include "dsp/nodes/delay_node.h"
#include "dsp/nodes/reverb_node.h"
#include "node_rig.h"

using quillo::dsp::BypassableNode;
using quillo::dsp::IAudioNode;
using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::ChorusNode;
using quillo::dsp::nodes::DelayNode;
using quillo::dsp::nodes::ReverbNode;
using namespace quillo::test;

namespace {

constexpr double kRate = 48000.0;
const ProcessSpec kSpec{kRate, 128, 2};

enum class Kind { Delay, Chorus, Reverb };

// Builds a fresh node of the given kind behind the shared IAudioNode interface, so one test body
// can run against all three effects.
std::unique_ptr<IAudioNode> make(Kind kind)
{
    switch (kind) {
    case Kind::Delay: return std::make_unique<DelayNode>();
    case Kind::Chorus: return std::make_unique<ChorusNode>();
    case Kind::Reverb: return std::make_unique<ReverbNode>();
    }
    return nullptr;
}

const char* label(Kind kind)
{
    return kind == Kind::Delay ? "Delay" : kind == Kind::Chorus ? "Chorus" : "Reverb";
}

// These counts match the parameter rows below: delay 0–5, chorus 0–4, reverb 0–6. Each count is
// also the first number that no parameter uses.
int parameterCount(Kind kind) { return kind == Kind::Delay ? 6 : kind == Kind::Chorus ? 5 : 7; }

const Kind kKinds[] = {Kind::Delay, Kind::Chorus, Kind::Reverb};

// One second of noise followed by silence, through a freshly prepared node that
// `configure` adjusts after prepare, as the parameter ring does.
std::vector<float> render(Kind kind, const std::function<void(IAudioNode&)>& configure,
                          const std::vector<float>& input = noise(24000))
{
    // Prepare comes before configure, so settings arrive the way the parameter ring delivers them
    // and then glide from the prepared values.
    std::unique_ptr<IAudioNode> node = make(kind);
    node->prepare(kSpec);
    configure(*node);
    std::vector<float> padded = input;
    // The input is padded to at least 72000 frames, so the output also holds what the node keeps
    // producing after the input ends.
    padded.resize(std::max<size_t>(input.size(), 72000), 0.0f);
    Channels io = copies(padded);
    runBlocks(*node, io);
    // Left and right are joined into one vector so a single comparison covers both. For inputs up
    // to 72000 frames, the right channel starts at index 72000.
    std::vector<float> both = io[0];
    both.insert(both.end(), io[1].begin(), io[1].end());
    return both;
}

std::vector<float> renderWith(Kind kind, int32_t param, float value)
{
    return render(kind, [&](IAudioNode& node) { node.setParameter(param, value); });
}

}  // namespace

TEST(TimeNodes, DisplayNamesAndTails)
{
    EXPECT_STREQ(DelayNode().name(), "Delay");
    EXPECT_STREQ(ChorusNode().name(), "Chorus");
    EXPECT_STREQ(ReverbNode().name(), "Reverb");
    // Delay and reverb report a spillover tail and the chorus does not. None of the three reports
    // that it processes while bypassed.
    EXPECT_TRUE(DelayNode().hasSpilloverTail());
    EXPECT_FALSE(ChorusNode().hasSpilloverTail());
    EXPECT_TRUE(ReverbNode().hasSpilloverTail());
    EXPECT_FALSE(DelayNode().processesWhileBypassed() || ChorusNode().processesWhileBypassed()
                 || ReverbNode().processesWhileBypassed());
}

TEST(TimeNodes, EachParameterNumberReachesItsNamedSetter)
{
    // The renderer of the effect matching calls the setters by name, the engine by
    // number: both roads must set the same thing, and each value must be heard.
    using Set = std::function<void(IAudioNode&)>;
    struct Row { Kind kind; int32_t param; float value; Set setter; };
    // Turns a pointer to a setter and a value into a Set that casts the IAudioNode down to the
    // concrete type. This works because render builds a node of the row's kind.
    const auto delay = [](void (DelayNode::*f)(float), float v) -> Set {
        return [f, v](IAudioNode& n) { (static_cast<DelayNode&>(n).*f)(v); };
    };
    const auto chorus = [](void (ChorusNode::*f)(float), float v) -> Set {
        return [f, v](IAudioNode& n) { (static_cast<ChorusNode&>(n).*f)(v); };
    };
    const auto reverb = [](void (ReverbNode::*f)(float), float v) -> Set {
        return [f, v](IAudioNode& n) { (static_cast<ReverbNode&>(n).*f)(v); };
    };
    const Row rows[] = {
        {Kind::Delay, 0, 500, delay(&DelayNode::setTimeMs, 500)},
        {Kind::Delay, 1, 80, delay(&DelayNode::setFeedbackPercent, 80)},
        {Kind::Delay, 2, 70, delay(&DelayNode::setMixPercent, 70)},
        {Kind::Delay, 3, -6, delay(&DelayNode::setLevelDb, -6)},
        {Kind::Delay, 4, 2000, delay(&DelayNode::setFeedbackHighCutHz, 2000)},
        {Kind::Delay, 5, 800, delay(&DelayNode::setFeedbackLowCutHz, 800)},
        {Kind::Chorus, 0, 3, chorus(&ChorusNode::setRateHz, 3)},
        {Kind::Chorus, 1, 90, chorus(&ChorusNode::setDepthPercent, 90)},
        {Kind::Chorus, 2, 60, chorus(&ChorusNode::setMixPercent, 60)},
        {Kind::Chorus, 3, -6, chorus(&ChorusNode::setLevelDb, -6)},
        {Kind::Chorus, 4, 10, chorus(&ChorusNode::setStereoWidthPercent, 10)},
        {Kind::Reverb, 0, 4000, reverb(&ReverbNode::setDecayMs, 4000)},
        {Kind::Reverb, 1, 40, reverb(&ReverbNode::setPreDelayMs, 40)},
        {Kind::Reverb, 2, 70, reverb(&ReverbNode::setMixPercent, 70)},
        {Kind::Reverb, 3, -6, reverb(&ReverbNode::setLevelDb, -6)},
        {Kind::Reverb, 4, 90, reverb(&ReverbNode::setDampingPercent, 90)},
        {Kind::Reverb, 5, 2000, reverb(&ReverbNode::setHighCutHz, 2000)},
        {Kind::Reverb, 6, 600, reverb(&ReverbNode::setLowCutHz, 600)},
    };
    for (Kind kind : kKinds) {
        // The baseline is a render with every parameter left at the value prepare starts from.
        const std::vector<float> untouched = render(kind, [](IAudioNode&) {});
        for (const Row& row : rows) {
            if (row.kind != kind) continue;
            SCOPED_TRACE(std::string(label(kind)) + " parameter " + std::to_string(row.param));
            const std::vector<float> byNumber = renderWith(kind, row.param, row.value);
            // An identical render by number and by named setter shows that the number reaches that
            // setter. Differing from the baseline shows that the value is heard, so each row's
            // value must differ from the prepared default.
            EXPECT_EQ(byNumber, render(kind, row.setter));
            EXPECT_NE(byNumber, untouched);
        }
        // parameterCount(kind) is one past the last valid number, and -1 is one below the first.
        // Both must leave the render unchanged.
        EXPECT_EQ(renderWith(kind, parameterCount(kind), 1.0f), untouched);  // unknown numbers are ignored
        EXPECT_EQ(renderWith(kind, -1, 1.0f), untouched);
    }
}

TEST(TimeNodes, ValuesOutsideARangeActAsItsNearestLimit)
{
    struct Row { Kind kind; int32_t param; float outside, limit; };
    // Each row is a value beyond a range and the limit it must behave like. For example, a delay
    // time of 0 renders like 1 ms, 5000 like 2000 ms, and a chorus rate of 0 like 0.05 Hz.
    const Row rows[] = {
        {Kind::Delay, 0, 0, 1}, {Kind::Delay, 0, 5000, 2000},
        {Kind::Delay, 1, 100, 98}, {Kind::Delay, 1, -5, 0},
        {Kind::Delay, 2, 150, 100}, {Kind::Delay, 2, -1, 0},
        {Kind::Delay, 4, 100, 500}, {Kind::Delay, 4, 30000, 20000},
        {Kind::Delay, 5, 1, 10}, {Kind::Delay, 5, 5000, 2000},
        {Kind::Chorus, 0, 20, 8}, {Kind::Chorus, 0, 0, 0.05f},
        {Kind::Chorus, 1, 120, 100}, {Kind::Chorus, 2, -1, 0}, {Kind::Chorus, 4, 130, 100},
        {Kind::Reverb, 0, 100, 200}, {Kind::Reverb, 0, 9000, 8000},
        {Kind::Reverb, 1, 150, 100}, {Kind::Reverb, 1, -3, 0},
        {Kind::Reverb, 2, 101, 100}, {Kind::Reverb, 4, 200, 100},
        // Levels: +24 dB at most (10^50 is not a float), -60 dB at least.
        {Kind::Delay, 3, 1000, 24}, {Kind::Chorus, 3, 1e38f, 24}, {Kind::Reverb, 3, 771, 24},
        {Kind::Delay, 3, -1000, -60}, {Kind::Reverb, 3, -1e38f, -60},
        {Kind::Reverb, 5, 500, 1000}, {Kind::Reverb, 5, 25000, 20000},
        {Kind::Reverb, 6, 5, 20}, {Kind::Reverb, 6, 2000, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(label(row.kind)) + " parameter " + std::to_string(row.param) + " = "
                     + std::to_string(row.outside));
        // The two renders of each pair are compared bit for bit over both channels.
        EXPECT_EQ(renderWith(row.kind, row.param, row.outside), renderWith(row.kind, row.param, row.limit));
    }
}

TEST(TimeNodes, NonFiniteParameterValuesAreIgnored)
{
    // NaN and both infinities are tried on every parameter of every kind. Each must leave the
    // render identical to the baseline, so the earlier setting stays in force.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (Kind kind : kKinds) {
        const std::vector<float> untouched = render(kind, [](IAudioNode&) {});
        for (int32_t param = 0; param < parameterCount(kind); ++param)
            for (float value : bad)
                EXPECT_EQ(renderWith(kind, param, value), untouched) << label(kind) << " parameter " << param << " = " << value;
    }
}

TEST(TimeNodes, ABadInputSampleLeavesNoTraceInTheLines)
{
    // The clean input has its impulse at frame 5000, well after frame 100 where the bad sample is
    // placed.
    std::vector<float> clean = impulse(24000, 5000);
    for (Kind kind : kKinds) {
        const std::vector<float> expected = render(kind, [](IAudioNode&) {}, clean);
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
            SCOPED_TRACE(std::string(label(kind)) + " " + std::to_string(bad));
            std::vector<float> input = clean;
            input[100] = bad;
            const std::vector<float> out = render(kind, [](IAudioNode&) {}, input);
            for (size_t i = 0; i < out.size(); ++i) {
                if (i % 72000 == 100) continue;  // the bad sample itself, in each channel: its dry share
                // Every other sample must match the clean render exactly, which means the bad
                // value reached no line, filter or feedback path.
                ASSERT_EQ(out[i], expected[i]) << "at " << i;
            }
        }
    }
}

TEST(TimeNodes, OnlyTheFirstTwoChannelsAreProcessedAndAnUnpreparedNodePassesAudioThrough)
{
    const std::vector<float> input = noise(3000);
    for (Kind kind : kKinds) {
        SCOPED_TRACE(label(kind));
        // Four nodes of the same kind: prepared and run with two, one or three channels, plus one
        // that is never prepared.
        std::unique_ptr<IAudioNode> stereo = make(kind), mono = make(kind), three = make(kind), unprepared = make(kind);
        stereo->prepare(kSpec);
        mono->prepare(kSpec);
        three->prepare(kSpec);
        Channels s = copies(input, 2), m = copies(input, 1), t = copies(input, 3), u = copies(input, 2);
        runBlocks(*stereo, s);
        runBlocks(*mono, m);
        runBlocks(*three, t);
        runBlocks(*unprepared, u);
        EXPECT_NE(s[0], input);
        // Left output from a mono run equals left output from the stereo run, so the left channel
        // does not depend on the right.
        EXPECT_EQ(m[0], s[0]);
        EXPECT_EQ(t[0], s[0]);
        EXPECT_EQ(t[1], s[1]);
        // The third channel is returned untouched, while the first two match the stereo run.
        EXPECT_EQ(t[2], input);
        // Without prepare, both channels come out equal to the input.
        EXPECT_EQ(u[0], input);
        EXPECT_EQ(u[1], input);
    }
}

TEST(TimeNodes, BypassLetsTheTailRingWhileTheDryPassesAtUnity)
{
    // An impulse enters while the node is on, then the node is bypassed. The tail
    // must ring on exactly as without the bypass, and a second impulse sent while
    // bypassed must come out once, at unity, with no effect of its own.
    for (Kind kind : {Kind::Delay, Kind::Reverb}) {
        SCOPED_TRACE(label(kind));
        // The bypass starts at the second block. fadeEnd is 960 frames (20 ms) later, and samples
        // before it are not compared with the plain run.
        const size_t bypassAt = 128, second = 20000, fadeEnd = bypassAt + 960;
        const auto run = [&](bool withBypass, bool withSecond) {
            BypassableNode node(make(kind));
            node.prepare(kSpec);
            std::vector<float> input = impulse(60000);
            if (withSecond) input[second] = 1.0f;
            Channels io = copies(input);
            runBlocks(node, io, 128, [&](size_t start) {
                if (withBypass && start == bypassAt) node.setState(quillo::dsp::kNodeBypassed);
            });
            return io;
        };
        const Channels plain = run(false, false);
        const Channels tail = run(true, false);
        const Channels both = run(true, true);
        for (int ch = 0; ch < 2; ++ch) {
            // From fadeEnd on, the bypassed run must equal the never-bypassed run exactly, so the
            // tail rings on unchanged.
            for (size_t i = fadeEnd; i < tail[ch].size(); ++i) ASSERT_EQ(tail[ch][i], plain[ch][i]) << "at " << i;
            for (size_t i = 0; i < both[ch].size(); ++i)
                ASSERT_NEAR(both[ch][i] - tail[ch][i], i == second ? 1.0f : 0.0f, 1e-6f) << "at " << i;
        }
        // The tail still carries energy after the second impulse, so that comparison happened
        // while the effect was still ringing.
        EXPECT_GT(energy(tail[0], second, tail[0].size()), 1e-4);
    }
}

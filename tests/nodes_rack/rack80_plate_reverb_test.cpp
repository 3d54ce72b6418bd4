/*
 * Drives the plate reverb on its own, one sample at a time at 48 kHz, and checks its sizes and
 * pre-delay, its decay time, how out-of-range settings behave, and freeze. Each test builds input
 * signals and passes them through render, which applies the parameters before prepare, lets a
 * callback change them between samples and fails if the loop allocates. Outputs are then compared
 * sample for sample or by energy. measuredRt60 turns a rendered impulse response into a
 * reverberation time from its backward-summed energy curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/nodes/rack80_plate_reverb.h"
#include "node_rig.h"

using quillo::dsp::nodes::Rack80PlateReverb;
using quillo::dsp::nodes::Rack80ReverbParams;
using namespace quillo::test;

namespace {

// A float so that it can go straight to prepare; measuredRt60 also divides sample counts by it to
// get seconds.
constexpr float kRate = 48000.0f;

struct Stereo {
    std::vector<float> left, right;
};

// Runs `a` and `b` (b defaults to a) through a freshly prepared plate; `change`
// runs before each sample so a test can update the parameters mid-way.
template <typename Change>
Stereo render(const Rack80ReverbParams& params, const std::vector<float>& a, const std::vector<float>& b,
              Change&& change)
{
    Rack80PlateReverb plate;
    plate.update(params);
    plate.prepare(kRate);
    Stereo out{std::vector<float>(a.size()), std::vector<float>(a.size())};
    // The allocation count also covers the change callback, so a mid-run update such as the freeze
    // test's must not allocate either.
    AudioThreadScope scope;
    for (size_t i = 0; i < a.size(); ++i) {
        change(plate, i);
        // b is indexed by a's positions, so b must be at least as long as a.
        const Rack80PlateReverb::Output o = plate.process(a[i], b[i]);
        out.left[i] = o.left;
        out.right[i] = o.right;
    }
    EXPECT_EQ(scope.allocations(), 0);
    return out;
}

Stereo render(const Rack80ReverbParams& params, const std::vector<float>& a)
{
    // The same signal feeds both inputs, and no parameters change during the run.
    return render(params, a, a, [](Rack80PlateReverb&, size_t) {});
}

// Reverberation time from the Schroeder integral of the impulse response,
// extrapolated from its -5 to -35 dB span.
double measuredRt60(const Stereo& h)
{
    // One extra zero slot lets the last index read edc[i + 1]. Each edc[i] ends up as the energy
    // of both channels from sample i to the end, so edc[0] is the total.
    std::vector<double> edc(h.left.size() + 1, 0.0);
    for (size_t i = h.left.size(); i-- > 0;)
        edc[i] = edc[i + 1] + static_cast<double>(h.left[i]) * h.left[i] + static_cast<double>(h.right[i]) * h.right[i];
    const auto crossing = [&](double db) {
        for (size_t i = 0; i < h.left.size(); ++i)
            if (10.0 * std::log10(edc[i] / edc[0]) <= db) return static_cast<double>(i);
        return static_cast<double>(h.left.size());
    };
    // A 30 dB span is doubled to 60 dB. For example, crossings at 4800 and 28800 give 24000 /
    // 48000 × 2 = 1.0 s.
    return (crossing(-35.0) - crossing(-5.0)) / kRate * 2.0;
}

}  // namespace

TEST(Rack80PlateReverb, SizesAt48kHzAndThePreDelayDelaysTheWholeTail)
{
    Rack80PlateReverb plate;
    plate.prepare(kRate);
    // With default parameters, 960 samples is 20 ms at 48 kHz.
    EXPECT_EQ(plate.preDelaySamples(), 960);
    EXPECT_EQ(plate.tankDelay1Length(0), 7182);
    EXPECT_EQ(plate.preDelayLineSize(), 44648);

    // Without modulation the plate is time-invariant, so 20 ms of pre-delay shift
    // the response by exactly 960 samples.
    Rack80ReverbParams params;
    // Modulation is off so the two runs can be compared with exact equality rather than by
    // tolerance.
    params.modExcursionMs = 0.0f;
    params.preDelayMs = 0.0f;
    const Stereo direct = render(params, impulse(30000));
    params.preDelayMs = 20.0f;
    const Stereo delayed = render(params, impulse(30000));
    for (size_t i = 0; i < 960; ++i) ASSERT_EQ(delayed.left[i], 0.0f);
    for (size_t i = 0; i + 960 < 30000; ++i) {
        ASSERT_EQ(delayed.left[i + 960], direct.left[i]) << i;
        ASSERT_EQ(delayed.right[i + 960], direct.right[i]) << i;
    }
    EXPECT_GT(energy(direct.left, 0, 30000), 1e-3);
}

TEST(Rack80PlateReverb, DecaysInTheGivenTimeAndEndsInExactSilence)
{
    for (const float seconds : {1.0f, 2.0f, 4.0f}) {
        SCOPED_TRACE(seconds);
        Rack80ReverbParams params;
        params.decaySeconds = seconds;
        params.bassRatio = 1.0f;  // both bands alike: one decay to measure
        // The impulse runs 1.5 decay times plus 0.5 s. For example, 2 s gives 3.5 s, which is
        // 168000 samples.
        const Stereo h = render(params, impulse(static_cast<size_t>((1.5f * seconds + 0.5f) * kRate)));
        EXPECT_NEAR(measuredRt60(h), seconds, 0.2 * seconds);
    }

    // A short plate falls below the 1e-20 floor within seconds and then stays at exact 0.
    Rack80ReverbParams params;
    params.decaySeconds = 0.3f;
    params.bassRatio = 1.0f;
    const Stereo h = render(params, impulse(6 * 48000));
    EXPECT_TRUE(allNormalOrZero(h.left) && allNormalOrZero(h.right));
    // Every sample from 5 s to the end of the 6 s render must be exactly zero, not merely tiny.
    for (size_t i = 5 * 48000; i < h.left.size(); ++i) ASSERT_TRUE(h.left[i] == 0.0f && h.right[i] == 0.0f) << i;
}

TEST(Rack80PlateReverb, SettingsBehaveAsTheirRangesSay)
{
    // 0.1 s of noise followed by silence, which leaves the tail to be heard for the rest of the 2
    // s.
    const std::vector<float> burst = [] {
        std::vector<float> x = noise(2 * 48000);
        std::fill(x.begin() + 4800, x.end(), 0.0f);
        return x;
    }();
    std::vector<float> negated(burst.size());
    std::transform(burst.begin(), burst.end(), negated.begin(), [](float v) { return -v; });
    const auto none = [](Rack80PlateReverb&, size_t) {};

    {
        SCOPED_TRACE("width 0 gives the mid signal on both sides");
        Rack80ReverbParams p;
        p.width = 0.0f;
        const Stereo out = render(p, burst);
        EXPECT_EQ(out.left, out.right);
        EXPECT_GT(energy(out.left, 0, out.left.size()), 1e-3);
        p.width = 1.0f;
        const Stereo wide = render(p, burst);
        EXPECT_NE(wide.left, wide.right);
    }
    {
        SCOPED_TRACE("inputs of opposite sign cancel");
        // Passes only if the plate combines its two inputs so that equal and opposite samples
        // cancel exactly, at every width the default parameters use.
        const Stereo out = render(Rack80ReverbParams{}, burst, negated, none);
        EXPECT_EQ(energy(out.left, 0, out.left.size()) + energy(out.right, 0, out.right.size()), 0.0);
    }
    // Values beyond a range behave exactly as the bound.
    struct Bound { const char* name; void (*set)(Rack80ReverbParams&, bool beyond); };
    // Each entry sets either the out-of-range value or the bound. The two renders must then match
    // sample for sample.
    const Bound bounds[] = {
        {"decay 0 as 0.05 s", [](Rack80ReverbParams& p, bool b) { p.decaySeconds = b ? 0.0f : 0.05f; }},
        {"size 0.1 as 0.5", [](Rack80ReverbParams& p, bool b) { p.size = b ? 0.1f : 0.5f; }},
        {"size 9 as 2", [](Rack80ReverbParams& p, bool b) { p.size = b ? 9.0f : 2.0f; }},
        {"pre-delay beyond the line as its longest", [](Rack80ReverbParams& p, bool b) { p.preDelayMs = b ? 5000.0f : 930.125f; }},
        {"damping 100 Hz as 500 Hz", [](Rack80ReverbParams& p, bool b) { p.dampingHz = b ? 100.0f : 500.0f; }},
    };
    for (const Bound& bound : bounds) {
        SCOPED_TRACE(bound.name);
        Rack80ReverbParams beyond, at;
        bound.set(beyond, true);
        bound.set(at, false);
        const Stereo x = render(beyond, burst);
        const Stereo y = render(at, burst);
        EXPECT_EQ(x.left, y.left);
        EXPECT_EQ(x.right, y.right);
        // Without this, two silent outputs would also pass the equality checks.
        EXPECT_GT(energy(x.left, 0, x.left.size()), 1e-4);
    }
}

TEST(Rack80PlateReverb, FreezeHoldsTheTailAndIgnoresNewInput)
{
    const size_t length = 3 * 48000;
    const std::vector<float> first = noise(length, 0.5f, 1);
    // Identical to first for the first 24000 samples, then different noise.
    const std::vector<float> second = [&] {
        std::vector<float> x = first;
        std::vector<float> other = noise(length, 0.5f, 2);
        std::copy(other.begin() + 24000, other.end(), x.begin() + 24000);
        return x;
    }();
    // Frozen from 0.5 s on: later input differs between the runs but is not heard.
    const auto freezeAtHalfSecond = [](Rack80PlateReverb& plate, size_t i) {
        // Freeze starts at the same sample where the two inputs diverge. The copy of the current
        // params keeps every other setting as it was.
        if (i == 24000) {
            Rack80ReverbParams p = plate.params();
            p.freeze = true;
            plate.update(p);
        }
    };
    const Stereo a = render(Rack80ReverbParams{}, first, first, freezeAtHalfSecond);
    const Stereo b = render(Rack80ReverbParams{}, second, second, freezeAtHalfSecond);
    // 9600 samples is 200 ms after freezing. After this point the later input must have no effect
    // on the output.
    const size_t settled = 24000 + 9600;  // the pre-delay line and the diffusers have emptied
    for (size_t i = settled; i < length; ++i) ASSERT_EQ(a.left[i], b.left[i]) << i;

    const double early = energy(a.left, 48000, 72000) + energy(a.right, 48000, 72000);
    const double late = energy(a.left, length - 24000, length) + energy(a.right, length - 24000, length);
    // The held tail must lose no more than 1 dB between the 1 to 1.5 s window and the last half
    // second.
    EXPECT_NEAR(10.0 * std::log10(late / early), 0.0, 1.0);
}

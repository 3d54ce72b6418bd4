/*
 * Runs StageProMixer on constant or sine test signals at 48 kHz in 128-frame blocks and checks its
 * routing and processing. The cases cover routing of the rig by output mode, click and return
 * reaching only role-1 outputs, muting at -60 dB, and the click grid with accents and
 * subdivisions. They also cover fades through silence for structural changes against glides for
 * level changes, newest-wins publication, limiting with one-shot clip flags, EQ, and passthrough
 * when the stage is off. Each test publishes a config, calls prepare, then calls process once per
 * block, and Rig checks that no process call allocates. A final test publishes from another thread
 * while process runs and checks that no torn configuration is seen.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <memory>
#include <vector>

#include "allocation_guard.h"
#include "platform/stage_pro_mixer.h"

using namespace quillo::dsp::platform;

namespace {

constexpr int32_t kFrames = 128;
constexpr int32_t kOutputs = 4;

// Fields not set here keep the StageOutput defaults.
StageOutput output(int32_t first, int32_t count, int32_t role, int32_t mode)
{
    StageOutput o;
    o.firstChannel = first;
    o.channelCount = count;
    o.role = role;
    o.mode = mode;
    return o;
}

// A mixer over a 4-output interface with a 2-channel rig of constant levels.
struct Rig {
    // The config is published before prepare. The tests expect prepare to adopt it at once, so the
    // first block already runs with it.
    explicit Rig(StageProConfig config, float left = 0.2f, float right = 0.1f)
        : mixer(std::make_unique<StageProMixer>()), rigL(kFrames, left), rigR(kFrames, right),
          out(kOutputs, std::vector<float>(kFrames))
    {
        mixer->publish(config);
        mixer->prepare(48000.0, kOutputs);
        for (int c = 0; c < kOutputs; ++c) pointers[c] = out[c].data();
    }
    // Runs `blocks` blocks; returns channel `c` of every frame.
    std::vector<float> run(int blocks, int32_t c = 0, const float* capture = nullptr, int32_t captureChannels = 0)
    {
        std::vector<float> seen;
        const float* engine[2] = {rigL.data(), rigR.data()};
        for (int b = 0; b < blocks; ++b) {
            // The allocation scope covers a single process call, so any allocation fails the block
            // it happens in.
            quillo::test::AudioThreadScope scope;
            mixer->process(engine, 2, capture, captureChannels, kFrames, pointers, kOutputs);
            EXPECT_EQ(scope.allocations(), 0);
            // Only channel c is recorded, block after block, so index = block × 128 + frame.
            seen.insert(seen.end(), out[c].begin(), out[c].end());
        }
        return seen;
    }
    std::unique_ptr<StageProMixer> mixer;
    std::vector<float> rigL, rigR;
    std::vector<std::vector<float>> out;
    float* pointers[kOutputs];
};

StageProConfig stage(std::initializer_list<StageOutput> outputs)
{
    StageProConfig c;
    c.on = true;
    // Outputs fill the array in the order given, and outputCount ends up as their number.
    for (const StageOutput& o : outputs) c.outputs[c.outputCount++] = o;
    return c;
}

// Mode 0 passes left and right through, mode 1 sends both the sum trimmed by 6 dB (0.3 × 0.5012 ≈
// 0.15036), mode 2 sends left to both, mode 3 sends right to both, and mode 4 sends no rig. A
// one-channel output in mode 0 gets the trimmed sum.
TEST(StageProMixer, RoutesTheRigByMode)
{
    struct Case { int32_t mode; int32_t count; float left; float right; };
    // Rig 0.2 / 0.1; sum trim -6 dB: (0.2 + 0.1) x 0.501.
    for (Case c : {Case{0, 2, 0.2f, 0.1f}, Case{1, 2, 0.15036f, 0.15036f}, Case{2, 2, 0.2f, 0.2f},
                   Case{3, 2, 0.1f, 0.1f}, Case{4, 2, 0.0f, 0.0f}, Case{0, 1, 0.15036f, 0.0f}}) {
        Rig rig(stage({output(0, c.count, 0, c.mode)}));
        rig.run(1);
        EXPECT_NEAR(rig.out[0][kFrames - 1], c.left, 1e-4f) << "mode " << c.mode << " count " << c.count;
        EXPECT_NEAR(rig.out[1][kFrames - 1], c.right, 1e-4f) << "mode " << c.mode << " count " << c.count;
    }
}

TEST(StageProMixer, ClickAndReturnReachMonitorsOnly)
{
    // Mode 4 removes the rig, so anything on these outputs is click or return. Roles 0, 1 and 2
    // show which role receives them.
    StageProConfig c = stage({output(0, 1, 0, 4), output(1, 1, 1, 4), output(2, 1, 2, 4)});
    c.clickOn = true;
    c.returnInputL = 1;
    for (StageOutput& o : c.outputs) o.clickDb = o.returnDb = 0.0f;
    Rig rig(c);
    std::vector<float> capture(static_cast<size_t>(kFrames) * 2, 0.0f);
    // Capture is interleaved with stride 2, so channel 1 of frame f sits at f × 2 + 1.
    // returnInputL = 1 selects it.
    for (int f = 0; f < kFrames; ++f) capture[f * 2 + 1] = 0.05f;
    rig.run(1, 0, capture.data(), 2);
    float front = 0.0f, monitor = 0.0f, other = 0.0f;
    for (int f = 0; f < kFrames; ++f) {
        front = std::max(front, std::fabs(rig.out[0][f]));
        monitor = std::max(monitor, std::fabs(rig.out[1][f]));
        other = std::max(other, std::fabs(rig.out[2][f]));
    }
    EXPECT_EQ(front, 0.0f);
    EXPECT_EQ(other, 0.0f);
    // More than the 0.05 return alone, because the click adds to it.
    EXPECT_GT(monitor, 0.05f);
    EXPECT_NEAR(rig.mixer->takeReturnPeak(), 0.05f, 1e-7f);
    // takeReturnPeak resets on each read, so a second call right away gives 0.
    EXPECT_EQ(rig.mixer->takeReturnPeak(), 0.0f);
}

TEST(StageProMixer, LevelAtMinusSixtyOrBelowSilencesTheOutput)
{
    StageOutput o = output(0, 2, 0, 0);
    o.levelDb = -60.0f;
    Rig rig(stage({o}));
    rig.run(2);
    // The last frame of the second block is checked, when the output must be fully silent.
    EXPECT_EQ(rig.out[0][kFrames - 1], 0.0f);
}

TEST(StageProMixer, ClickTicksOnTheGridWithAccentBeatsAndSubdivisions)
{
    StageProConfig c = stage({output(0, 1, 1, 4)});
    c.clickOn = true;
    c.bpm = 120.0f;
    c.subdivision = 2;
    c.beatsPerBar = 4;
    c.outputs[0].clickDb = 0.0f;
    Rig rig(c);
    // 48000 / 128 = 375 blocks per second; 375 × 2 + 1 = 751 blocks, just over 2 s. At 120 bpm
    // with subdivision 2, a tick falls every 0.25 s, which is 12000 samples.
    const std::vector<float> out = rig.run(48000 / kFrames * 2 + 1);  // just over 2 s
    // Ticks every 12000 samples: accent (1760 Hz, 0.7) at 0, beats at even ticks, subdivisions at odd ones.
    auto tickPeak = [&](int tick) {
        // The peak is taken over the first 2400 samples (50 ms) after the tick.
        float peak = 0.0f;
        for (int i = tick * 12000; i < tick * 12000 + 2400; ++i) peak = std::max(peak, std::fabs(out[i]));
        return peak;
    };
    EXPECT_GT(tickPeak(0), 0.6f);
    // Ticks 2 and 4 are plain beats with equal peaks; tick 1 is a subdivision, quieter than a
    // beat. Tick 8, at 2 s, starts the next 4-beat bar.
    EXPECT_NEAR(tickPeak(2), tickPeak(4), 1e-3f);
    EXPECT_LT(tickPeak(2), 0.5f);
    EXPECT_LT(tickPeak(1), 0.33f);
    EXPECT_GT(tickPeak(1), 0.2f);
    EXPECT_GT(tickPeak(8), 0.6f);  // the next bar's accent
    EXPECT_EQ(rig.mixer->clickBeatCount(), 5);  // beats at 0, 0.5, 1.0, 1.5 and 2.0 s
    // The beat at 2.0 s opens a new bar, so the position in the bar is back to 0.
    EXPECT_EQ(rig.mixer->clickBeatInBar(), 0);
}

TEST(StageProMixer, StructuralChangeFadesThroughSilenceAndLevelChangeGlides)
{
    Rig rig(stage({output(0, 2, 0, 0)}), 0.2f, 0.2f);
    rig.run(4);
    StageProConfig moved = stage({output(2, 2, 0, 0)});
    // Moving the output from channels 0-1 to 2-3 is a structural change, so it fades out, swaps,
    // then fades back in.
    rig.mixer->publish(moved);
    const std::vector<float> before = rig.run(12, 0);
    // 15 ms out (720 frames), swap at silence, then channel 0 carries nothing.
    EXPECT_NEAR(before[359], 0.2f * (1.0f - 360.0f / 720.0f), 1e-3f);
    EXPECT_EQ(before[800], 0.0f);
    EXPECT_NEAR(rig.out[2][kFrames - 1], 0.2f, 1e-4f);  // faded back in on the new channels

    StageProConfig quieter = moved;
    quieter.outputs[0].levelDb = -6.0f;
    rig.mixer->publish(quieter);
    // Only the level changes, so channel 2 is recorded for 100 blocks (12800 frames) to follow the
    // glide.
    const std::vector<float> glide = rig.run(100, 2);
    EXPECT_GT(glide[0], 0.19f);  // no fade: it starts where it was
    // Frame 959 is 960 frames in, which is 20 ms or one time constant. The value is the -6 dB
    // target 0.5012 plus e^-1 of the gap that remains, all times 0.2.
    EXPECT_NEAR(glide[959], 0.2f * (0.5012f + (1.0f - 0.5012f) * std::exp(-1.0f)), 2e-3f);  // 20 ms time constant
    EXPECT_NEAR(glide.back(), 0.2f * 0.5012f, 1e-4f);
}

TEST(StageProMixer, OnlyTheNewestOfTwoPublicationsArrives)
{
    auto mixer = std::make_unique<StageProMixer>();
    StageProConfig first = stage({output(0, 2, 0, 0)});
    StageProConfig second = stage({output(0, 2, 0, 0), output(2, 2, 1, 0)});
    mixer->publish(first);
    // Both publications land before prepare, and only the second, with two outputs, may become
    // active.
    mixer->publish(second);
    mixer->prepare(48000.0, 4);
    EXPECT_EQ(mixer->activeConfig().outputCount, 2);
    // Being engaged implies an active config that is on.
    EXPECT_FALSE(mixer->engaged() && !mixer->activeConfig().on);
}

TEST(StageProMixer, PairBeyondTheInterfaceSendsOnlyItsLeftSignal)
{
    // The pair starting at channel 3 would need channel 4, which a 4-output interface lacks, so
    // only its left signal (0.2) is sent.
    Rig rig(stage({output(3, 2, 0, 0)}));
    rig.run(1);
    EXPECT_NEAR(rig.out[3][0], 0.2f, 1e-4f);
}

TEST(StageProMixer, LimiterHoldsTheCeilingAndReportsTheClipOnce)
{
    StageOutput o = output(0, 2, 0, 0);
    // +12 dB on 0.5 gives about 2.0, far over the ceiling. The limiter holds 0.89125097, which is
    // -1 dBFS since 10^(-1/20) = 0.891251.
    o.guitarDb = 12.0f;
    Rig rig(stage({o}), 0.5f, 0.5f);
    rig.run(4);
    EXPECT_NEAR(rig.out[0][kFrames - 1], 0.89125097f, 1e-5f);
    float peaks[4];
    float clips[4];
    // With null peaks, only clips is filled. The return value is the interface's 4 channels, and
    // the flags are set on the pair carrying the output.
    EXPECT_EQ(rig.mixer->readMeters(nullptr, clips, 4), 4);
    EXPECT_EQ(clips[0], 1.0f);
    EXPECT_EQ(clips[1], 1.0f);
    EXPECT_EQ(clips[2], 0.0f);
    // Room for 8 still returns 4. The first read cleared the clip flags, but the peak is still
    // reported.
    EXPECT_EQ(rig.mixer->readMeters(peaks, clips, 8), 4);
    EXPECT_EQ(clips[0], 0.0f);  // taken by the first read
    EXPECT_NEAR(peaks[0], 0.89125097f, 1e-5f);
}

TEST(StageProMixer, EqDefaultsPassTheRigAndCutsWork)
{
    StageOutput flat = output(0, 1, 0, 2);
    flat.eqOn = true;
    StageOutput cut = output(1, 1, 0, 2);
    cut.eqOn = true;
    cut.lowCutHz = 1000.0f;
    Rig rig(stage({flat, cut}));
    // 375 Hz fits a 128-frame block exactly, so every block carries the same sine.
    for (int f = 0; f < kFrames; ++f) rig.rigL[f] = 0.2f * std::sin(2.0f * 3.14159265f * f / kFrames);
    rig.run(200);
    float flatPeak = 0.0f, cutPeak = 0.0f;
    for (int f = 0; f < kFrames; ++f) {
        flatPeak = std::max(flatPeak, std::fabs(rig.out[0][f]));
        cutPeak = std::max(cutPeak, std::fabs(rig.out[1][f]));
    }
    EXPECT_NEAR(flatPeak, 0.2f, 0.002f);  // 10 Hz high-pass, flat shelves, low-pass at 0.45 x rate
    EXPECT_NEAR(20.0f * std::log10(cutPeak / 0.2f), -17.0f, 1.0f);  // second-order 1 kHz high-pass at 375 Hz
}

TEST(StageProMixer, StageOffCopiesTheRig)
{
    // A default config is off, so the mixer should stay disengaged and pass the rig through.
    StageProConfig off;
    Rig rig(off);
    rig.run(1);
    EXPECT_NEAR(rig.out[0][0], 0.2f, 1e-7f);
    EXPECT_NEAR(rig.out[1][0], 0.1f, 1e-7f);
    // Channel 3 also carries the rig's right signal.
    EXPECT_NEAR(rig.out[3][0], 0.1f, 1e-7f);
    EXPECT_FALSE(rig.mixer->engaged());
}

}  // namespace

namespace {

// A writer publishing as fast as it can while the audio thread mixes: every
// configuration the mixer takes is one that was written whole.
TEST(StageProMixerConcurrency, TripleBufferNeverYieldsATornConfiguration)
{
    auto mixer = std::make_unique<StageProMixer>();
    StageProConfig base = stage({output(0, 2, 0, 0), output(2, 2, 1, 0)});
    mixer->publish(base);
    mixer->prepare(48000.0, kOutputs);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int v = 0; v < 20000; ++v) {
            StageProConfig c = base;
            // bpm encodes the version as 20 + v % 300 and the levels as -(v % 50). Since 300 is a
            // multiple of 50, the expected level follows from the bpm alone, and a mismatch would
            // mean fields from two publications were mixed.
            c.bpm = 20.0f + static_cast<float>(v % 300);
            for (int i = 0; i < c.outputCount; ++i) c.outputs[i].levelDb = -static_cast<float>(v % 50);
            mixer->publish(c);
        }
        done.store(true);
    });
    std::vector<float> rig(kFrames, 0.1f);
    std::vector<std::vector<float>> out(kOutputs, std::vector<float>(kFrames));
    float* pointers[kOutputs];
    for (int c = 0; c < kOutputs; ++c) pointers[c] = out[c].data();
    const float* engine[2] = {rig.data(), rig.data()};
    int checked = 0;
    // Processing continues until the writer finishes, and at least 10 blocks are checked either
    // way.
    while (!done.load() || checked < 10) {
        mixer->process(engine, 2, nullptr, 0, kFrames, pointers, kOutputs);
        const StageProConfig& a = mixer->activeConfig();
        const int v = static_cast<int>(a.bpm) - 20;
        // A bpm of 120 is skipped. The base config has it, and so does every version with v % 300
        // == 100.
        if (a.bpm != 120.0f) {
            ASSERT_EQ(a.outputs[0].levelDb, -static_cast<float>(v % 50));
            // Both outputs were given the same level in every publication, so they must match.
            ASSERT_EQ(a.outputs[1].levelDb, a.outputs[0].levelDb);
        }
        ++checked;
    }
    writer.join();
}

}  // namespace

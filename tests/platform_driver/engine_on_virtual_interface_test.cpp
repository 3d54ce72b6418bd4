// The engine played live through the driver: an engine prepared at 48 kHz /
// 256 frames on a virtual 2-in/2-out interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "driver_test_support.h"
#include "dsp/quillo_engine_handle.h"

namespace quillo::test {
namespace {

constexpr double kRate = 48000.0;
// A 220 Hz quarter-scale sine, the signal the automatic input choice is expected to find on input
// 2.
const VirtualSignal kGuitar = VirtualSignal::sine(220.0, 0.25f);
const VirtualSignal kReference = VirtualSignal::noise(0.004f, 7);  // below -40 dBFS: never chosen

// Adapts the driver's context-and-view callback to the engine handle passed as context.
void runEngine(void* context, dsp::AudioBufferView& view) noexcept
{
    static_cast<dsp::QuilloEngineHandle*>(context)->processBlock(view);
}

// The guitar is on input 2 and quiet noise on input 1; 48000 × 8 = 384000 output frames are kept.
Scenario guitarOnInput2()
{
    Scenario s;
    VirtualDevice d = usbWithInput2(kGuitar);
    d.input(0, kReference);
    d.capture->minimumPeriod = 0;  // 480-frame packets: sub-blocks of 256 and 224
    d.render->minimumPeriod = 0;
    s.add(d);
    s.recordFramesLimit = 48000 * 8;
    return s;
}

// The engine is declared before the rig, so the rig and its driver are destroyed first, while the
// engine the callback uses still exists. The guard is built after the rig because it needs the
// driver.
struct EngineRig {
    EngineRig() : rig(guitarOnInput2()), guard(*rig.driver)
    {
        engine.prepareEngine({kRate, 256, 2});
        rig.host->hold();
    }
    bool start() { return rig.start(256, dsp::AudioCallback{&engine, &runEngine}); }

    dsp::QuilloEngineHandle engine;
    VirtualRig rig;
    PacketLoopGuard guard;
};

// The same input through a second engine offline, in the driver's sub-blocks.
std::pair<std::vector<float>, std::vector<float>> offlineReference(size_t frames)
{
    dsp::QuilloEngineHandle engine;
    engine.prepareEngine({kRate, 256, 2});
    std::vector<float> left(frames), right(frames);
    // Both channels start as the clean guitar signal, which processBlock then processes in place.
    for (size_t i = 0; i < frames; ++i) left[i] = right[i] = kGuitar.at(i, 48000);
    for (size_t start = 0; start < frames;) {
        // Blocks never cross a 480-frame packet boundary: from 0 the block is 256, from 256 it is
        // 480 - 256 = 224, and from 480 it is 256 again.
        const size_t packetEnd = std::min(frames, (start / 480 + 1) * 480);
        const auto n = static_cast<int32_t>(std::min<size_t>(256, packetEnd - start));
        float* channels[] = {left.data() + start, right.data() + start};
        dsp::AudioBufferView view{channels, 2, n};
        engine.processBlock(view);
        start += static_cast<size_t>(n);
    }
    return {left, right};
}

TEST(EngineOnVirtualInterface, PlaysTheGuitarInputThroughTheChainOnBothOutputs)
{
    EngineRig r;
    DriverLogCapture log;
    ASSERT_TRUE(r.start());
    r.rig.host->runFor(1s);
    r.rig.driver->stop();

    EXPECT_EQ(log.matching("INPUT_CHANNEL automatico:"),
              (std::vector<std::string>{"INPUT_CHANNEL automatico: sinal encontrado na entrada 2"}));
    const auto left = r.rig.host->recorded(kUsbId, 0);
    // One second at 48000 Hz is 48000 frames; the check allows a little less than that.
    ASSERT_GE(left.size(), 47000u);
    const auto right = r.rig.host->recorded(kUsbId, 1);
    ASSERT_EQ(right.size(), left.size());
    const auto [expectedLeft, expectedRight] = offlineReference(left.size());
    size_t differing = 0;
    // Live and offline output must match bit for bit on both channels.
    for (size_t i = 0; i < left.size(); ++i)
        differing += left[i] != expectedLeft[i] || right[i] != expectedRight[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    // Processed, not passed through.
    size_t untouched = 0;
    // Fewer than half the samples may equal the raw guitar, which shows the chain changed the
    // signal.
    for (size_t i = 0; i < left.size(); ++i) untouched += left[i] == kGuitar.at(i, 48000) ? 1 : 0;
    EXPECT_LT(untouched, left.size() / 2);
    EXPECT_EQ(r.guard.allocations(), 0);
    // One second gives 100 packets of 480 frames, each split into two sub-blocks, about 200
    // blocks.
    EXPECT_GT(r.engine.blockCounter(), 190u);
}

TEST(EngineOnVirtualInterface, ThreeSecondToneCaptureHoldsExactlyTheScriptedSignals)
{
    EngineRig r;
    // Tone capture is refused until a stream is running.
    EXPECT_FALSE(r.rig.driver->startToneCapture(3.0, 0));  // no stream opened yet
    ASSERT_TRUE(r.start());
    r.rig.host->runFor(250ms);
    ASSERT_TRUE(r.rig.driver->startToneCapture(3.0, 0));
    int32_t done = 0, total = 0;
    double rate = 0.0;
    // A state of 2 marks a finished take; 3 s × 48000 = 144000 frames.
    ASSERT_TRUE(runUntil(*r.rig.host, [&] { return r.rig.driver->toneCaptureState(&done, &total, &rate) == 2; }));
    EXPECT_EQ(done, 144000);
    EXPECT_EQ(total, 144000);
    EXPECT_EQ(rate, kRate);

    std::vector<float> guitar(150000), reference(150000), processed(150000);
    // Channel 0 is the guitar input, 1 the reference input and 2 the processed output. Channel 3
    // and a null buffer both read 0 frames.
    ASSERT_EQ(r.rig.driver->readToneCapture(0, guitar.data(), 150000), 144000);
    ASSERT_EQ(r.rig.driver->readToneCapture(1, reference.data(), 150000), 144000);
    ASSERT_EQ(r.rig.driver->readToneCapture(2, processed.data(), 150000), 144000);
    EXPECT_EQ(r.rig.driver->readToneCapture(3, guitar.data(), 10), 0);
    EXPECT_EQ(r.rig.driver->readToneCapture(0, nullptr, 10), 0);
    r.rig.driver->stop();

    // Where the take began in the interface's frame count.
    size_t first = 0;
    // Finds the interface frame where the take began by matching its first two guitar samples and
    // first reference sample, searching the first second only.
    while (first < 48000 && !(kGuitar.at(first, 48000) == guitar[0] && kGuitar.at(first + 1, 48000) == guitar[1] &&
                              kReference.at(first, 48000) == reference[0]))
        ++first;
    ASSERT_LT(first, 48000u);
    const auto left = r.rig.host->recorded(kUsbId, 0);
    const auto right = r.rig.host->recorded(kUsbId, 1);
    ASSERT_GE(left.size(), first + 144000);
    for (size_t i = 0; i < 144000; ++i) {
        ASSERT_EQ(guitar[i], kGuitar.at(first + i, 48000)) << i;
        ASSERT_EQ(reference[i], kReference.at(first + i, 48000)) << i;
        // The processed channel must equal the mean of the left and right outputs at the same
        // frame.
        ASSERT_EQ(processed[i], (left[first + i] + right[first + i]) * 0.5f) << i;
    }
    EXPECT_EQ(r.guard.allocations(), 0);
}

TEST(ToneCapture, LengthsAreClampedCancelKeepsTheTakeAndReadsWaitForTheEnd)
{
    EngineRig r;
    ASSERT_TRUE(r.start());
    DriverLogCapture log;
    int32_t done = 0, total = 0;
    ASSERT_TRUE(r.rig.driver->startToneCapture(0.5, 1));
    r.rig.driver->toneCaptureState(nullptr, &total, nullptr);
    // 0.5 s is raised to 48000 frames (one second) and 500 s is capped at 120 s. The log shows 0.5
    // s as "0 s".
    EXPECT_EQ(total, 48000);
    ASSERT_TRUE(r.rig.driver->startToneCapture(500.0, 1));
    r.rig.driver->toneCaptureState(nullptr, &total, nullptr);
    EXPECT_EQ(total, 120 * 48000);
    EXPECT_EQ(log.matching("CLONAR_TOM"),
              (std::vector<std::string>{"CLONAR_TOM gravar 0 s referencia=2 sr=48000 -> ok",
                                        "CLONAR_TOM gravar 500 s referencia=2 sr=48000 -> ok"}));

    ASSERT_TRUE(r.rig.driver->startToneCapture(2.0, 1));
    r.rig.host->runFor(1s);
    std::vector<float> out(96000, -1.0f);
    // Reads return nothing while the take is still recording.
    EXPECT_EQ(r.rig.driver->readToneCapture(0, out.data(), 96000), 0);  // still recording
    r.rig.driver->cancelToneCapture();
    // Cancelling gives state 0 but keeps the partial take, about 48000 frames after one second.
    EXPECT_EQ(r.rig.driver->toneCaptureState(&done, &total, nullptr), 0);
    EXPECT_GT(done, 40000);
    EXPECT_LT(done, 56000);
    EXPECT_EQ(r.rig.driver->readToneCapture(1, out.data(), 96000), done);
    // The -1 left at index done shows the read wrote only the taken frames.
    EXPECT_EQ(out[done], -1.0f);  // nothing past the take
    const auto silent = std::count(out.begin(), out.begin() + done, 0.0f);
    EXPECT_LT(silent, done / 100);  // the reference channel is input 2 here: the guitar
}

// The control side resizes and cancels while the audio thread records.
TEST(ToneCaptureConcurrency, StartAndCancelWhileTheAudioThreadRecords)
{
    // Output is not checked here, so only 4096 recorded frames are kept.
    Scenario s = guitarOnInput2();
    s.recordFramesLimit = 4096;
    VirtualRig rig(std::move(s));
    ASSERT_TRUE(rig.start(256));  // free-running device time
    std::vector<float> out(48000);
    for (int i = 0; i < 200; ++i) {
        // Lengths cycle over 1, 2 and 3 s with reference 0 or 1, odd rounds cancel at once, and
        // the read results are ignored: the test only requires that nothing fails.
        ASSERT_TRUE(rig.driver->startToneCapture(1.0 + (i % 3), i % 2));
        if (i % 2) rig.driver->cancelToneCapture();
        rig.driver->readToneCapture(i % 3, out.data(), 48000);
    }
    rig.driver->cancelToneCapture();
    rig.driver->stop();
}

}  // namespace
}  // namespace quillo::test

// The stage outputs through the driver: an 8-output virtual interface, the rig
// routed to a front-of-house pair and a monitor pair, the click on the monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver_test_support.h"

namespace quillo::test {
namespace {

// 144 floats as the application writes them.
std::vector<float> stageBlock()
{
    std::vector<float> b(144, 0.0f);
    b[0] = 1.0f;     // on
    b[1] = -6.0f;    // sum trim
    b[2] = 2.0f;     // outputs
    b[3] = 1.0f;     // click on
    b[4] = 120.0f;   // bpm
    b[5] = 4.0f;     // beats per bar
    b[6] = 1.0f;     // subdivision
    b[7] = 1.0f;     // accent
    b[9] = b[10] = -1.0f;
    auto output = [&](int i, float first, float role, float clickDb) {
        float* o = b.data() + 16 * i + 16;
        o[0] = first;
        o[1] = 2.0f;
        o[2] = role;
        o[6] = clickDb;
        o[7] = -100.0f;
        o[14] = 1000.0f;
    };
    output(0, 0.0f, 0.0f, 0.0f);  // front of house on 1-2: its click level must not matter
    output(1, 4.0f, 1.0f, 0.0f);  // monitor on 5-6
    return b;
}

TEST(StageOutputs, RigOnItsRoutedPairsAndTheClickOnTheMonitorOnly)
{
    Scenario scenario;
    scenario.add(usbWithInput2(VirtualSignal::sine(220.0, 0.25f), 2, 8));
    scenario.recordFramesLimit = 48000 * 3;
    VirtualRig rig(std::move(scenario));
    rig.host->hold();
    const std::vector<float> block = stageBlock();
    rig.driver->setStageConfig(block.data(), static_cast<int32_t>(block.size()));
    PacketLoopGuard guard(*rig.driver);
    ASSERT_TRUE(rig.start(256));
    rig.host->runFor(std::chrono::milliseconds(2100));
    rig.driver->stop();
    EXPECT_EQ(guard.allocations(), 0);

    const auto ch = [&](uint16_t c) { return rig.host->recorded(kUsbId, c); };
    const std::vector<float> foh = ch(0), unrouted = ch(2), monitor = ch(4);
    ASSERT_GT(foh.size(), 96000u);
    auto peak = [](const std::vector<float>& x) {
        float p = 0.0f;
        for (float s : x) p = std::max(p, std::fabs(s));
        return p;
    };
    EXPECT_NEAR(peak(foh), 0.25f, 0.01f);  // the rig, no click on front of house
    EXPECT_EQ(peak(unrouted), 0.0f);
    EXPECT_GT(peak(monitor), 0.25f + 0.5f);  // rig plus the accent click

    // The click alone: the monitor minus the front-of-house rig. Onsets fall
    // every 24000 frames (120 bpm).
    std::vector<size_t> onsets;
    for (size_t i = 0; i < monitor.size(); ++i) {
        const bool loud = std::fabs(monitor[i] - foh[i]) > 0.05f;
        if (loud && (onsets.empty() || i - onsets.back() > 4800)) onsets.push_back(i);
    }
    ASSERT_GE(onsets.size(), 4u);
    for (size_t k = 1; k < onsets.size(); ++k) EXPECT_NEAR(double(onsets[k] - onsets[k - 1]), 24000.0, 2.0);
    EXPECT_GE(rig.driver->clickBeatCount(), 4);

    float peaks[8] = {};
    float clips[8] = {};
    EXPECT_EQ(rig.driver->readStageMeters(peaks, clips, 8), 8);
    EXPECT_GT(peaks[4], 0.5f);
    EXPECT_EQ(peaks[2], 0.0f);
    EXPECT_EQ(clips[4], 0.0f);
}

}  // namespace
}  // namespace quillo::test

#include <gtest/gtest.h>

#include "driver_test_support.h"

namespace quillo::test {
namespace {

// Start and stop in a loop with the settings and readers the application uses
// meanwhile; the device time runs freely on the audio thread.
TEST(AudioDriverConcurrency, StartStopCycleRepeatedIsClean)
{
    Scenario s;
    s.add(usbWithInput2(VirtualSignal::sine(220.0, 0.3f)));
    s.recordFramesLimit = 4096;
    VirtualRig rig(std::move(s));
    float levels[4];
    for (int i = 0; i < 100; ++i) {
        rig.driver->setInputChannel(i % 3 - 1);
        rig.driver->setPreferredCaptureDeviceId(i % 2 ? kUsbId : "");
        ASSERT_TRUE(rig.start(128 + 128 * (i % 2)));
        rig.driver->setAudioBackend(i % 3, "x", 64);
        rig.driver->setPreferredRenderDeviceId(i % 2 ? "" : kUsbId);
        rig.driver->takeInputLevels(levels, 4);
        EXPECT_EQ(rig.driver->inputChannelCount(), 2);
        rig.driver->activeInputChannel();
        rig.driver->deviceSheet();
        rig.driver->activeConfig();
        rig.driver->latencyInfo();
        if (i % 10 == 0) rig.driver->listCaptureDevices();
        rig.driver->stop();
        EXPECT_FALSE(rig.driver->isRunning());
    }
    EXPECT_EQ(rig.host->liveStreams(), 0);
}

}  // namespace
}  // namespace quillo::test

// Streams that stop without an error: a platform call that never returns (a
// sound server's plug-in waiting for ever on its dead server) and a capture
// that goes quiet. The driver must notice, reopen, and never let stop wait.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "driver_test_support.h"

namespace quillo::test {
namespace {

using Clock = std::chrono::steady_clock;

struct HungCall {
    const char* name;
    Call call;
    Direction direction;
};

TEST(StuckStreamCall, ACallThatNeverReturnsIsLeftBehindAndTheStreamsReopen)
{
    // The capture poll (where PulseAudio's plug-in hangs) and the render write.
    const HungCall cases[] = {
        {"capture poll", Call::NextPacketSize, Direction::Capture},
        {"render padding", Call::CurrentPadding, Direction::Render},
    };
    for (const HungCall& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = interfaceWithTone();
        s.fail(c.call).on(c.direction).after(300).times(1).hangs();
        RealTimeRig rig(std::move(s));
        PacketLoopGuard guard(*rig.driver);
        DriverLogCapture log;
        ASSERT_TRUE(rig.start());

        ASSERT_TRUE(waitFor([&] { return rig.host->hungCalls() == 1; }));
        // While it hangs the stall reading grows: the screen can say the audio is gone.
        EXPECT_TRUE(waitFor([&] { return rig.driver->stallMs() >= 500 || log.count("conectado:") >= 2; }));
        ASSERT_TRUE(waitFor([&] { return log.count("conectado:") >= 2; }));
        const auto watchdog = log.matching("AUDIO_WATCHDOG chamada de audio travada ha");
        ASSERT_EQ(watchdog.size(), 1u);
        EXPECT_NE(watchdog[0].find("reabrindo em outra"), std::string::npos) << watchdog[0];

        // Sound flows again on the new thread while the old one is still held.
        const uint64_t before = rig.host->framesWritten(kUsbId);
        EXPECT_TRUE(waitFor([&] { return rig.host->framesWritten(kUsbId) > before + 24000; }));
        EXPECT_TRUE(waitFor([&] { return rig.driver->stallMs() < 200; }));
        EXPECT_EQ(rig.host->hungCalls(), 1);
        EXPECT_TRUE(rig.driver->isRunning());

        const auto stopAt = Clock::now();
        rig.driver->stop();
        EXPECT_LT(Clock::now() - stopAt, 1s);
        EXPECT_EQ(rig.driver->stallMs(), 0);
        EXPECT_EQ(guard.allocations(), 0);

        // If the call ever comes back, the old thread stays out of the driver
        // and closes the streams it was left holding.
        rig.host->releaseHungCalls();
        EXPECT_TRUE(waitFor([&] {
            return log.count("AUDIO_WATCHDOG a chamada travada voltou depois de abandonada: a thread antiga fechou os "
                             "seus streams") == 1;
        }));
        EXPECT_TRUE(waitFor([&] { return rig.host->liveStreams() == 0; }));
    }
}

TEST(StuckStreamCall, StopLeavesAThreadHeldInsideACallBehindAndTheNextStartPlays)
{
    Scenario s = interfaceWithTone();
    s.fail(Call::NextPacketSize).on(Direction::Capture).after(300).times(1).hangs();
    RealTimeRig rig(std::move(s));
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitFor([&] { return rig.host->hungCalls() == 1; }));

    // Pressed at once: before the watchdog's own bound has run out.
    const auto stopAt = Clock::now();
    rig.driver->stop();
    EXPECT_LT(Clock::now() - stopAt, 1s);
    EXPECT_FALSE(rig.driver->isRunning());
    EXPECT_TRUE(waitFor([&] { return log.count("AUDIO_WATCHDOG stop(): a thread de audio esta presa ha") == 1; }));

    // A device change restarts the audio: it plays on fresh streams.
    ASSERT_TRUE(rig.start());
    const uint64_t before = rig.host->framesWritten(kUsbId);
    EXPECT_TRUE(waitFor([&] { return rig.host->framesWritten(kUsbId) > before + 24000; }));
    rig.driver->stop();
    EXPECT_EQ(log.count("conectado:"), 2u);
}

TEST(StuckStreamCall, ACaptureThatGoesQuietWithoutAnErrorIsReopened)
{
    Scenario s = interfaceWithTone();
    s.at(2s).stall(kUsbId, Direction::Capture);
    s.at(4s).resume(kUsbId, Direction::Capture);
    VirtualRig rig(std::move(s));
    PacketLoopGuard guard(*rig.driver);
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start(256));
    rig.host->runFor(3500ms);
    const auto quiet = log.matching("captura parada: nenhum audio ha");
    ASSERT_GE(quiet.size(), 1u);
    EXPECT_NE(quiet[0].find("sem erro — provavel desconexao"), std::string::npos) << quiet[0];
    EXPECT_GE(rig.driver->stallMs(), 1000);

    rig.host->runFor(3s);
    const uint64_t before = rig.host->framesWritten(kUsbId);
    rig.host->runFor(1s);
    EXPECT_NEAR(static_cast<double>(rig.host->framesWritten(kUsbId) - before), 48000.0, 960.0);
    EXPECT_LT(rig.driver->stallMs(), 100);
    EXPECT_GE(log.count("conectado:"), 2u);
    EXPECT_EQ(guard.allocations(), 0);
}

}  // namespace
}  // namespace quillo::test

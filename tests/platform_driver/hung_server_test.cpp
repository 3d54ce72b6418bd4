// A sound server that hangs: alive, answering nothing. Its calls neither
// return nor fail, the opens of a start or a reopen among them. The caller of
// start and of the device lists (the window) must get an answer within a
// moment, the driver must not pile up a new stuck open every few seconds, and
// once the server answers the rig plays and what was left behind goes away.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <thread>

#include "driver_test_support.h"

namespace quillo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Threads of this process now.
int threadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

bool plays(RealTimeRig& rig, const std::string& device = kUsbId)
{
    const uint64_t before = rig.host->framesWritten(device);
    return waitFor([&] { return rig.host->framesWritten(device) > before + 24000; });
}

struct HungOpen {
    const char* name;
    Call call;
};

TEST(HungServerConcurrency, AStartWhoseOpenHangsAnswersAndPlaysOnceTheServerAnswers)
{
    const HungOpen cases[] = {
        {"listing the devices", Call::Enumerate},
        {"activating the capture", Call::Activate},
        {"setting the stream up", Call::Initialize},
    };
    for (const HungOpen& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = interfaceWithTone();
        s.fail(c.call).times(1).hangs().with(Status::Ok);
        RealTimeRig rig(std::move(s));
        DriverLogCapture log;

        const auto startAt = Clock::now();
        EXPECT_TRUE(rig.start()) << "the audio goes on opening: the start says it runs";
        EXPECT_LT(Clock::now() - startAt, 4s) << "the start waited on the hung open";
        EXPECT_TRUE(rig.driver->isRunning());
        EXPECT_EQ(log.count("AUDIO_WATCHDOG start(): uma chamada da abertura nao voltou"), 1u);

        // Past the bound of a slow call: the open is waited for, never doubled.
        ASSERT_TRUE(waitFor([&] { return log.count("AUDIO_WATCHDOG abertura sem resposta ha") == 1; }));
        EXPECT_GE(rig.driver->stallMs(), 3000) << "the screen must see the audio is not there";
        EXPECT_EQ(rig.host->hungCalls(), 1);
        EXPECT_EQ(log.count("reabrindo em outra"), 0u);

        rig.host->releaseHungCalls();
        EXPECT_TRUE(plays(rig));
        EXPECT_TRUE(waitFor([&] { return rig.driver->stallMs() < 200; }));
        EXPECT_EQ(log.count("conectado:"), 1u);
        const auto stopAt = Clock::now();
        rig.driver->stop();
        EXPECT_LT(Clock::now() - stopAt, 1s);
        EXPECT_EQ(rig.host->liveStreams(), 0);
    }
}

struct HangWhilePlaying {
    const char* name;
    void (*script)(Scenario&);
};

TEST(HungServerConcurrency, WhileTheServerHangsUnderThePlayingRigNothingPilesUpAndAllComesBack)
{
    // From 1 s the server answers nothing: the next open hangs in its listing,
    // after the playing stream either hangs in a packet call or goes quiet and
    // then hangs in its release.
    const HangWhilePlaying cases[] = {
        {"a packet call hangs",
         [](Scenario& s) { s.fail(Call::NextPacketSize).on(Direction::Capture).fromTime(1s).times(1).hangs(); }},
        {"the capture goes quiet, its release hangs",
         [](Scenario& s) {
             s.at(1s).stall(kUsbId, Direction::Capture);
             s.at(6s).resume(kUsbId, Direction::Capture);  // before the server answers
             s.fail(Call::Release).on(Direction::Capture).fromTime(1s).times(1).hangs();
         }},
    };
    for (const HangWhilePlaying& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s = interfaceWithTone();
        c.script(s);
        s.fail(Call::Enumerate).fromTime(1s).times(1).hangs().with(Status::Ok);
        RealTimeRig rig(std::move(s));
        DriverLogCapture log;
        ASSERT_TRUE(rig.start());
        const int playingThreads = threadCount();

        // The old thread is left behind, the new one's open hangs and is waited for.
        ASSERT_TRUE(waitFor([&] { return log.count("AUDIO_WATCHDOG abertura sem resposta ha") == 1; }));
        EXPECT_EQ(log.count("reabrindo em outra"), 1u);
        EXPECT_EQ(rig.host->hungCalls(), 2);
        EXPECT_LE(threadCount(), playingThreads + 1);
        EXPECT_TRUE(rig.driver->isRunning());

        // The server answers: the new thread opens and plays; the old one
        // closes the streams it held and ends.
        rig.host->releaseHungCalls();
        EXPECT_TRUE(plays(rig));
        EXPECT_TRUE(waitFor([&] { return rig.host->liveStreams() == 2; })) << "the old streams are still open";
        EXPECT_TRUE(waitFor([&] { return threadCount() <= playingThreads; })) << "the old thread is still there";
        EXPECT_EQ(log.count("AUDIO_WATCHDOG a chamada travada voltou depois de abandonada"), 1u);
        rig.driver->stop();
        EXPECT_EQ(rig.host->liveStreams(), 0);
    }
}

TEST(HungServerConcurrency, ARestartWhileAnOpenHangsWaitsForItRatherThanHangASecondOne)
{
    Scenario s = interfaceWithTone();
    // Every open hangs until the server answers.
    s.fail(Call::Activate).hangs().with(Status::Ok);
    RealTimeRig rig(std::move(s));
    DriverLogCapture log;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitFor([&] { return rig.host->hungCalls() == 1; }));

    // TENTAR DE NOVO, pressed again and again: stop leaves the stuck open
    // behind, and the new start waits for it and says so at once.
    for (int press = 0; press < 3; ++press) {
        const auto pressedAt = Clock::now();
        rig.driver->stop();
        EXPECT_TRUE(rig.start());
        EXPECT_LT(Clock::now() - pressedAt, 4s);
        EXPECT_EQ(rig.host->hungCalls(), 1) << "a second open hangs beside the first";
    }
    EXPECT_EQ(log.count("AUDIO_WATCHDOG uma abertura anterior segue presa"), 3u);
    EXPECT_EQ(log.count("AUDIO_WATCHDOG start(): a abertura espera uma anterior ainda presa"), 3u);

    // The server answers: the open left behind comes back and ends, the
    // waiting one opens and plays.
    rig.host->releaseHungCalls();
    EXPECT_TRUE(plays(rig));
    EXPECT_EQ(log.count("conectado:"), 1u);
    rig.driver->stop();
    EXPECT_TRUE(waitFor([&] { return rig.host->liveStreams() == 0; }));
}

TEST(HungServerConcurrency, DeviceListsAnswerWithTheLastListWhileTheListingHangs)
{
    Scenario s = interfaceWithTone();
    s.fail(Call::Enumerate).after(1).hangs().with(Status::Ok);
    RealTimeRig rig(std::move(s));
    const std::string healthy = rig.driver->listCaptureDevices();
    ASSERT_NE(healthy.find(kUsbId), std::string::npos) << healthy;

    DriverLogCapture log;
    const auto askedAt = Clock::now();
    EXPECT_EQ(rig.driver->listCaptureDevices(), healthy);
    EXPECT_NE(rig.driver->listRenderDevices().find(kUsbId), std::string::npos);
    EXPECT_LT(Clock::now() - askedAt, 4s) << "the lists waited on the hung listing";
    EXPECT_EQ(rig.host->hungCalls(), 1) << "a second listing hangs beside the first";
    EXPECT_GE(log.count("AUDIO_WATCHDOG lista de dispositivos sem resposta"), 1u);

    // A start meanwhile would list as well: it does not wait on it again.
    EXPECT_TRUE(rig.start());
    EXPECT_EQ(log.count("AUDIO_WATCHDOG start(): a lista de dispositivos ja nao respondia"), 1u);

    rig.host->releaseHungCalls();
    EXPECT_TRUE(waitFor([&] { return rig.host->hungCalls() == 0; }));
    EXPECT_EQ(rig.driver->listCaptureDevices(), healthy);
    EXPECT_TRUE(plays(rig));
}

}  // namespace
}  // namespace quillo::test

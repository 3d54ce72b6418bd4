// The periods a shared stream is opened with, and the one reopen at the
// default period when a sound server cannot keep the low-latency one fed.
#include <gtest/gtest.h>

#include "driver_test_support.h"
#include "platform/alsa/shared_periods.h"

namespace quillo::test {
namespace {

using dsp::platform::Hns;
using namespace dsp::platform::alsa;

struct PeriodCase {
    const char* name;
    PcmKind kind;
    Hns stated;  // the PCM's own smallest period, 0 when it gives none
    Hns minimum;
    Hns defaultPeriod;
};

TEST(SharedPeriodChoice, ServersGetWhatTheyKeepAndCardsTheirOwn)
{
    const PeriodCase cases[] = {
        // PulseAudio's plug-in states 0.02 ms; a duplex stream there runs dry constantly.
        {"pulse plug-in stating a tiny floor", PcmKind::Pulse, 200, 0, kPulseLowLatencyPeriod},
        {"PipeWire's plug-in stating no floor", PcmKind::PipeWire, 0, kPipeWireLowLatencyPeriod, kServerDefaultPeriod},
        {"server plug-in stating a larger floor", PcmKind::PipeWire, 300000, 0, 300000},
        {"card through plug", PcmKind::Card, 13333, 13333, 100000},
        {"card with a long minimum", PcmKind::Card, 200000, 200000, 200000},
        {"device that gives no period", PcmKind::Card, 0, 0, 0},
    };
    for (const PeriodCase& c : cases) {
        const SharedPeriods p = sharedPeriodsFor(c.kind, c.stated);
        EXPECT_EQ(p.minimumPeriod, c.minimum) << c.name;
        EXPECT_EQ(p.defaultPeriod, c.defaultPeriod) << c.name;
    }
}

// The default device reached through a sound server: 3 ms minimum, 10 ms default.
Scenario serverDevice(bool soundServer)
{
    Scenario s;
    VirtualDevice d = usbWithInput2(VirtualSignal::sine(440.0, 0.5f));
    d.capture->soundServer = soundServer;
    d.render->soundServer = soundServer;
    s.add(d);
    s.recordFramesLimit = 48000 * 12;
    return s;
}

std::vector<std::string> renderLatencyLines(const DriverLogCapture& log)
{
    return log.matching("LATENCY_CONFIG lado=RENDER");
}

TEST(SoundServerFallback, AStalledServerStreamReopensOnceAtTheDefaultPeriodForTheRestOfTheRun)
{
    Scenario s = serverDevice(true);
    s.at(1s).stall(kUsbId, Direction::Render);
    s.at(1800ms).resume(kUsbId, Direction::Render);
    s.at(4s).stall(kUsbId, Direction::Render);
    s.at(4800ms).resume(kUsbId, Direction::Render);
    VirtualRig rig(std::move(s));
    PacketLoopGuard guard(*rig.driver);
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start(256));
    rig.host->runFor(7s);

    EXPECT_EQ(log.count("render sem espaco livre por 500ms"), 2u);
    EXPECT_EQ(log.count("LATENCY_FALLBACK o servidor de som nao acompanhou"), 1u);
    const auto opens = renderLatencyLines(log);
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_NE(opens[0].find("fallbackUsed=nao"), std::string::npos) << opens[0];
    for (size_t i = 1; i < opens.size(); ++i) {
        EXPECT_NE(opens[i].find("fallbackUsed=sim"), std::string::npos) << opens[i];
        EXPECT_NE(opens[i].find("actualBufferFrames=480"), std::string::npos) << opens[i];
    }
    EXPECT_EQ(log.count("LATENCY_FALLBACK servidor de som: abrindo no periodo default"), 2u);
    EXPECT_EQ(guard.allocations(), 0);
    // The sheet's round trip: one capture period and the one render period queued ahead.
    const std::string sheet = rig.driver->deviceSheet();
    EXPECT_EQ(sheet.substr(sheet.rfind('\t') + 1), "320") << sheet;

    // The next start of the audio tries the low-latency period again. Held
    // again (stop lets the clock run free), so that device time does not race
    // past the stream's first seconds meanwhile.
    rig.driver->stop();
    rig.host->hold();
    DriverLogCapture again;
    ASSERT_TRUE(rig.start(256));
    rig.host->runFor(500ms);
    const auto reopened = renderLatencyLines(again);
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_NE(reopened[0].find("fallbackUsed=nao"), std::string::npos) << reopened[0];
}

TEST(SoundServerFallback, AServerThatGoesAwayLaterIsReopenedAtThePeriodItHad)
{
    // The server's output stops taking audio long after the stream settled:
    // it went away (a restart), it is not too slow for the period.
    Scenario s = serverDevice(true);
    s.at(8s).stall(kUsbId, Direction::Render);
    s.at(8800ms).resume(kUsbId, Direction::Render);
    VirtualRig rig(std::move(s));
    rig.host->hold();
    DriverLogCapture log;
    ASSERT_TRUE(rig.start(256));
    rig.host->runFor(10s);

    EXPECT_EQ(log.count("render sem espaco livre por 500ms"), 1u);
    EXPECT_EQ(log.count("LATENCY_FALLBACK"), 0u);
    const auto opens = renderLatencyLines(log);
    ASSERT_EQ(opens.size(), 2u);
    for (const std::string& open : opens) EXPECT_NE(open.find("fallbackUsed=nao"), std::string::npos) << open;
}

TEST(SoundServerFallback, RepeatedUnderrunsInTheFirstSecondsFallBackOnceAndACardKeepsItsPeriod)
{
    for (const bool server : {true, false}) {
        // The output's clock runs 10 % fast: its queue runs dry again and again.
        Scenario s = serverDevice(server);
        s.devices[0].render->clockFactor = 1.1;
        VirtualRig rig(std::move(s));
        rig.host->hold();
        DriverLogCapture log;
        ASSERT_TRUE(rig.start(256));
        rig.host->runFor(8s);
        const auto opens = renderLatencyLines(log);
        if (server) {
            EXPECT_EQ(log.count("LATENCY_FALLBACK o servidor de som nao acompanhou"), 1u);
            ASSERT_EQ(opens.size(), 2u);
            EXPECT_NE(opens[1].find("fallbackUsed=sim"), std::string::npos) << opens[1];
        } else {
            EXPECT_EQ(log.count("LATENCY_FALLBACK"), 0u);
            ASSERT_EQ(opens.size(), 1u);
            EXPECT_NE(opens[0].find("fallbackUsed=nao"), std::string::npos) << opens[0];
        }
    }
}

}  // namespace
}  // namespace quillo::test

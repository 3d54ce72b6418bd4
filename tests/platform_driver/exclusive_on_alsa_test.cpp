// The fast mode on ALSA without sound cards: two endpoints on the file plugin
// over the null device, from the stock configuration, declared as one device.
// The null device is always ready, so no period keeps a real rhythm: what
// matters is that the attempt either opens or hands clean clients to the
// shared mode, and that the driver then runs and stops.
//
// A check of the fast mode on a real interface, skipped unless asked for
// (free the card from the sound server first, or it answers "device in use"):
//   QUILLO_ALSA_CHECK_DEVICE=hw:CARD=<id>,DEV=<n> platform_driver_tests --gtest_filter='ExclusiveOnRealInterface.*'
// passes the input through for QUILLO_ALSA_CHECK_SECONDS (default 12: the statistics come every 10 s) and
// prints the mode, verification, latency and statistics lines it logged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "driver_test_support.h"
#include "platform/alsa/alsa_audio_host.h"

namespace quillo::test {
namespace {

using dsp::platform::AlsaAudioHost;
using dsp::platform::AlsaHostOptions;

bool waitFor(const DriverLogCapture& log, std::string_view part, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (log.count(part) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(ExclusiveOnAlsa, FileOverNullDeviceOpensOrFallsBackCleanly)
{
    const std::string pcm = "file:'/dev/null',raw";
    AlsaHostOptions options{{{"test_in", "Test interface", Direction::Capture, pcm, "test"},
                             {"test_out", "Test interface", Direction::Render, pcm, "test"}}};
    AudioDriver driver(std::make_shared<AlsaAudioHost>(options));
    driver.setPreferredCaptureDeviceId("test_in");
    driver.setPreferredRenderDeviceId("test_out");
    driver.setAudioBackend(2, "", 0);
    DriverLogCapture log;
    ASSERT_TRUE(driver.start(dsp::ProcessSpec{48000.0, 128, 2}, {}));

    EXPECT_GE(log.count("EXCLUSIVE_FORMAT"), 1u);
    ASSERT_EQ(log.count("conectado:"), 1u);
    const bool exclusive = log.count("AUDIO_MODE mode=ALSA_EXCLUSIVE") == 1;
    if (exclusive) {
        EXPECT_EQ(log.count("conectado: backend=ALSA_EXCLUSIVE"), 1u);
        EXPECT_EQ(log.count("LATENCY_CONFIG mode=ALSA_EXCLUSIVE"), 1u);
        EXPECT_TRUE(waitFor(log, "EXCLUSIVE laco iniciado", std::chrono::seconds(10)));
    } else {
        const auto verdicts = log.matching("EXCLUSIVE_VERIFY buffer");
        EXPECT_FALSE(verdicts.empty());
        for (const std::string& line : verdicts) EXPECT_NE(line.find("=> RECUSADO"), std::string::npos) << line;
        EXPECT_EQ(log.count("nao serviu (ritmo real)"), verdicts.size());
        EXPECT_EQ(log.count("AUDIO_MODE exclusivo indisponivel em todos os periodos: voltando ao compartilhado"), 1u);
        EXPECT_EQ(log.count("conectado: backend=ALSA_SHARED"), 1u);
        EXPECT_TRUE(waitFor(log, "XRUN_FIX capturedFrames", std::chrono::seconds(10)));
    }
    EXPECT_EQ(log.count("EXCLUSIVE: falha ao reativar"), 0u);
    EXPECT_EQ(log.count("falha snd_pcm_hw_params"), 0u);
    driver.stop();
    EXPECT_FALSE(driver.isRunning());
    const std::string sheet = driver.deviceSheet();
    EXPECT_NE(sheet.find(exclusive ? "\tEXCLUSIVO\t" : "\tCOMPARTILHADO\t"), std::string::npos) << sheet;
}

TEST(ExclusiveOnRealInterface, FastModeOpensAndRunsWithoutUnderruns)
{
    const char* device = std::getenv("QUILLO_ALSA_CHECK_DEVICE");
    if (device == nullptr || *device == '\0') GTEST_SKIP() << "QUILLO_ALSA_CHECK_DEVICE names no interface";
    const char* secondsText = std::getenv("QUILLO_ALSA_CHECK_SECONDS");
    const int seconds = secondsText != nullptr && std::atoi(secondsText) > 0 ? std::atoi(secondsText) : 12;

    AudioDriver driver(std::make_shared<AlsaAudioHost>());
    driver.setPreferredCaptureDeviceId(device);
    driver.setPreferredRenderDeviceId(device);
    driver.setAudioBackend(2, "", 0);
    DriverLogCapture log;
    ASSERT_TRUE(driver.start(dsp::ProcessSpec{48000.0, 128, 2}, {}));
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    driver.stop();

    for (const char* part : {"AUDIO_MODE", "EXCLUSIVE_FORMAT", "EXCLUSIVE_VERIFY", "LATENCY_CONFIG", "conectado:",
                             "EXCLUSIVE_STATS", "EXCLUSIVE:"})
        for (const std::string& line : log.matching(part)) std::printf("%s\n", line.c_str());
    ASSERT_EQ(log.count("AUDIO_MODE mode=ALSA_EXCLUSIVE"), 1u) << "the fast mode did not open; see the lines above";
    for (const std::string& line : log.matching("EXCLUSIVE_STATS"))
        EXPECT_NE(line.find("faltas(estalo)=0 "), std::string::npos) << line;
}

}  // namespace
}  // namespace quillo::test

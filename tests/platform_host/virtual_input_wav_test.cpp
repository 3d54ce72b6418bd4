// QUILLO_VIRTUAL_INPUT_WAV: the virtual interface plays a WAV on its inputs
// (mono on input 2, stereo on inputs 1 and 2), looped; a file it cannot use
// keeps the tone and says so in one line.
#include "platform/virtual/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quillo::dsp::platform;

namespace {

// Writes a 44-byte header for 16-bit PCM; the RIFF size is 36 plus the data bytes, so three mono
// samples give 6 data bytes and 42. Integers are written in host byte order.
void writeWav(const std::string& path, uint16_t channels, const std::vector<int16_t>& interleaved, uint32_t rate = 48000)
{
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t data = uint32_t(interleaved.size() * 2);
    out.write("RIFF", 4), u32(36 + data), out.write("WAVEfmt ", 8);
    u32(16), u16(1), u16(channels), u32(rate), u32(rate * channels * 2), u16(uint16_t(channels * 2)), u16(16);
    out.write("data", 4), u32(data);
    out.write(reinterpret_cast<const char*>(interleaved.data()), std::streamsize(data));
}

struct WavEnv {
    // The process id in the name keeps concurrent test processes from sharing one file.
    std::string path = (std::filesystem::temp_directory_path() / ("quillo_virtual_input_" + std::to_string(::getpid()) + ".wav")).string();
    // Overwrites any value already set, so each test points the scenario at its own file.
    WavEnv() { ::setenv("QUILLO_VIRTUAL_INPUT_WAV", path.c_str(), 1); }
    ~WavEnv()
    {
        ::unsetenv("QUILLO_VIRTUAL_INPUT_WAV");
        std::filesystem::remove(path);
    }
};

const std::vector<VirtualSignal>& inputsOf(const Scenario& s) { return s.devices.at(0).capture->inputs; }

TEST(VirtualInputWav, MonoPlaysLoopedOnInputTwo)
{
    WavEnv env;
    // 16384 reads as 0.5 and -8192 as -0.25; frame 3 wraps back to frame 0 of this three-frame
    // file.
    writeWav(env.path, 1, {16384, -8192, 0});
    const Scenario s = defaultVirtualScenario();
    const auto& inputs = inputsOf(s);
    ASSERT_GE(inputs.size(), 2u);
    EXPECT_FLOAT_EQ(inputs[1].at(0, 48000), 0.5f);
    EXPECT_FLOAT_EQ(inputs[1].at(1, 48000), -0.25f);
    EXPECT_FLOAT_EQ(inputs[1].at(3, 48000), 0.5f);  // looped
    EXPECT_FLOAT_EQ(inputs[0].at(0, 48000), 0.0f);
}

TEST(VirtualInputWav, StereoPlaysOnInputsOneAndTwo)
{
    WavEnv env;
    // Two stereo frames, (0.5, -0.5) and (0.25, -0.25); frame 2 loops back to the first.
    writeWav(env.path, 2, {16384, -16384, 8192, -8192});
    const Scenario s = defaultVirtualScenario();
    const auto& inputs = inputsOf(s);
    EXPECT_FLOAT_EQ(inputs[0].at(1, 48000), 0.25f);
    EXPECT_FLOAT_EQ(inputs[1].at(1, 48000), -0.25f);
    EXPECT_FLOAT_EQ(inputs[0].at(2, 48000), 0.5f);
}

TEST(VirtualInputWav, AnUnusableFileKeepsTheToneAndSaysSoOnce)
{
    WavEnv env;
    // The rate is the only thing wrong with this file, so the rejection must come from it.
    writeWav(env.path, 1, {1, 2, 3}, 44100);  // not 48 kHz
    testing::internal::CaptureStderr();
    const Scenario s = defaultVirtualScenario();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    EXPECT_NE(said.find("QUILLO_VIRTUAL_INPUT_WAV"), std::string::npos);
    // The 220 Hz tone at -12 dBFS: its peak within the first period.
    float peak = 0.0f;
    // 48000 / 220 + 1 is 219 frames, just over one 218.2-frame cycle of 220 Hz, so the peak is
    // reached; -12 dBFS is about 0.251.
    for (uint64_t f = 0; f < 48000 / 220 + 1; ++f) peak = std::max(peak, std::abs(inputsOf(s)[1].at(f, 48000)));
    EXPECT_NEAR(peak, 0.25f, 0.01f);
}

}  // namespace

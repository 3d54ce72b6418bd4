// The probe's measures and its line, tested as functions: the pluck phrase, the
// statistics, the inharmonic measure, the number and text formats, and a whole
// line under a locale that writes decimal commas.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <unistd.h>
#include <string>
#include <vector>

#include "analysis/tone_probe.h"
#include "test_data.h"

namespace quillo::analysis::probe {
namespace {

// Sums the (hz, amplitude) partials sampled at 48 kHz, in double, then stores each sample as
// float.
std::vector<float> sines(size_t length, std::initializer_list<std::pair<double, double>> partials)
{
    std::vector<float> out(length);
    for (size_t n = 0; n < length; ++n) {
        double v = 0.0;
        for (auto [hz, amplitude] : partials) v += amplitude * std::sin(2.0 * std::numbers::pi * hz * double(n) / 48000);
        out[n] = static_cast<float>(v);
    }
    return out;
}

TEST(TonePluck, StartsFromTheFixedNoiseAndScalesToItsPeak)
{
    // 4 s at 48 kHz gives 192000 samples.
    const std::vector<float> pluck = pluckSignal(4.0);
    ASSERT_EQ(pluck.size(), 192000u);
    // The first three noise values, before the scaling to the peak.
    const float factor = pluck[0] / 0.859710693359375f;
    EXPECT_FLOAT_EQ(pluck[1], 0.016204833984375f * factor);
    EXPECT_FLOAT_EQ(pluck[2], -0.60504150390625f * factor);
    // Whatever the noise, the largest magnitude across the whole signal must come out at exactly
    // 0.2512.
    float peak = 0.0f;
    for (float v : pluck) peak = std::max(peak, std::fabs(v));
    EXPECT_FLOAT_EQ(peak, 0.2512f);
}

TEST(TonePluck, EightPlucksEachAStringAtItsOwnPitch)
{
    const std::vector<float> pluck = pluckSignal(4.0);
    // Each pluck fills 24000 samples (eight make the 192000). The recurrence is checked from index
    // c on, since the first c samples are the starting noise.
    const int periods[8] = {582, 436, 326, 244, 194, 145, 291, 218};
    for (int i = 0; i < 8; ++i) {
        // Karplus–Strong: each sample is the averaged pair one period earlier.
        const float* s = pluck.data() + i * 24000;
        const int c = periods[i];
        double worst = 0.0;
        for (int n = c; n < 24000; ++n) worst = std::max(worst, std::fabs(s[n] - 0.498 * (s[n - c] + s[n - c + 1])));
        EXPECT_LT(worst, 1e-6) << "pluck " << i;
        EXPECT_GT(std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2]), 0.0f) << "pluck " << i << " starts from noise";
    }
    // Length scales with seconds: 1 s gives 48000 samples, and 0 s gives none.
    EXPECT_EQ(pluckSignal(1.0).size(), 48000u);
    EXPECT_TRUE(pluckSignal(0.0).empty());
}

TEST(ToneSignalStats, LeavesNonFiniteSamplesOutOfTheFigures)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> x{1.0f, -1.0f, std::nanf(""), inf, 0.5f};
    // Only 1, -1 and 0.5 count: peak 1, mean square 2.25/3, dc 0.5/3, and acRms = sqrt(0.75 -
    // (0.5/3)²), the mean square minus dc squared.
    const SignalStats all = signalStats(x, 0);
    EXPECT_EQ(all.nonFinite, 2);
    EXPECT_DOUBLE_EQ(all.peak, 1.0);
    EXPECT_DOUBLE_EQ(all.rms, std::sqrt(2.25 / 3));
    EXPECT_DOUBLE_EQ(all.dc, 0.5 / 3);
    EXPECT_NEAR(all.acRms, std::sqrt(0.75 - 0.25 / 9), 1e-12);

    // Starting at index 3 leaves inf and 0.5: one non-finite sample and one finite value, so dc is
    // 0.5 and nothing varies.
    const SignalStats tail = signalStats(x, 3);
    EXPECT_EQ(tail.nonFinite, 1);
    EXPECT_DOUBLE_EQ(tail.peak, 0.5);
    EXPECT_DOUBLE_EQ(tail.dc, 0.5);
    EXPECT_DOUBLE_EQ(tail.acRms, 0.0);

    // Starting at the end leaves nothing: every figure is 0, with no non-finite count.
    const SignalStats none = signalStats(x, 5);
    EXPECT_EQ(none.nonFinite, 0);
    EXPECT_EQ(none.peak + none.rms + none.dc + none.acRms, 0.0);

    // Only non-finite input gives NaN figures, so callers can tell "no data" from silence.
    const SignalStats onlyBad = signalStats({inf, -inf}, 0);
    EXPECT_EQ(onlyBad.nonFinite, 2);
    EXPECT_TRUE(std::isnan(onlyBad.rms) && std::isnan(onlyBad.dc)) << "no finite sample: no figure, not a silence";
}

TEST(ToneInharmonic, MeasuresWhatLiesOffTheHarmonics)
{
    // 4 s at 48 kHz.
    const size_t n = 192000;
    // A pure tone leaves only the window's leakage beyond ±12 Hz (about −55 dB);
    // whole harmonics add nothing to it.
    const double pure = inharmonicDb(sines(n, {{196, 0.1}}), 196);
    EXPECT_LT(pure, -50.0);
    // 392 and 588 are whole multiples of 196, so the reading stays within 3 dB of the pure tone.
    EXPECT_NEAR(inharmonicDb(sines(n, {{196, 0.1}, {392, 0.05}, {588, 0.03}}), 196), pure, 3.0);
    // A partial 20 dB down, between the 1st and 2nd harmonic.
    EXPECT_NEAR(inharmonicDb(sines(n, {{196, 0.1}, {311, 0.01}}), 196), -20.0, 0.5);
    // Below 60 Hz and from 16 kHz on nothing counts.
    EXPECT_NEAR(inharmonicDb(sines(n, {{196, 0.1}, {40, 0.1}, {17000, 0.1}}), 196), pure, 3.0);

    // Silence returns the -200 dB floor instead of minus infinity.
    EXPECT_EQ(inharmonicDb(std::vector<float>(n, 0.0f), 196), -200.0);
    // Pins the shortest accepted input: 64383 samples give NaN and 64384 give a reading.
    EXPECT_TRUE(std::isnan(inharmonicDb(sines(64383, {{196, 0.1}}), 196)));
    EXPECT_FALSE(std::isnan(inharmonicDb(sines(64384, {{196, 0.1}}), 196)));
    // A single NaN among 192000 samples must not spoil the reading.
    std::vector<float> broken = sines(n, {{196, 0.1}});
    broken[60000] = std::nanf("");
    EXPECT_NEAR(inharmonicDb(broken, 196), pure, 20.0) << "a NaN sample counts as 0";
}

TEST(ToneLine, NumbersAndTextsAsJsonWants)
{
    struct Case {
        double value;
        const char* text;
    };
    // Four decimals with halves rounded up (0.00005 to 0.0001). A tiny negative keeps its sign
    // (-0.0000), and any non-finite value becomes JSON null.
    const Case cases[] = {{0.0, "0.0000"},     {-6.0, "-6.0000"},   {0.02, "0.0200"},
                          {-33.97940008672037, "-33.9794"},        {1e6 / 3, "333333.3333"},
                          {0.00005, "0.0001"}, {-1e-9, "-0.0000"},
                          {std::numeric_limits<double>::infinity(), "null"},
                          {-std::numeric_limits<double>::infinity(), "null"},
                          {std::nan(""), "null"}};
    // A locale that is missing fails only in CI; elsewhere that locale is skipped.
    for (const char* locale : {"C", "pt_BR.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            if (quillo::test::runningInCi()) ADD_FAILURE() << locale << " missing (scripts/setup generates it)";
            continue;
        }
        for (const Case& c : cases) {
            std::string line;
            appendNumber(line, c.value);
            EXPECT_EQ(line, c.text) << locale << " " << c.value;
        }
    }
    // Restores C so later tests in the same process do not format under pt_BR.
    std::setlocale(LC_ALL, "C");

    std::string line;
    appendEscaped(line, "say \"hi\"\\ \n\t\r\x01\x1f ã");
    EXPECT_EQ(line, "say \\\"hi\\\"\\\\ \\n\\t\\r\\u0001\\u001f ã");
}

class ToneProbeLine : public ::testing::Test {
protected:
    // Each test gets a fresh directory and leaves nothing behind.
    void SetUp() override { std::filesystem::create_directories(m_dir); }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_dir / name) << text;
        return m_dir / name;
    }
    // The process id in the name keeps test processes running side by side from sharing files.
    std::filesystem::path m_dir = std::filesystem::temp_directory_path() /
                                  ("quillo-probe-line-" + std::to_string(::getpid()));
};

// A one-unit LSTM whose output is the head bias, whatever comes in.
std::string constantModel(const char* bias)
{
    return std::string(R"({"version": "0.5.4", "architecture": "LSTM", "sample_rate": 48000,
        "config": {"num_layers": 1, "input_size": 1, "hidden_size": 1}, "metadata": {"loudness": -12},
        "weights": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, )") + bias + "]}";
}

// Everything after the timing figures, which differ from run to run.
std::string measuredPart(const std::string& line) { return line.substr(line.find("\"pluck\"")); }
// If "loadMs" is absent, find gives npos and substr keeps the whole line, so the equality check
// then fails visibly.
std::string stageOf(const std::string& line) { return line.substr(0, line.find("\"loadMs\"")); }

TEST_F(ToneProbeLine, TheSameLineUnderADecimalCommaLocale)
{
    // With a constant output of 0.02, the line under C must hold the fixed output level and the
    // exact silence figures.
    const auto model = write("constant.nam", constantModel("0.02"));
    const std::string inC = runToneProbe(model, kLibraryToneProbe);
    EXPECT_EQ(stageOf(inC), R"({"probeVersion":"tone-probe-3-android","loaded":true,)");
    EXPECT_NE(inC.find(R"("recommendedOutputDb":-6.0000,)"), std::string::npos) << inC;
    EXPECT_NE(inC.find(R"("silence":{"peakDbfs":-39.9794,"dc":0.0100,"nonFinite":0})"), std::string::npos) << inC;

    // pt_BR.UTF-8 must exist in CI; elsewhere the comparison is skipped.
    if (std::setlocale(LC_ALL, "pt_BR.UTF-8") == nullptr) {
        if (quillo::test::runningInCi()) FAIL() << "pt_BR.UTF-8 missing (scripts/setup generates it)";
        GTEST_SKIP() << "pt_BR.UTF-8 locale missing; scripts/setup generates it";
    }
    // The locale goes back to C right after the run, before any assertion can end the test early.
    const std::string inPt = runToneProbe(model, kLibraryToneProbe);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(measuredPart(inPt), measuredPart(inC));
    // A digit, comma, digit sequence can only be a decimal comma: JSON separators after numbers
    // are followed by a quote or brace.
    for (size_t i = 1; i + 1 < inPt.size(); ++i)
        ASSERT_FALSE(inPt[i] == ',' && std::isdigit(static_cast<unsigned char>(inPt[i - 1])) &&
                     std::isdigit(static_cast<unsigned char>(inPt[i + 1])))
            << "a decimal comma in " << inPt;
}

TEST_F(ToneProbeLine, RestoresTheThreadsFloatingPointMode)
{
    const auto model = write("constant.nam", constantModel("0.02"));
    // A denormal survives arithmetic only while flush-to-zero is off.
    volatile float tiny = 1e-40f;
    runToneProbe(model, kConsoleToneProbe);
    volatile float kept = tiny * 1.0f;
    EXPECT_NE(kept, 0.0f);
}

}  // namespace
}  // namespace quillo::analysis::probe

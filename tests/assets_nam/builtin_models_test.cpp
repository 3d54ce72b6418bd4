// The built-in amplifier models as the program ships them (<program folder>/nam/): each
// loads through the model kit, runs at 48 kHz without allocating, reproduces the output
// its training script computed, stays close to the amplifier simulation it imitates on
// material it never trained on, states a loudness that is really its level, and sounds
// like its name (distortion of a 1 kHz sine at -12 dBFS).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "allocation_guard.h"
#include "quillo/modelkit/model.h"
#include "wav_file.h"

namespace {

using quillo::modelkit::NamModel;

constexpr int kRate = 48000;

struct BuiltinCase {
    const char* name;
    const char* file;       // in <program folder>/nam/
    const char* reference;  // in assets/nam/reference/: <stem>.wav and <stem>.simulation.wav
    double maxEsr;          // error-to-signal ratio against the simulation
    double minThd, maxThd;  // of a 1 kHz sine at -12 dBFS
};

void PrintTo(const BuiltinCase& c, std::ostream* os) { *os << c.file; }

std::unique_ptr<NamModel> load(const BuiltinCase& c, int maxBlock)
{
    quillo::modelkit::ModelLoadSettings settings;
    settings.sampleRate = kRate;
    settings.maxBlockSize = maxBlock;
    auto model = quillo::modelkit::createFromFile(settings, std::filesystem::path(QUILLO_PROGRAM_DIR) / "nam" / c.file,
                                                  /*prewarm=*/true);  // once, as the engine does
    return model;
}

// Runs `input` through the model in pieces that cycle through `chunks`, with the
// allocation guard armed around every process call.
std::vector<float> run(NamModel& model, const std::vector<float>& input, const std::vector<int>& chunks)
{
    std::vector<float> out(input.size());
    quillo::test::AudioThreadScope scope;
    std::size_t at = 0;
    for (std::size_t i = 0; at < input.size(); ++i) {
        const auto n = std::min<std::size_t>(chunks[i % chunks.size()], input.size() - at);
        model.process(input.data() + at, out.data() + at, static_cast<int32_t>(n));
        at += n;
    }
    EXPECT_EQ(scope.allocations(), 0);
    return out;
}

// Error energy over the reference's energy.
double errorToSignal(const std::vector<float>& out, const std::vector<float>& reference)
{
    double signal = 0.0, error = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        error += std::pow(double(out[i]) - reference[i], 2);
    }
    return error / signal;
}

std::filesystem::path referenceDir() { return std::filesystem::path(QUILLO_SOURCE_DIR) / "assets" / "nam" / "reference"; }

class BuiltinModel : public ::testing::TestWithParam<BuiltinCase> {};

TEST_P(BuiltinModel, ReproducesTheTrainingScriptsOutputWhateverTheBlockSize)
{
    const BuiltinCase& c = GetParam();
    const auto input = quillo::tools::readFirstChannel(referenceDir() / "input.wav").samples;
    const auto reference = quillo::tools::readFirstChannel(referenceDir() / c.reference).samples;
    ASSERT_EQ(input.size(), reference.size());

    auto model = load(c, 64);
    ASSERT_TRUE(model) << c.file << " is missing from the program folder";
    EXPECT_EQ(model->expectedSampleRate(), kRate);
    const auto out = run(*model, input, {64});

    double maxDiff = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        maxDiff = std::max(maxDiff, std::fabs(double(out[i]) - reference[i]));
        peak = std::max(peak, std::fabs(double(reference[i])));
    }
    // The kit's tolerance for files from other implementations; float rounding is far below it.
    EXPECT_GE(-10.0 * std::log10(std::max(errorToSignal(out, reference), 1e-30)), 90.0);
    EXPECT_LE(maxDiff, 1e-4 * std::max(1.0, peak));

    // Uneven pieces, larger block: the same samples.
    auto again = load(c, 128);
    ASSERT_TRUE(again);
    const auto uneven = run(*again, input, {128, 1, 37, 90, 5});
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(uneven[i], out[i], 1e-6f) << "sample " << i;
}

TEST_P(BuiltinModel, StaysCloseToTheSimulationOnHeldOutMaterial)
{
    const BuiltinCase& c = GetParam();
    const auto input = quillo::tools::readFirstChannel(referenceDir() / "input.wav").samples;
    const std::string stem = std::filesystem::path(c.reference).stem().string();
    const auto simulation = quillo::tools::readFirstChannel(referenceDir() / (stem + ".simulation.wav")).samples;
    ASSERT_EQ(input.size(), simulation.size());
    auto model = load(c, 64);
    ASSERT_TRUE(model);
    const auto out = run(*model, input, {64});
    EXPECT_LE(errorToSignal(out, simulation), c.maxEsr);
}

TEST_P(BuiltinModel, StatedLoudnessIsTheLevelOfItsOutputForTheLoudnessInput)
{
    const BuiltinCase& c = GetParam();
    const auto input = quillo::tools::readFirstChannel(referenceDir() / "input.wav").samples;
    auto model = load(c, 64);
    ASSERT_TRUE(model);
    const auto out = run(*model, input, {64});
    double power = 0.0;
    for (float v : out) power += double(v) * v;
    const double levelDb = 10.0 * std::log10(power / out.size());
    // The makeup gain the engine applies is -18 dB - loudness.
    EXPECT_NEAR(-18.0 - model->getRecommendedOutputDbAdjustment(), levelDb, 0.01);
}

TEST_P(BuiltinModel, HarmonicDistortionOfASineAtMinus12DbfsFitsItsName)
{
    const BuiltinCase& c = GetParam();
    auto model = load(c, 64);
    ASSERT_TRUE(model);
    const double amplitude = std::pow(10.0, -12.0 / 20.0);
    std::vector<float> sine(kRate / 2);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / kRate));
    const auto out = run(*model, sine, {64});

    // The last 0.1 s: a whole number of periods, so each harmonic falls on its own bin.
    const std::size_t from = out.size() - kRate / 10;
    auto harmonic = [&](int h) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = from; i < out.size(); ++i) {
            const double w = 2.0 * std::numbers::pi * 1000.0 * h * double(i) / kRate;
            re += out[i] * std::cos(w);
            im += out[i] * std::sin(w);
        }
        return std::hypot(re, im);
    };
    double harmonics = 0.0;
    for (int h = 2; h <= 20; ++h) harmonics += std::pow(harmonic(h), 2);
    const double thd = std::sqrt(harmonics) / harmonic(1);
    EXPECT_GE(thd, c.minThd);
    EXPECT_LE(thd, c.maxThd);
}

// One row per built-in model: the clean ones below 1 % distortion, the drive well above 10 %.
INSTANTIATE_TEST_SUITE_P(Assets, BuiltinModel, ::testing::Values(
    BuiltinCase{"Lstm", "lstm.nam", "lstm.wav", 0.035, 0.0, 0.01},
    BuiltinCase{"Clean57", "QUILLO 57 CLEAN.nam", "QUILLO 57 CLEAN.wav", 0.005, 0.0, 0.01},
    BuiltinCase{"Drive57", "QUILLO 57 DRIVE.nam", "QUILLO 57 DRIVE.wav", 0.03, 0.10, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

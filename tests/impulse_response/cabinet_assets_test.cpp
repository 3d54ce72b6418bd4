#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "impulse_response.h"

using quillo::dsp::nodes::loadImpulseResponseWav;

namespace {

// The catalogue ids, in catalogue order.
const char* const kCabinetIds[] = {
    "default_cabinet", "quillo_gb_57_a",  "quillo_gb_57_b",    "quillo_gb_57_c",  "quillo_gb_606",
    "quillo_gb_57_low", "quillo_gb_606_low", "quillo_v30_57_a", "quillo_v30_57_b", "quillo_v30_57_c",
    "quillo_v30_dyn",  "quillo_v30_mix",  "quillo_mesa_bal",   "quillo_mesa_deep", "quillo_mesa_tight",
};

std::filesystem::path assetFile(const std::string& id)
{
    return std::filesystem::path(QUILLO_SOURCE_DIR) / "assets" / "cabinet_irs" / (id + ".wav");
}

// Read by libsndfile, which shares no code with our loader.
struct IndependentRead {
    int format = 0, channels = 0, rate = 0;
    std::vector<float> samples;
};

IndependentRead readWithSndfile(const std::filesystem::path& file)
{
    IndependentRead out;
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
    if (sf == nullptr) return out;
    out.format = info.format;
    out.channels = info.channels;
    out.rate = info.samplerate;
    out.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_readf_float(sf, out.samples.data(), info.frames);
    sf_close(sf);
    return out;
}

TEST(CabinetAssets, EveryBuiltInResponseLoadsAndIsAMonoFloatFileAtTheEngineRate)
{
    for (const char* id : kCabinetIds) {
        SCOPED_TRACE(id);
        const auto file = assetFile(id);
        const IndependentRead read = readWithSndfile(file);
        EXPECT_EQ(read.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(read.channels, 1);
        EXPECT_EQ(read.rate, 48000);

        ::testing::internal::CaptureStderr();
        const auto loaded = loadImpulseResponseWav(file, id, 48000.0);
        ::testing::internal::GetCapturedStderr();
        ASSERT_NE(loaded, nullptr);
        EXPECT_LE(loaded->samples.size(), 8192u);
        EXPECT_EQ(loaded->samples, read.samples);  // peak below 1: the loader changes nothing
    }
}

// Mean power gain of a response over [lo, hi] Hz in dB, by a direct DFT on a log grid.
double bandDb(const std::vector<float>& h, double lo, double hi)
{
    constexpr int kPoints = 24;
    double sum = 0.0;
    for (int p = 0; p < kPoints; ++p) {
        const double f = lo * std::pow(hi / lo, (p + 0.5) / kPoints);
        const double w = 2.0 * std::numbers::pi * f / 48000.0;
        double re = 0.0, im = 0.0;
        for (size_t n = 0; n < h.size(); ++n) {
            re += h[n] * std::cos(w * static_cast<double>(n));
            im -= h[n] * std::sin(w * static_cast<double>(n));
        }
        sum += re * re + im * im;
    }
    return 10.0 * std::log10(sum / kPoints);
}

// Each response sounds like its name: a "low" or "deep" variant has more low
// end than its sibling, a microphone moved from the cap to the cone is darker,
// a V30 has more upper mids than a Greenback, and every cabinet stops short of
// the top octaves.
TEST(CabinetAssets, EachResponseIsVoicedAsItsNamePromises)
{
    std::map<std::string, std::vector<float>> ir;
    for (const char* id : kCabinetIds) ir[id] = readWithSndfile(assetFile(id)).samples;
    const auto lows = [&](const char* id) { return bandDb(ir[id], 60, 150) - bandDb(ir[id], 500, 1500); };
    const auto brightness = [&](const char* id) { return bandDb(ir[id], 4000, 6000) - bandDb(ir[id], 500, 1500); };
    const auto upperMids = [&](const char* id) { return bandDb(ir[id], 2000, 4000) - bandDb(ir[id], 150, 500); };

    EXPECT_GT(lows("quillo_gb_57_low"), lows("quillo_gb_57_b") + 2.0);
    EXPECT_GT(lows("quillo_gb_606_low"), lows("quillo_gb_606") + 2.0);
    EXPECT_GT(lows("quillo_mesa_deep"), lows("quillo_mesa_bal") + 2.0);
    EXPECT_LT(lows("quillo_mesa_tight"), lows("quillo_mesa_bal") - 2.0);
    EXPECT_GT(brightness("quillo_gb_57_a"), brightness("quillo_gb_57_b") + 1.0);
    EXPECT_GT(brightness("quillo_gb_57_b"), brightness("quillo_gb_57_c") + 1.0);
    EXPECT_GT(brightness("quillo_v30_57_a"), brightness("quillo_v30_57_c") + 2.0);
    EXPECT_GT(upperMids("quillo_v30_57_b"), upperMids("quillo_gb_57_b") + 2.0);
    for (const char* id : kCabinetIds)
        EXPECT_LT(bandDb(ir[id], 9000, 18000), bandDb(ir[id], 100, 5000) - 15.0) << id;
}

}  // namespace

// Every preset's response, held against the one recorded in data/: the energy of
// the rack's share of the output in 10 ms windows over 1.5 s after two noise
// bursts. Moving an echo by a sample, a changed interpolation or filter, a lost
// modulation or a different plate all move some windows by far more than the
// tolerance; float rounding does not.
//   QUILLO_WRITE_RACK_RESPONSES=1 rewrites the file (only for an intended change of sound).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/nodes/rack80_node.h"
#include "dsp/nodes/rack80_presets.h"
#include "node_rig.h"

using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::buildRack80Presets;
using quillo::dsp::nodes::kRack80PresetCount;
using quillo::dsp::nodes::Rack80Node;
using namespace quillo::test;

namespace {

constexpr size_t kFrames = 72000;
constexpr size_t kWindow = 480;
const char* const kReference = QUILLO_RACK_TEST_DATA "/preset_responses.txt";

// Window energies in dB of the wet signal, left windows then right ones.
std::vector<double> response(int32_t preset)
{
    Rack80Node node;
    node.setParameterBlock(buildRack80Presets()[static_cast<size_t>(preset)].params, false);
    node.prepare(ProcessSpec{48000.0, 128, 2});
    Channels io(2, std::vector<float>(kFrames, 0.0f));
    const auto left = noise(480, 0.5f, 11), right = noise(480, 0.3f, 12);
    std::copy(left.begin(), left.end(), io[0].begin());
    std::copy(right.begin(), right.end(), io[1].begin() + 24000);
    const Channels in = io;
    runBlocks(node, io, 128);
    std::vector<double> db;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t w = 0; w < kFrames / kWindow; ++w) {
            double energy = 0.0;
            for (size_t i = w * kWindow; i < (w + 1) * kWindow; ++i) {
                const double wet = static_cast<double>(io[ch][i]) - in[ch][i];
                energy += wet * wet;
            }
            db.push_back(10.0 * std::log10(energy + 1e-30));
        }
    return db;
}

}  // namespace

TEST(Rack80Presets, EveryPresetSoundsAsRecorded)
{
    std::vector<std::vector<double>> measured;
    for (int32_t p = 0; p < kRack80PresetCount; ++p) measured.push_back(response(p));

    if (std::getenv("QUILLO_WRITE_RACK_RESPONSES") != nullptr) {
        std::ofstream out(kReference);
        out.precision(8);
        for (const auto& row : measured) {
            for (size_t i = 0; i < row.size(); ++i) out << (i ? " " : "") << row[i];
            out << "\n";
        }
        GTEST_SKIP() << "wrote " << kReference;
    }
    std::ifstream file(kReference);
    ASSERT_TRUE(file) << kReference;
    for (int32_t p = 0; p < kRack80PresetCount; ++p) {
        SCOPED_TRACE("preset " + std::to_string(p));
        std::string line;
        ASSERT_TRUE(std::getline(file, line));
        std::istringstream values(line);
        std::vector<double> recorded;
        for (double v; values >> v;) recorded.push_back(v);
        ASSERT_EQ(recorded.size(), measured[static_cast<size_t>(p)].size());
        const double peak = *std::max_element(recorded.begin(), recorded.end());
        double worst = 0.0;
        for (size_t i = 0; i < recorded.size(); ++i)
            // Windows within 90 dB of the loudest; below that, dither and rounding noise.
            if (recorded[i] > peak - 90.0) worst = std::max(worst, std::fabs(measured[static_cast<size_t>(p)][i] - recorded[i]));
        EXPECT_LE(worst, 0.01) << "dB, the largest window change";
    }
}

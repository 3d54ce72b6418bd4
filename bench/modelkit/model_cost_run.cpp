// One second of 48 kHz audio in blocks of 128 through each model shape, for an
// instruction-count profile: model_costs.sh runs this under callgrind and counts
// only inside measureOneSecond, once per model, so loading is left out.
//   modelkit_cost_run [shape]   shape: standard, lite, small, a width (e.g. 18), lstm3 (the
//   reference data's 3-unit LSTM) or lstm8 (the built-in lstm.nam, 8 units)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quillo/modelkit/model.h"
#include "random_models.h"
#include "test_data.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 128;

// The input is made beforehand, so only the model's own work is counted.
[[gnu::noinline]] float measureOneSecond(quillo::modelkit::NeuralModel& model, const std::vector<float>& in)
{
    std::vector<float> out(kBlock);
    float sum = 0.0f;
    for (int block = 0; block < kRate / kBlock; ++block) {
        model.process(in.data() + static_cast<std::ptrdiff_t>(block) * kBlock, out.data(), kBlock);
        sum += out[0];  // keeps the work observable
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string shape = argc > 1 ? argv[1] : "standard";
    std::filesystem::path path;
    if (shape == "small" || shape == "lstm3") {
        // The small ReLU WaveNet or the 3-unit LSTM of the reference data, beside the project.
        const auto data = quillo::test::sharedTestData("nam");
        if (!data) {
            std::fprintf(stderr, "modelkit_cost_run: the reference data is not beside the project\n");
            return 2;
        }
        path = *data / "models" / (shape == "small" ? "slimmable_wavenet.nam" : "lstm.nam");
    } else if (shape == "lstm8") {
        path = std::filesystem::path(QUILLO_SOURCE_DIR) / "assets" / "nam" / "lstm.nam";
    } else {
        const int width = shape == "standard" ? 16 : shape == "lite" ? 12 : std::atoi(shape.c_str());
        if (width < 2) {
            std::fprintf(stderr, "modelkit_cost_run: unknown shape %s\n", shape.c_str());
            return 2;
        }
        path = std::filesystem::temp_directory_path() / ("quillo_cost_" + std::to_string(width) + ".nam");
        std::ofstream(path) << quillo::bench::waveNetJson(width);
    }
    quillo::modelkit::ModelLoadSettings settings;
    settings.sampleRate = kRate;
    settings.maxBlockSize = kBlock;
    auto model = quillo::modelkit::createFromFile(settings, path, true);
    const bool madeHere = path.parent_path() == std::filesystem::temp_directory_path();
    if (madeHere) std::filesystem::remove(path);
    if (!model) {
        std::fprintf(stderr, "modelkit_cost_run: no model at %s\n", path.c_str());
        return 2;
    }
    std::vector<float> in(kRate);
    for (int i = 0; i < kRate; ++i) in[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    const float sum = measureOneSecond(*model, in);
    std::printf("one second of %s, checksum %g\n", shape.c_str(), static_cast<double>(sum));
    return 0;
}

// The LSTM's vector step against a plain double-precision LSTM, with stacked layers
// and unit counts that leave vectors partly filled, in both kernel versions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "matmul_kernel.h"
#include "model_test_support.h"

namespace quillo::modelkit::test {
namespace {

struct ReferenceLayer {
    int inputs, hidden;
    std::vector<double> w;  // 4H × (I + H), row-major, gates i, f, g, o
    std::vector<double> bias, h, c;
};

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// A stacked LSTM as the format defines it, in doubles, with the file's weights in file order.
struct ReferenceLstm {
    std::vector<ReferenceLayer> layers;
    std::vector<double> wOut;
    double bOut = 0.0;

    double step(double x)
    {
        std::vector<double> input{x};
        for (ReferenceLayer& l : layers) {
            const int h = l.hidden, cols = l.inputs + h;
            std::vector<double> a(static_cast<std::size_t>(4 * h));
            for (int r = 0; r < 4 * h; ++r) {
                double sum = l.bias[r];
                for (int c = 0; c < cols; ++c) sum += l.w[r * cols + c] * (c < l.inputs ? input[c] : l.h[c - l.inputs]);
                a[r] = sum;
            }
            for (int k = 0; k < h; ++k) {
                l.c[k] = sigmoid(a[h + k]) * l.c[k] + sigmoid(a[k]) * std::tanh(a[2 * h + k]);
                l.h[k] = sigmoid(a[3 * h + k]) * std::tanh(l.c[k]);
            }
            input = l.h;
        }
        double y = bOut;
        for (std::size_t k = 0; k < wOut.size(); ++k) y += wOut[k] * input[k];
        return y;
    }
};

// Random weights and starting state; the file's weights are the floats the reference reads.
std::string lstmFile(int hidden, int layerCount, ReferenceLstm& reference)
{
    std::mt19937 rng(static_cast<unsigned>(hidden * 31 + layerCount));
    std::uniform_real_distribution<float> u(-0.7f, 0.7f);
    std::ostringstream weights;
    weights.precision(9);
    bool first = true;
    const auto take = [&](std::vector<double>& into, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const float v = u(rng);
            into.push_back(v);
            weights << (first ? "" : ", ") << v;
            first = false;
        }
    };
    for (int l = 0; l < layerCount; ++l) {
        ReferenceLayer layer{l == 0 ? 1 : hidden, hidden, {}, {}, {}, {}};
        take(layer.w, static_cast<std::size_t>(4 * hidden * (layer.inputs + hidden)));
        take(layer.bias, static_cast<std::size_t>(4 * hidden));
        take(layer.h, static_cast<std::size_t>(hidden));
        take(layer.c, static_cast<std::size_t>(hidden));
        reference.layers.push_back(layer);
    }
    take(reference.wOut, static_cast<std::size_t>(hidden));
    std::vector<double> bias;
    take(bias, 1);
    reference.bOut = bias[0];
    return R"({"version": "0.5.4", "architecture": "LSTM", "config": {"input_size": 1, "hidden_size": )" +
           std::to_string(hidden) + R"(, "num_layers": )" + std::to_string(layerCount) + R"(}, "weights": [)" +
           weights.str() + "]}";
}

class LstmShapes : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(LstmShapes, FollowsADoublePrecisionLstmInBothKernelsAndIgnoresTheBlockSize)
{
    const auto [hidden, layerCount] = GetParam();
    ReferenceLstm reference;
    TemporaryNamFile file(lstmFile(hidden, layerCount, reference));
    std::vector<float> input(3000);
    std::vector<float> expected(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // A loud sweep: drives the gates well into saturation and back.
        input[i] = 1.5f * static_cast<float>(std::sin(1e-5 * static_cast<double>(i * i)));
        expected[i] = static_cast<float>(reference.step(input[i]));
    }
    const bool wideAvailable = detail::useWideKernel(true);
    for (const bool wide : {true, false}) {
        if (wide && !wideAvailable) continue;
        detail::useWideKernel(wide);
        SCOPED_TRACE(wide ? "AVX2/FMA kernel" : "baseline kernel");
        auto model = createFromFile(settingsFor(128), file.path(), /*prewarm=*/false);
        ASSERT_TRUE(model);
        long allocations = -1;
        const auto out = runInChunks(*model, input, {128, 1, 37, 90, 5}, &allocations);
        EXPECT_EQ(allocations, 0);
        const Difference d = compare(out, expected);
        EXPECT_LE(d.maxAbs, 2e-6);
        EXPECT_GE(d.snrDb, 100.0);
        // Bit for bit the same when the input comes in other pieces.
        auto again = createFromFile(settingsFor(128), file.path(), /*prewarm=*/false);
        EXPECT_EQ(runInChunks(*again, input, {64}, nullptr), out);
    }
    detail::useWideKernel(true);
}

// Units (hidden, layers): one; fewer than a vector; one SSE vector; one AVX2 vector
// and a bit; stacked layers of a partial and of a whole AVX2 vector.
INSTANTIATE_TEST_SUITE_P(Shapes, LstmShapes,
                         ::testing::Values(std::pair{1, 1}, std::pair{3, 1}, std::pair{4, 1}, std::pair{9, 1},
                                           std::pair{5, 2}, std::pair{8, 3}),
                         [](const auto& info) {
                             return "Hidden" + std::to_string(info.param.first) + "Layers" +
                                    std::to_string(info.param.second);
                         });

}  // namespace
}  // namespace quillo::modelkit::test

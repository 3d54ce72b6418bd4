#pragma once
// A stacked LSTM followed by a linear output layer, run one frame at a time.
#include <vector>

#include "config_reader.h"
#include "dsp.h"
#include "lstm_kernel.h"

namespace quillo::modelkit::detail {

class Lstm final : public Dsp {
public:
    // sampleRate: the file's rate, or < 0 when it has none (sets the prewarm length).
    Lstm(const Json& config, const std::vector<float>& weights, double sampleRate);

    void prepare(int maxBlock) override;
    void resetState() noexcept override {}  // starts from the file's state; a reset keeps it
    void process(const float* in, float* out, int n) noexcept override;
    int64_t prewarmSamples() const noexcept override { return m_prewarm; }
    Needs needs(int maxBlock) const noexcept override;

private:
    // A layer in the kernel's layout (see LstmLayerView), allocated while the weights are read.
    struct Layer {
        int inputs = 1;
        int hidden = 1;
        int rows = kLstmPad;
        std::vector<float> weights;
        std::vector<float> bias;
        std::vector<float> gates;
        std::vector<float> cell;
        std::vector<float> state;
    };
    std::vector<Layer> m_layers;
    std::vector<LstmLayerView> m_views;
    std::vector<float> m_outWeights;  // row-major, rows padded to the kernel's width
    std::vector<float> m_outBias;
    LstmHeadView m_head{};
    int64_t m_prewarm = 1;
};

}  // namespace quillo::modelkit::detail

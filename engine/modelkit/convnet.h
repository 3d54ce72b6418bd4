#pragma once
// A ConvNet: blocks of (kernel-2 dilated convolution, optional batch norm,
// activation), then a linear output layer.
#include <vector>

#include "activation.h"
#include "conv.h"

namespace quillo::modelkit::detail {

class ConvNet final : public Dsp {
public:
    ConvNet(const Json& config, const std::vector<float>& weights);

    void prepare(int maxBlock) override;
    void resetState() noexcept override;
    void process(const float* in, float* out, int n) noexcept override;
    int64_t prewarmSamples() const noexcept override;
    Needs needs(int maxBlock) const noexcept override;

private:
    struct Block {
        Conv1D conv;
        bool batchnorm = false;
        Vector scale;  // weight / sqrt(var + eps)
        Vector shift;  // bias − mean · scale
    };
    std::vector<Block> m_blocks;
    Activation m_activation;
    Conv1x1 m_output;
    Signal m_a;  // channels × maxBlock
    Signal m_y;  // output × maxBlock
};

}  // namespace quillo::modelkit::detail

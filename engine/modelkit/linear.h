#pragma once
// A Linear model: one FIR filter (plus an optional bias) applied to every channel.
#include <vector>

#include "config_reader.h"
#include "dsp.h"

namespace quillo::modelkit::detail {

class Linear final : public Dsp {
public:
    Linear(const Json& config, const std::vector<float>& weights);

    void prepare(int maxBlock) override;
    void resetState() noexcept override;
    void process(const float* in, float* out, int n) noexcept override;
    int64_t prewarmSamples() const noexcept override { return 0; }
    Needs needs(int maxBlock) const noexcept override;

private:
    Vector m_taps;    // oldest first: the last tap multiplies the current sample
    float m_bias = 0.0f;
    Matrix m_history; // channels × (taps − 1 + room)
    Eigen::Index m_pos = 0;
};

}  // namespace quillo::modelkit::detail

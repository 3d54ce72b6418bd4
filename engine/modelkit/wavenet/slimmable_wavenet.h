#pragma once
// A WaveNet whose layer arrays can run with fewer channels. Each size is a
// WaveNet of its own, built from the leading rows and columns of the file's
// weights when the size is chosen.
#include <functional>
#include <memory>
#include <vector>

#include "wavenet/wavenet.h"

namespace quillo::modelkit::detail {

class SlimmableWaveNet final : public Dsp {
public:
    using ConditionFactory = std::function<std::unique_ptr<Dsp>()>;

    SlimmableWaveNet(WaveNetConfig config, std::vector<float> weights, ConditionFactory makeCondition);

    void prepare(int maxBlock) override;
    void resetState() noexcept override { m_active->resetState(); }
    void process(const float* in, float* out, int n) noexcept override { m_active->process(in, out, n); }
    int64_t prewarmSamples() const noexcept override { return m_active->prewarmSamples(); }
    // The full size (the largest) and the file's weights it keeps for building the others.
    Needs needs(int maxBlock) const noexcept override;
    bool isScalable() const noexcept override { return true; }
    bool setScale(float size) override;

private:
    std::unique_ptr<WaveNet> build(const std::vector<int>& channels) const;

    WaveNetConfig m_config;
    std::vector<float> m_weights;
    ConditionFactory m_makeCondition;
    std::vector<int> m_channels;
    std::unique_ptr<WaveNet> m_active;
    int m_maxBlock = 0;
};

}  // namespace quillo::modelkit::detail

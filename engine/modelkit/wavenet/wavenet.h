#pragma once
// A WaveNet: layer arrays in series, an optional condition model and an optional
// post-stack head. Built for one set of channel counts; a slimmable model builds
// a new one for each size (see slimmable_wavenet.h).
#include <array>
#include <memory>
#include <vector>

#include "dsp.h"
#include "wavenet/layer.h"
#include "wavenet/wavenet_config.h"

namespace quillo::modelkit::detail {

class LayerArray {
public:
    void load(WeightReader& reader, const LayerArrayConfig& config, const ArrayShape& shape, const std::string& where);
    void prepare(int maxBlock);
    Needs needs(int maxBlock) const noexcept;
    void reset() noexcept;
    long long receptiveField() const noexcept;

    // Audio thread. input: shape.input × n; headIn: the previous array's head output, or null.
    void process(const Signal& input, const Signal& condition, const Signal* headIn, int n) noexcept;
    const Signal& layerOutput() const noexcept { return m_h; }
    const Signal& headOutput() const noexcept { return m_headOut; }

private:
    // Rows of each scratch and output matrix, in the order prepare() sizes them.
    std::array<int, 9> bufferRows() const noexcept;

    ArrayShape m_shape;
    Conv1x1 m_rechannel;
    std::vector<WaveNetLayer> m_layers;
    Conv1D m_head;
    LayerScratch m_scratch;
    Signal m_h;        // residual stream, C × maxBlock
    Signal m_headOut;  // H × maxBlock
    int m_conditionSize = 1;
};

class WaveNet final : public Dsp {
public:
    // channels: C for each array (the file's, or a slimmed size). Consumes every weight.
    WaveNet(const WaveNetConfig& config, const std::vector<float>& weights, const std::vector<int>& channels,
            std::unique_ptr<Dsp> condition);

    void prepare(int maxBlock) override;
    void resetState() noexcept override;
    void process(const float* in, float* out, int n) noexcept override;
    int64_t prewarmSamples() const noexcept override;
    Needs needs(int maxBlock) const noexcept override;

private:
    static int outputChannels(const WaveNetConfig& config);

    std::vector<LayerArray> m_arrays;
    std::unique_ptr<Dsp> m_condition;
    std::vector<Conv1D> m_postHead;
    std::vector<Signal> m_postOut;
    std::vector<Activation> m_postActivations;  // one per conv: PReLU slopes follow its input
    float m_headScale = 1.0f;
    int m_conditionSize = 1;
    Signal m_x;          // input, in × maxBlock
    Matrix m_condOut;    // condition model output, as it gives it
    Signal m_cond;       // and time-major
};

// The channel counts of every array at size v (0…1).
std::vector<int> slimmedChannels(const WaveNetConfig& config, float size);
std::vector<int> fullChannels(const WaveNetConfig& config);

}  // namespace quillo::modelkit::detail

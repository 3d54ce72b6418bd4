#pragma once
// One layer of a WaveNet layer array: dilated convolution, condition mixin,
// activation with optional gating or blending, residual and head outputs, and
// the optional FiLM stages around them.
#include <array>

#include "conv.h"
#include "wavenet/wavenet_config.h"

namespace quillo::modelkit::detail {

// The channel counts a layer array runs with (smaller than the file's for a slimmed model).
struct ArrayShape {
    int input = 1;      // rows of the array's input
    int channels = 1;   // C
    int bottleneck = 1; // B
    int headInput = 1;  // S: rows each layer adds to the head sum
    int headOut = 1;    // H
};

// Feature-wise scale and shift computed from the condition.
class Film {
public:
    void load(WeightReader& reader, const FilmConfig& config, int conditionSize, int dim, int usedDim,
              const std::string& where);
    bool active() const noexcept { return m_active; }
    int rows() const noexcept { return m_conv.outputs(); }
    Needs needs() const noexcept { return m_active ? m_conv.needs() : Needs{}; }

    template <class X>
    void apply(X x, const Signal& condition, Signal& scratch, int n) const noexcept
    {
        auto p = scratch.topRows(m_conv.outputs()).leftCols(n);
        m_conv.apply(condition.leftCols(n), p);
        x.array() *= p.topRows(m_dim).array();
        if (m_shift) x += p.middleRows(m_dim, m_dim);
    }

private:
    bool m_active = false;
    bool m_shift = true;
    int m_dim = 0;
    Conv1x1 m_conv;
};

// Scratch shared by the layers of one array, sized for the largest layer.
struct LayerScratch {
    Signal z;        // conv output, Bg rows
    Signal mixin;    // input mixin output when a FiLM follows it
    Signal blendIn;  // pre-activation copy for blended layers
    Signal residual; // layer1x1 output
    Signal head;     // head1x1 output
    Signal film;     // FiLM parameters
    Signal condition;// condition after the mixin's pre-FiLM
};

class WaveNetLayer {
public:
    void load(WeightReader& reader, const LayerArrayConfig& config, int index, const ArrayShape& shape,
              const std::string& where);
    void prepare(int maxBlock);
    Needs needs(int maxBlock) const noexcept;
    void reset() noexcept { m_conv.reset(); }
    int lookback() const noexcept { return m_conv.lookback(); }
    int gatedRows() const noexcept { return m_conv.outputs(); }
    int filmRows() const noexcept;

    // Audio thread, once per block before process(): where this layer's input (the
    // residual stream, C × n) must be written.
    SignalMap inputSlot(int n) noexcept;
    // Audio thread. Writes the next residual stream (C × n) to `next` and adds this
    // layer's head contribution to headSum (S × n).
    void process(const Signal& condition, SignalMap headSum, SignalMap next, LayerScratch& s, int n) noexcept;

private:
    Gating m_gating = Gating::None;
    Activation m_activation;
    Activation m_secondary;
    int m_channels = 1;
    int m_bottleneck = 1;
    bool m_layer1x1 = true;
    bool m_head1x1 = false;
    Conv1D m_conv;
    Conv1x1 m_mixin;
    Conv1x1 m_layerConv;
    Conv1x1 m_headConv;
    std::array<Film, kFilmSlots> m_films;
    std::vector<TimeMajorSource> m_terms;  // the taps and the input mixin
    Signal m_filmInput;                    // the residual stream when a FiLM sits before the conv
    float* m_input = nullptr;              // this block's residual stream
    long m_inputLd = 0;                    // and the floats between its rows
    std::size_t m_taps = 1;
};

}  // namespace quillo::modelkit::detail

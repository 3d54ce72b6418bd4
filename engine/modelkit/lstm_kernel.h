#pragma once
// The LSTM's per-sample step: all four gates of a layer as one matrix product, their
// sigmoids and tanh through the vector tanh, then the cell and hidden updates a
// vector of units at a time. Two versions like the multiply-accumulate (SSE at the
// baseline, AVX2/FMA where the processor has it), chosen by useWideKernel.

namespace quillo::modelkit::detail {

// Rows of a layer's gate matrix, and the floats of its cell and hidden states, are
// padded to a multiple of this with zeros, so every version reads whole vectors.
inline constexpr int kLstmPad = 8;
constexpr int lstmPadded(int count) noexcept { return (count + kLstmPad - 1) / kLstmPad * kLstmPad; }

// One layer. `weights` is column-major with `rows` = lstmPadded(4·hidden) rows: the
// input columns, then the hidden ones; rows in gate order i, f, g, o, the i, f and o
// rows (and their bias) halved, since σ(x) = ½ + ½·tanh(x/2). The padding rows are
// zero. cell and state hold lstmPadded(hidden) floats, the padding zero (it stays so).
struct LstmLayerView {
    const float* weights;
    const float* bias;
    int inputs;
    int hidden;
    int rows;
    float* gates;  // scratch, `rows` floats
    float* cell;
    float* state;
};

// The linear output: row o of `weights` at weights + o·stride, zero past the last
// layer's hidden units (stride = that layer's lstmPadded(hidden)).
struct LstmHeadView {
    const float* weights;
    const float* bias;
    int outputs;
    int stride;
};

// n frames: frame t's inputs at in + t·layers[0].inputs, its outputs at out + t·head.outputs.
// Audio thread: no allocation. A frame's result does not depend on n.
void lstmProcess(const LstmLayerView* layers, int count, const LstmHeadView& head, const float* in, float* out,
                 int n) noexcept;
// The AVX2/FMA version; only for a processor that has both.
void lstmProcessAvx2(const LstmLayerView* layers, int count, const LstmHeadView& head, const float* in, float* out,
                     int n) noexcept;

}  // namespace quillo::modelkit::detail

#pragma once
// The LSTM step, written once over a vector type and included by each translation
// unit that builds it for one instruction set; internal linkage like the vector types.
#include "lstm_kernel.h"
#include "simd_part.h"
#include "tanh_kernel_impl.h"

namespace quillo::modelkit::detail {

namespace {

// Gate rows r0 … r0 + P·lanes − 1: bias + W · [x; h], then tanh, into the scratch.
template <class V, int P>
[[gnu::always_inline]] inline void lstmGateVectors(const LstmLayerView& l, int r0, const float* x) noexcept
{
    constexpr int L = V::kLanes;
    typename V::Type acc[P];
#pragma GCC unroll 4
    for (int p = 0; p < P; ++p) acc[p] = V::load(l.bias + r0 + L * p);
    const float* w = l.weights + r0;
    for (int j = 0; j < l.inputs; ++j, w += l.rows) {
        const typename V::Type b = V::splat(x[j]);
#pragma GCC unroll 4
        for (int p = 0; p < P; ++p) acc[p] = V::multiplyAdd(acc[p], V::load(w + L * p), b);
    }
    for (int j = 0; j < l.hidden; ++j, w += l.rows) {
        const typename V::Type b = V::splat(l.state[j]);
#pragma GCC unroll 4
        for (int p = 0; p < P; ++p) acc[p] = V::multiplyAdd(acc[p], V::load(w + L * p), b);
    }
#pragma GCC unroll 4
    for (int p = 0; p < P; ++p) V::store(l.gates + r0 + L * p, tanhVector<V>(acc[p]));
}

template <class V>
void lstmLayerStep(const LstmLayerView& l, const float* x) noexcept
{
    constexpr int L = V::kLanes;
    // Only the vectors that hold real gate rows; the padding past them is never read.
    int vectors = (4 * l.hidden + L - 1) / L;
    int r = 0;
    for (; vectors >= 4; vectors -= 4, r += 4 * L) lstmGateVectors<V, 4>(l, r, x);
    switch (vectors) {
    case 3: lstmGateVectors<V, 3>(l, r, x); break;
    case 2: lstmGateVectors<V, 2>(l, r, x); break;
    case 1: lstmGateVectors<V, 1>(l, r, x); break;
    default: break;
    }
    // c = σ(f)·c + σ(i)·tanh(g); h = σ(o)·tanh(c). Lanes past the last unit load
    // zero gates, so their c and h stay zero.
    const int h = l.hidden;
    const typename V::Type half = V::splat(0.5f);
    for (int k = 0; k < h; k += L) {
        const int count = h - k < L ? h - k : L;
        const auto gate = [&](int block) {
            const float* p = l.gates + block * h + k;
            return count == L ? V::load(p) : loadPart<V>(p, count);
        };
        const typename V::Type i = V::multiplyAdd(half, half, gate(0));
        const typename V::Type f = V::multiplyAdd(half, half, gate(1));
        const typename V::Type g = gate(2);
        const typename V::Type o = V::multiplyAdd(half, half, gate(3));
        const typename V::Type c = V::multiplyAdd(V::mul(i, g), f, V::load(l.cell + k));
        V::store(l.cell + k, c);
        V::store(l.state + k, V::mul(o, tanhVector<V>(c)));
    }
}

template <class V>
void lstmRun(const LstmLayerView* layers, int count, const LstmHeadView& head, const float* in, float* out,
             int n) noexcept
{
    constexpr int L = V::kLanes;
    const int inputs = layers[0].inputs;
    const LstmLayerView& last = layers[count - 1];
    for (int t = 0; t < n; ++t) {
        lstmLayerStep<V>(layers[0], in + static_cast<long>(t) * inputs);
        for (int l = 1; l < count; ++l) lstmLayerStep<V>(layers[l], layers[l - 1].state);
        float* y = out + static_cast<long>(t) * head.outputs;
        for (int o = 0; o < head.outputs; ++o) {
            const float* w = head.weights + static_cast<long>(o) * head.stride;
            typename V::Type acc = V::mul(V::load(w), V::load(last.state));
            for (int k = L; k < last.hidden; k += L) acc = V::multiplyAdd(acc, V::load(w + k), V::load(last.state + k));
            float lanes[L];
            V::store(lanes, acc);
            float sum = head.bias[o];
            for (int j = 0; j < L; ++j) sum += lanes[j];
            y[o] = sum;
        }
    }
}

}  // namespace

}  // namespace quillo::modelkit::detail

#pragma once
// The two convolutions every architecture is built from: a 1×1 (a matrix per
// frame) and a dilated causal convolution that keeps its own input history.
#include <string>
#include <vector>

#include "dsp.h"
#include "matmul_kernel.h"
#include "weight_reader.h"

namespace quillo::modelkit::detail {

inline constexpr long long kMaxHistoryFloats = 1LL << 26;
// Throws ModelError when one history buffer would hold more than kMaxHistoryFloats.
void checkHistorySize(long long rows, long long columns);

// Reads taps × (out × in) weights in the file's order (per group, output row,
// input column, tap) into block-diagonal matrices, then keeps the leading
// usedOut × usedIn corner of each (a slimmed model uses the leading channels).
std::vector<Matrix> readGroupedTaps(WeightReader& reader, int in, int out, int taps, int groups,
                                    int usedIn, int usedOut, const std::string& where);
Vector readBias(WeightReader& reader, int out, int usedOut);

class Conv1x1 {
public:
    // usedIn/usedOut < 0: all channels.
    void load(WeightReader& reader, int in, int out, bool bias, int groups, const std::string& where,
              int usedIn = -1, int usedOut = -1);
    int inputs() const noexcept { return static_cast<int>(m_w.cols()); }
    int outputs() const noexcept { return static_cast<int>(m_w.rows()); }

    KernelSource source(const float* x, Eigen::Index ldx) const noexcept
    {
        return {m_w.data(), static_cast<int>(m_w.rows()), static_cast<int>(m_w.cols()), x, static_cast<int>(ldx)};
    }
    const float* bias() const noexcept { return m_hasBias ? m_b.data() : nullptr; }

    // y = W·x (+ b)
    template <class In, class Out>
    void apply(const In& x, Out y) const noexcept
    {
        const KernelSource src = source(x.data(), x.outerStride());
        multiplyAccumulate(outputs(), &src, 1, bias(), nullptr, 0, y.data(), static_cast<int>(y.outerStride()),
                           static_cast<int>(x.cols()));
    }
    // y += W·x (+ b)
    template <class In, class Out>
    void accumulate(const In& x, Out y) const noexcept
    {
        const KernelSource src = source(x.data(), x.outerStride());
        multiplyAccumulate(outputs(), &src, 1, bias(), y.data(), static_cast<int>(y.outerStride()), y.data(),
                           static_cast<int>(y.outerStride()), static_cast<int>(x.cols()));
    }

private:
    Matrix m_w;
    Vector m_b;
    bool m_hasBias = false;
};

class Conv1D {
public:
    void load(WeightReader& reader, int in, int out, int kernel, int dilation, bool bias, int groups,
              const std::string& where, int usedIn = -1, int usedOut = -1);
    int inputs() const noexcept { return m_in; }
    int outputs() const noexcept { return m_out; }
    int lookback() const noexcept { return m_dilation * (static_cast<int>(m_w.size()) - 1); }

    // Control thread: allocates the history for blocks of up to maxBlock and clears it.
    void prepare(int maxBlock);
    void reset() noexcept;

    // The columns where this block's input (inputs() × n) must be written before process().
    ColumnBlock input(int n) noexcept;
    // y (outputs() × n) = the convolution over the input just written; then moves on.
    template <class Out>
    void process(int n, Out y) noexcept
    {
        multiplyAccumulate(m_out, m_sources.data(), tapSources(), bias(), nullptr, 0, y.data(),
                           static_cast<int>(y.outerStride()), n);
        advance(n);
    }

    // The pieces of process() for callers that add terms of their own: one source
    // per tap over the input just written, then advance() once the sum is made.
    int tapSources() noexcept;
    const KernelSource* sources() const noexcept { return m_sources.data(); }
    const float* bias() const noexcept { return m_hasBias ? m_b.data() : nullptr; }
    void advance(int n) noexcept { m_pos += n; }

private:
    std::vector<Matrix> m_w;  // one out × in matrix per tap; the last tap is the current frame
    Vector m_b;
    bool m_hasBias = false;
    int m_in = 0;
    int m_out = 0;
    int m_dilation = 1;
    std::vector<KernelSource> m_sources;  // one per tap, refreshed each block
    Matrix m_history;         // in × (lookback + room); older frames to the left
    Eigen::Index m_pos = 0;   // column of the next frame to write
};

}  // namespace quillo::modelkit::detail

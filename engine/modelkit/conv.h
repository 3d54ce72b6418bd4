#pragma once
// The two convolutions every architecture is built from: a 1×1 (a matrix per
// frame) and a dilated causal convolution that keeps its own input history. Both
// work on time-major signals (see dsp.h).
#include <string>
#include <vector>

#include "dsp.h"
#include "matmul_kernel.h"
#include "weight_reader.h"

namespace quillo::modelkit::detail {

// The weights of a convolution, stored by group: group g maps the input rows
// col0 … col0+cols−1 to the output rows row0 … row0+rows−1, with one rows × cols
// matrix per tap. Memory and arithmetic follow the file's weight count, however
// many groups it declares; an ungrouped convolution is one group covering all.
class GroupedTaps {
public:
    struct Group {
        int row0, rows, col0, cols;
    };

    // Reads taps × out × in/groups weights in the file's order (per group, output
    // row, input column, tap), keeping the leading usedOut × usedIn corner (a
    // slimmed model uses the leading channels; < 0: all).
    void read(WeightReader& reader, int in, int out, int taps, int groups, int usedIn, int usedOut,
              const std::string& where);

    int inputs() const noexcept { return m_in; }
    int outputs() const noexcept { return m_out; }
    int taps() const noexcept { return m_taps; }
    int groupCount() const noexcept { return static_cast<int>(m_groups.size()); }
    const Group& group(int g) const noexcept { return m_groups[static_cast<std::size_t>(g)]; }
    const Matrix& tap(int g, int k) const noexcept { return m_w[static_cast<std::size_t>(g * m_taps + k)]; }
    // One group over every input and output: the kernel can fuse it with other terms.
    bool dense() const noexcept;
    double storedFloats() const noexcept;
    double multiplyAdds() const noexcept;  // per frame

private:
    std::vector<Group> m_groups;
    std::vector<Matrix> m_w;  // [group × taps + tap]
    int m_in = 0;
    int m_out = 0;
    int m_taps = 1;
};

Vector readBias(WeightReader& reader, int out, int usedOut);

class Conv1x1 {
public:
    // usedIn/usedOut < 0: all channels.
    void load(WeightReader& reader, int in, int out, bool bias, int groups, const std::string& where,
              int usedIn = -1, int usedOut = -1);
    int inputs() const noexcept { return m_w.inputs(); }
    int outputs() const noexcept { return m_w.outputs(); }
    bool dense() const noexcept { return m_w.dense(); }
    Needs needs() const noexcept;

    // The whole product as one kernel term; only for a dense convolution.
    TimeMajorSource source(const float* x, Eigen::Index ldx) const noexcept
    {
        const Matrix& w = m_w.tap(0, 0);
        return {w.data(), static_cast<int>(w.rows()), static_cast<int>(w.cols()), x, static_cast<long>(ldx)};
    }
    const float* bias() const noexcept { return m_hasBias ? m_b.data() : nullptr; }

    // For n frames: y = init (or 0) + W·x (+ b); y and init may be the same frames.
    // Row j of x at x + j·ldx, and likewise for init and y.
    void multiply(const float* x, long ldx, const float* init, long ldinit, float* y, long ldy, int n) const noexcept;

    // y = W·x (+ b)
    template <class In, class Out>
    void apply(const In& x, Out y) const noexcept
    {
        multiply(x.data(), x.outerStride(), nullptr, 0, y.data(), y.outerStride(), static_cast<int>(x.cols()));
    }
    // y += W·x (+ b)
    template <class In, class Out>
    void accumulate(const In& x, Out y) const noexcept
    {
        const long ldy = y.outerStride();
        multiply(x.data(), x.outerStride(), y.data(), ldy, y.data(), ldy, static_cast<int>(x.cols()));
    }

private:
    GroupedTaps m_w;
    Vector m_b;
    bool m_hasBias = false;
};

class Conv1D {
public:
    void load(WeightReader& reader, int in, int out, int kernel, int dilation, bool bias, int groups,
              const std::string& where, int usedIn = -1, int usedOut = -1);
    int inputs() const noexcept { return m_w.inputs(); }
    int outputs() const noexcept { return m_w.outputs(); }
    int lookback() const noexcept { return m_dilation * (m_w.taps() - 1); }
    bool dense() const noexcept { return m_w.dense(); }
    // Weights, and the history prepare(maxBlock) allocates.
    Needs needs(int maxBlock) const noexcept;

    // Control thread: allocates the history for blocks of up to maxBlock and clears it.
    void prepare(int maxBlock);
    void reset() noexcept;

    // Where this block's input (inputs() × n) must be written before process().
    SignalMap input(int n) noexcept;
    // y (outputs() × n) = the convolution over the input just written; then moves on.
    template <class Out>
    void process(int n, Out y) noexcept
    {
        convolve(n, y.data(), y.outerStride());
        advance(n);
    }

    // The pieces of process() for callers that add terms of their own (dense only):
    // one source per tap over the input just written, then advance() once the sum is made.
    int tapSources() noexcept;
    const TimeMajorSource* sources() const noexcept { return m_sources.data(); }
    const float* bias() const noexcept { return m_hasBias ? m_b.data() : nullptr; }
    void advance(int n) noexcept { m_pos += n; }

private:
    void fillSources(int g) noexcept;
    void convolve(int n, float* y, long ldy) noexcept;

    GroupedTaps m_w;          // the last tap is the current frame
    Vector m_b;
    bool m_hasBias = false;
    int m_dilation = 1;
    std::vector<TimeMajorSource> m_sources;  // one per tap, refreshed each block
    Signal m_history;         // in × (lookback + room); older frames to the left
    Eigen::Index m_pos = 0;   // column of the next frame to write
};

}  // namespace quillo::modelkit::detail

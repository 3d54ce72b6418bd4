#pragma once
// The base of every architecture inside the kit. Signals are channels × time.
// At a model's edges and in the recurrent models they are stored column-major, so
// one frame's channels are contiguous; inside the convolutional models they run
// time-major (`Signal`), so one channel's frames are contiguous and the kernels'
// vectors run over frames whatever the channel count.
#include <algorithm>
#include <cstdint>

#include <Eigen/Core>

namespace quillo::modelkit::detail {

using Matrix = Eigen::MatrixXf;
using Vector = Eigen::VectorXf;
using MatrixMap = Eigen::Map<Matrix>;
using ConstMatrixMap = Eigen::Map<const Matrix>;
using MatrixRef = Eigen::Ref<Matrix>;
using ColumnBlock = Eigen::Block<Matrix, Eigen::Dynamic, Eigen::Dynamic, true>;  // whole columns

using Signal = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using SignalMap = Eigen::Map<Signal, 0, Eigen::OuterStride<>>;  // rows `stride` floats apart
using ConstSignalMap = Eigen::Map<const Signal, 0, Eigen::OuterStride<>>;
using SignalRef = Eigen::Ref<Signal, 0, Eigen::OuterStride<>>;
using SignalBlock = Eigen::Block<Signal>;

// What a model asks of the machine, known before its buffers are allocated.
struct Needs {
    double bytes = 0;         // weights as stored, histories and scratch, together
    double multiplyAdds = 0;  // per sample

    Needs& operator+=(const Needs& other) noexcept
    {
        bytes += other.bytes;
        multiplyAdds += other.multiplyAdds;
        return *this;
    }
};

// Columns of a history buffer: the lookback, and room for several blocks between
// rewinds so the copying stays cheap, without letting a large block multiply it.
// Rounded to an odd number of 64-byte lines: in a time-major history the channels
// lie a row apart, and a stride near a multiple of 4 KB puts them all in the same
// few cache sets, which costs the products a third of their speed.
inline Eigen::Index historyColumns(Eigen::Index lookback, int maxBlock) noexcept
{
    constexpr Eigen::Index kLine = 64 / sizeof(float);
    const Eigen::Index block = maxBlock;
    const Eigen::Index columns = lookback + std::max({lookback, block, std::min<Eigen::Index>(8 * block, 2048)});
    return ((columns + kLine - 1) / kLine | 1) * kLine;
}

// sum += x over `rows` rows of `cols` floats, rows ldsum and ldx floats apart. Row by
// row: each row is contiguous, which Eigen's sum of strided blocks does not use.
inline void addRows(float* sum, Eigen::Index ldsum, const float* x, Eigen::Index ldx, Eigen::Index rows,
                    Eigen::Index cols) noexcept
{
    for (Eigen::Index r = 0; r < rows; ++r)
        Eigen::Map<Eigen::ArrayXf>(sum + r * ldsum, cols) += Eigen::Map<const Eigen::ArrayXf>(x + r * ldx, cols);
}

// Bytes of `floats` floats.
inline double floatBytes(double floats) noexcept { return floats * static_cast<double>(sizeof(float)); }

class Dsp {
public:
    Dsp(int inChannels, int outChannels) : m_inChannels(inChannels), m_outChannels(outChannels) {}
    virtual ~Dsp() = default;
    Dsp(const Dsp&) = delete;
    Dsp& operator=(const Dsp&) = delete;

    int inChannels() const noexcept { return m_inChannels; }
    int outChannels() const noexcept { return m_outChannels; }

    // Control thread: sizes every buffer for blocks of up to maxBlock frames and
    // clears the convolution histories.
    virtual void prepare(int maxBlock) = 0;
    // Clears convolution histories. Recurrent state is kept: the file stores the
    // state the model was trained to start from.
    virtual void resetState() noexcept = 0;
    // Audio thread. in: inChannels × n, out: outChannels × n, 1 <= n <= maxBlock.
    virtual void process(const float* in, float* out, int n) noexcept = 0;
    // Silence to feed before the output depends only on real input.
    virtual int64_t prewarmSamples() const noexcept = 0;
    // What prepare(maxBlock) and process() will need; callable before prepare().
    virtual Needs needs(int maxBlock) const noexcept = 0;

    // Quality levels (control thread). setScale returns true when the model that
    // runs has changed; it then starts from cleared histories and needs a prewarm.
    virtual bool isScalable() const noexcept { return false; }
    virtual bool setScale(float /*size*/) { return false; }

private:
    int m_inChannels;
    int m_outChannels;
};

}  // namespace quillo::modelkit::detail

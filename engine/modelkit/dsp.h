#pragma once
// The base of every architecture inside the kit. Signals are channels × time,
// stored column-major, so one frame's channels are contiguous.
#include <cstdint>

#include <Eigen/Core>

namespace quillo::modelkit::detail {

using Matrix = Eigen::MatrixXf;
using Vector = Eigen::VectorXf;
using MatrixMap = Eigen::Map<Matrix>;
using ConstMatrixMap = Eigen::Map<const Matrix>;
using MatrixRef = Eigen::Ref<Matrix>;
using ColumnBlock = Eigen::Block<Matrix, Eigen::Dynamic, Eigen::Dynamic, true>;  // whole columns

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

    // Quality levels (control thread). setScale returns true when the model that
    // runs has changed; it then starts from cleared histories and needs a prewarm.
    virtual bool isScalable() const noexcept { return false; }
    virtual bool setScale(float /*size*/) { return false; }

private:
    int m_inChannels;
    int m_outChannels;
};

}  // namespace quillo::modelkit::detail

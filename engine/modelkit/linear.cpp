/*
 * Reads a Linear model: one FIR filter of receptive_field taps and an optional scalar bias shared
 * by every channel. process() appends each block to a column-major history and computes every
 * output frame from the taps-long window that ends at that frame. When a block would overflow the
 * history, the lookback is first moved to the front. prepare() must run before process().
 */
#include "linear.h"

#include <algorithm>
#include <cstring>

#include "weight_reader.h"

namespace quillo::modelkit::detail {

namespace {
int linearChannels(const Json& config)
{
    const int in = intMemberOr(config, "in_channels", 1, "config", 1, kMaxChannels);
    // out_channels defaults to in_channels, so leaving it out is accepted.
    if (intMemberOr(config, "out_channels", in, "config", 1, kMaxChannels) != in)
        throw ModelError("a Linear model needs as many output channels as input channels");
    return in;
}
}  // namespace

Linear::Linear(const Json& config, const std::vector<float>& weights) : Dsp(linearChannels(config), linearChannels(config))
{
    const int taps = intMember(config, "receptive_field", "config", 1, static_cast<int>(kMaxReceptiveField));
    const bool bias = boolMember(config, "bias", "config");
    WeightReader reader(weights);
    reader.require(static_cast<std::size_t>(taps));
    m_taps.resize(taps);
    // File [a, b, c] with a on the current sample becomes m_taps [c, b, a].
    for (int k = 0; k < taps; ++k) m_taps[taps - 1 - k] = reader.next();  // the file starts at the current sample
    if (bias) m_bias = reader.next();
    reader.expectEnd();
}

Needs Linear::needs(int maxBlock) const noexcept
{
    const double taps = static_cast<double>(m_taps.size());
    return {floatBytes(taps + static_cast<double>(inChannels()) * static_cast<double>(historyColumns(m_taps.size() - 1, maxBlock))),
            taps * inChannels()};
}

void Linear::prepare(int maxBlock)
{
    m_history = Matrix::Zero(inChannels(), historyColumns(m_taps.size() - 1, maxBlock));
    // The zeroed columns before m_pos stand for silence before the first block.
    m_pos = m_taps.size() - 1;
}

void Linear::resetState() noexcept
{
    m_history.setZero();
    m_pos = m_taps.size() - 1;
}

void Linear::process(const float* in, float* out, int n) noexcept
{
    const Eigen::Index lookback = m_taps.size() - 1;
    const int ch = inChannels();
    // Rewind. For 3 taps (lookback 2) with m_pos 10, columns 8–9 move to 0–1 and m_pos becomes 2.
    // historyColumns leaves at least maxBlock columns of room, so the block then fits.
    if (m_pos + n > m_history.cols()) {
        if (lookback > 0)
            std::memmove(m_history.data(), m_history.data() + (m_pos - lookback) * ch,
                         sizeof(float) * static_cast<std::size_t>(lookback * ch));
        m_pos = lookback;
    }
    m_history.middleCols(m_pos, n) = ConstMatrixMap(in, ch, n);
    MatrixMap y(out, ch, n);
    for (int t = 0; t < n; ++t) {
        // Each channel's row of the window is dotted with the taps, oldest column first.
        y.col(t).noalias() = m_history.middleCols(m_pos + t - lookback, lookback + 1) * m_taps;
        y.col(t).array() += m_bias;
    }
    m_pos += n;
}

}  // namespace quillo::modelkit::detail

#include "conv.h"

#include <algorithm>
#include <cstring>

namespace quillo::modelkit::detail {

void checkHistorySize(long long rows, long long columns)
{
    // Far above any trained model; a hostile file could otherwise ask for gigabytes.
    if (rows * columns > kMaxHistoryFloats) throw ModelError("the model needs an absurd amount of history memory");
}

std::vector<Matrix> readGroupedTaps(WeightReader& reader, int in, int out, int taps, int groups,
                                    int usedIn, int usedOut, const std::string& where)
{
    if (groups < 1 || in % groups != 0 || out % groups != 0)
        throw ModelError(where + ": " + std::to_string(groups) + " groups don't divide " + std::to_string(in) +
                         " inputs and " + std::to_string(out) + " outputs");
    const std::size_t count = static_cast<std::size_t>(out) * static_cast<std::size_t>(in / groups) *
                              static_cast<std::size_t>(taps);
    reader.require(count);  // before sizing anything from the configuration
    std::vector<Matrix> w(static_cast<std::size_t>(taps), Matrix::Zero(out, in));
    const int inG = in / groups, outG = out / groups;
    for (int g = 0; g < groups; ++g)
        for (int i = 0; i < outG; ++i)
            for (int j = 0; j < inG; ++j)
                for (int k = 0; k < taps; ++k) w[static_cast<std::size_t>(k)](g * outG + i, g * inG + j) = reader.next();
    if (usedIn >= 0 || usedOut >= 0) {
        const int ui = usedIn < 0 ? in : usedIn, uo = usedOut < 0 ? out : usedOut;
        if (ui < 1 || ui > in || uo < 1 || uo > out) throw ModelError(where + ": can't take " + std::to_string(uo) +
            " × " + std::to_string(ui) + " from " + std::to_string(out) + " × " + std::to_string(in));
        for (Matrix& m : w) {
            const Matrix corner = m.topLeftCorner(uo, ui);
            m = corner;
        }
    }
    return w;
}

Vector readBias(WeightReader& reader, int out, int usedOut)
{
    reader.require(static_cast<std::size_t>(out));
    Vector b(out);
    for (int i = 0; i < out; ++i) b[i] = reader.next();
    if (usedOut >= 0) {
        const Vector head = b.head(usedOut);
        b = head;
    }
    return b;
}

void Conv1x1::load(WeightReader& reader, int in, int out, bool bias, int groups, const std::string& where,
                   int usedIn, int usedOut)
{
    m_w = std::move(readGroupedTaps(reader, in, out, 1, groups, usedIn, usedOut, where)[0]);
    m_hasBias = bias;
    if (bias) m_b = readBias(reader, out, usedOut);
}

void Conv1D::load(WeightReader& reader, int in, int out, int kernel, int dilation, bool bias, int groups,
                  const std::string& where, int usedIn, int usedOut)
{
    m_w = readGroupedTaps(reader, in, out, kernel, groups, usedIn, usedOut, where);
    m_in = static_cast<int>(m_w[0].cols());
    m_out = static_cast<int>(m_w[0].rows());
    m_dilation = dilation;
    m_sources.resize(m_w.size());
    m_hasBias = bias;
    if (bias) m_b = readBias(reader, out, usedOut);
}

void Conv1D::prepare(int maxBlock)
{
    // Room for several blocks between rewinds keeps the copying cheap.
    const int room = std::max(8 * maxBlock, lookback());
    checkHistorySize(m_in, static_cast<long long>(lookback()) + room);
    m_history = Matrix::Zero(m_in, lookback() + room);
    m_pos = lookback();
}

void Conv1D::reset() noexcept
{
    m_history.setZero();
    m_pos = lookback();
}

ColumnBlock Conv1D::input(int n) noexcept
{
    if (m_pos + n > m_history.cols()) {
        const Eigen::Index keep = lookback();
        if (keep > 0 && m_in > 0)
            std::memmove(m_history.data(), m_history.data() + (m_pos - keep) * m_in,
                         sizeof(float) * static_cast<std::size_t>(keep * m_in));
        m_pos = keep;
    }
    return m_history.middleCols(m_pos, n);
}

}  // namespace quillo::modelkit::detail

namespace quillo::modelkit::detail {

int Conv1D::tapSources() noexcept
{
    const int taps = static_cast<int>(m_w.size());
    for (int k = 0; k < taps; ++k) {
        const Eigen::Index column = m_pos - static_cast<Eigen::Index>(m_dilation) * (taps - 1 - k);
        m_sources[static_cast<std::size_t>(k)] = {m_w[static_cast<std::size_t>(k)].data(), m_out, m_in,
                                                  m_history.data() + column * m_in, m_in};
    }
    return taps;
}

}  // namespace quillo::modelkit::detail

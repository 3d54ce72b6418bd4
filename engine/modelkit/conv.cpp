/*
 * Loads grouped convolution weights from the model's weight stream and runs them as matrix
 * products over channels × time blocks. GroupedTaps reads every stored weight but keeps only the
 * part of each group inside the used leading rows and columns, one matrix per tap. Conv1x1 applies
 * a single tap, while Conv1D keeps a history buffer so each tap can read past input at its dilated
 * offset. For Conv1D, prepare sizes the history, input hands out the columns for a block, and
 * convolve reads them.
 */
#include "conv.h"

#include <algorithm>
#include <cstring>

namespace quillo::modelkit::detail {

void GroupedTaps::read(WeightReader& reader, int in, int out, int taps, int groups, int usedIn, int usedOut,
                       const std::string& where)
{
    // Groups must divide both channel counts; a negative used count means all of them.
    if (groups < 1 || in % groups != 0 || out % groups != 0)
        throw ModelError(where + ": " + std::to_string(groups) + " groups don't divide " + std::to_string(in) +
                         " inputs and " + std::to_string(out) + " outputs");
    const int ui = usedIn < 0 ? in : usedIn, uo = usedOut < 0 ? out : usedOut;
    if (ui < 1 || ui > in || uo < 1 || uo > out)
        throw ModelError(where + ": can't take " + std::to_string(uo) + " × " + std::to_string(ui) + " from " +
                         std::to_string(out) + " × " + std::to_string(in));
    // The stream holds each group's outG × inG block in turn, with the tap varying fastest, so out
    // · inG · taps floats in all.
    const int inG = in / groups, outG = out / groups;
    reader.require(static_cast<std::size_t>(out) * static_cast<std::size_t>(inG) * static_cast<std::size_t>(taps));
    m_in = ui;
    m_out = uo;
    m_taps = taps;
    m_groups.clear();
    m_w.clear();
    for (int g = 0; g < groups; ++g) {
        // The part of this group's block that lies inside the used corner.
        const int rows = std::clamp(uo - g * outG, 0, outG), cols = std::clamp(ui - g * inG, 0, inG);
        if (rows > 0) {
            m_groups.push_back({g * outG, rows, g * inG, cols});
            for (int k = 0; k < taps; ++k) m_w.emplace_back(rows, cols);
        }
        // Taken after the appends, so growth of m_w cannot invalidate it. Every stored value is
        // consumed even for a group outside the corner, which keeps the reader aligned; e.g. in =
        // out = 8, groups = 2, used 6 × 6 keeps 4 × 4 of group 0 and 2 × 2 of group 1.
        Matrix* w = rows > 0 ? &m_w[m_w.size() - static_cast<std::size_t>(taps)] : nullptr;
        for (int i = 0; i < outG; ++i)
            for (int j = 0; j < inG; ++j)
                for (int k = 0; k < taps; ++k) {
                    const float v = reader.next();
                    if (i < rows && j < cols) w[k](i, j) = v;
                }
    }
}

bool GroupedTaps::dense() const noexcept
{
    // True when a single group spans the whole used matrix.
    return m_groups.size() == 1 && m_groups[0].rows == m_out && m_groups[0].cols == m_in;
}

double GroupedTaps::storedFloats() const noexcept
{
    double floats = 0;
    for (const Matrix& m : m_w) floats += static_cast<double>(m.size());
    return floats;
}

double GroupedTaps::multiplyAdds() const noexcept
{
    // Each group beyond the first is a kernel call of its own; measured, one costs about as much as 128
    // multiply-adds per frame, which a file of many tiny groups must not hide.
    constexpr double kGroupCost = 128;
    // Two groups of 32 stored floats each count as 64 + 128 = 192.
    return storedFloats() + kGroupCost * static_cast<double>(std::max(0, groupCount() - 1));
}

Vector readBias(WeightReader& reader, int out, int usedOut)
{
    // All out biases are read to keep the reader aligned and then cut to the used leading ones;
    // the copy avoids assigning a view of b to b.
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
    m_w.read(reader, in, out, 1, groups, usedIn, usedOut, where);
    m_hasBias = bias;
    if (bias) m_b = readBias(reader, out, usedOut);
}

Needs Conv1x1::needs() const noexcept
{
    return {floatBytes(m_w.storedFloats() + static_cast<double>(m_b.size())), m_w.multiplyAdds()};
}

void Conv1x1::multiply(const float* x, long ldx, const float* init, long ldinit, float* y, long ldy,
                       int n) const noexcept
{
    // One kernel call per group: its inputs start at row col0 of x, and its outputs, bias and
    // optional initial values start at row row0.
    for (int g = 0; g < m_w.groupCount(); ++g) {
        const GroupedTaps::Group& grp = m_w.group(g);
        const TimeMajorSource src = {m_w.tap(g, 0).data(), grp.rows, grp.cols, x + grp.col0 * ldx, ldx};
        multiplyAccumulateTimeMajor(grp.rows, &src, 1, m_hasBias ? m_b.data() + grp.row0 : nullptr,
                                    init ? init + grp.row0 * ldinit : nullptr, ldinit, y + grp.row0 * ldy, ldy, n);
    }
}

void Conv1D::load(WeightReader& reader, int in, int out, int kernel, int dilation, bool bias, int groups,
                  const std::string& where, int usedIn, int usedOut)
{
    m_w.read(reader, in, out, kernel, groups, usedIn, usedOut, where);
    m_dilation = dilation;
    m_sources.resize(static_cast<std::size_t>(kernel));
    m_hasBias = bias;
    if (bias) m_b = readBias(reader, out, usedOut);
}

Needs Conv1D::needs(int maxBlock) const noexcept
{
    // History is inputs × historyColumns(lookback, maxBlock) floats, counted together with the
    // weights and biases.
    const double history = static_cast<double>(inputs()) * static_cast<double>(historyColumns(lookback(), maxBlock));
    return {floatBytes(m_w.storedFloats() + static_cast<double>(m_b.size()) + history), m_w.multiplyAdds()};
}

void Conv1D::prepare(int maxBlock)
{
    // The history starts zeroed with m_pos at lookback(), so the first block sees silence as its
    // past.
    m_history = Signal::Zero(inputs(), historyColumns(lookback(), maxBlock));
    m_pos = lookback();
}

void Conv1D::reset() noexcept
{
    // Clears in place without reallocating, leaving the same start state as prepare.
    m_history.setZero();
    m_pos = lookback();
}

SignalMap Conv1D::input(int n) noexcept
{
    const Eigen::Index ld = m_history.cols();
    // When the block would run past the end, the last lookback() columns before m_pos move to the
    // start and writing resumes after them, so the taps still find their past input contiguous.
    if (m_pos + n > ld) {
        const Eigen::Index keep = lookback();
        if (keep > 0)
            for (Eigen::Index r = 0; r < m_history.rows(); ++r) {
                float* row = m_history.data() + r * ld;
                std::memmove(row, row + m_pos - keep, sizeof(float) * static_cast<std::size_t>(keep));
            }
        m_pos = keep;
    }
    // The caller writes the block's n input columns into this view before convolve reads them.
    return SignalMap(m_history.data() + m_pos, m_history.rows(), n, Eigen::OuterStride<>(ld));
}

void Conv1D::fillSources(int g) noexcept
{
    const GroupedTaps::Group& grp = m_w.group(g);
    const int taps = m_w.taps();
    const Eigen::Index ld = m_history.cols();
    for (int k = 0; k < taps; ++k) {
        // Tap k sits dilation · (taps − 1 − k) columns before m_pos: taps = 3 and dilation = 2
        // read columns m_pos − 4, m_pos − 2 and m_pos.
        const Eigen::Index column = m_pos - static_cast<Eigen::Index>(m_dilation) * (taps - 1 - k);
        m_sources[static_cast<std::size_t>(k)] = {m_w.tap(g, k).data(), grp.rows, grp.cols,
                                                  m_history.data() + grp.col0 * ld + column, static_cast<long>(ld)};
    }
}

int Conv1D::tapSources() noexcept
{
    // Only group 0's sources are filled.
    fillSources(0);
    return m_w.taps();
}

void Conv1D::convolve(int n, float* y, long ldy) noexcept
{
    // Each group refills the shared m_sources before its kernel call, so the groups must run one
    // after another.
    for (int g = 0; g < m_w.groupCount(); ++g) {
        fillSources(g);
        const GroupedTaps::Group& grp = m_w.group(g);
        multiplyAccumulateTimeMajor(grp.rows, m_sources.data(), m_w.taps(),
                                    m_hasBias ? m_b.data() + grp.row0 : nullptr, nullptr, 0, y + grp.row0 * ldy,
                                    ldy, n);
    }
}

}  // namespace quillo::modelkit::detail

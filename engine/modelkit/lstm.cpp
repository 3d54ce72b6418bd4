#include "lstm.h"

#include <cmath>

#include "matmul_kernel.h"
#include "weight_reader.h"

namespace quillo::modelkit::detail {

namespace {
Matrix readMatrix(WeightReader& reader, int rows, int cols)
{
    reader.require(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    Matrix m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m(r, c) = reader.next();
    return m;
}
Vector readVector(WeightReader& reader, int size)
{
    reader.require(static_cast<std::size_t>(size));
    Vector v(size);
    for (int i = 0; i < size; ++i) v[i] = reader.next();
    return v;
}
int lstmInput(const Json& config)
{
    const int in = intMemberOr(config, "in_channels", 1, "config", 1, kMaxChannels);
    if (intMember(config, "input_size", "config", 1, kMaxChannels) != in)
        throw ModelError("config.input_size differs from the input channels");
    return in;
}
}  // namespace

Lstm::Lstm(const Json& config, const std::vector<float>& weights, double sampleRate)
    : Dsp(lstmInput(config), intMemberOr(config, "out_channels", 1, "config", 1, kMaxChannels))
{
    const int layers = intMember(config, "num_layers", "config", 1, 64);
    m_hidden = intMember(config, "hidden_size", "config", 1, kMaxChannels);
    const int h = m_hidden;
    WeightReader reader(weights);
    for (int l = 0; l < layers; ++l) {
        const int in = l == 0 ? inChannels() : h;
        Cell cell;
        const Matrix w = readMatrix(reader, 4 * h, in + h);
        cell.wInput = w.leftCols(in);
        cell.wHidden = w.rightCols(h);
        cell.bias = readVector(reader, 4 * h);
        cell.h = readVector(reader, h);
        cell.c = readVector(reader, h);
        cell.gates = Vector::Zero(4 * h);
        cell.sigmoid = Vector::Zero(4 * h);
        m_cells.push_back(std::move(cell));
    }
    m_wOut = readMatrix(reader, outChannels(), h);
    m_bOut = readVector(reader, outChannels());
    reader.expectEnd();
    m_prewarm = sampleRate > 0 ? static_cast<int64_t>(std::floor(0.5 * sampleRate)) : 1;
}

void Lstm::prepare(int /*maxBlock*/) {}

Needs Lstm::needs(int /*maxBlock*/) const noexcept
{
    // Everything is allocated while the weights are read.
    Needs n;
    for (const Cell& cell : m_cells) {
        const double products = static_cast<double>(cell.wInput.size() + cell.wHidden.size());
        n.multiplyAdds += products;
        n.bytes += floatBytes(products + static_cast<double>(cell.bias.size() * 3 + cell.h.size() + cell.c.size()));
    }
    n.multiplyAdds += static_cast<double>(m_wOut.size());
    n.bytes += floatBytes(static_cast<double>(m_wOut.size() + m_bOut.size()));
    return n;
}

void Lstm::process(const float* in, float* out, int n) noexcept
{
    const int h = m_hidden;
    for (int t = 0; t < n; ++t) {
        const float* x = in + static_cast<std::ptrdiff_t>(t) * inChannels();
        for (std::size_t l = 0; l < m_cells.size(); ++l) {
            Cell& cell = m_cells[l];
            const float* layerInput = l == 0 ? x : m_cells[l - 1].h.data();
            const KernelSource terms[2] = {
                {cell.wInput.data(), 4 * h, static_cast<int>(cell.wInput.cols()), layerInput, 0},
                {cell.wHidden.data(), 4 * h, h, cell.h.data(), 0}};
            multiplyAccumulate(4 * h, terms, 2, cell.bias.data(), nullptr, 0, cell.gates.data(), 4 * h, 1);
            // Gate order i, f, g, o; sigmoid on all four blocks is cheaper vectorised
            // than picking three of them.
            auto g = cell.gates.array();
            cell.sigmoid.array() = (1.0f + (-g).exp()).inverse();
            cell.c.array() = cell.sigmoid.segment(h, h).array() * cell.c.array() +
                             cell.sigmoid.head(h).array() * g.segment(2 * h, h).tanh();
            cell.h.array() = cell.sigmoid.tail(h).array() * cell.c.array().tanh();
        }
        const KernelSource term = {m_wOut.data(), outChannels(), m_hidden, m_cells.back().h.data(), 0};
        multiplyAccumulate(outChannels(), &term, 1, m_bOut.data(), nullptr, 0,
                           out + static_cast<std::ptrdiff_t>(t) * outChannels(), outChannels(), 1);
    }
}

}  // namespace quillo::modelkit::detail

#include "lstm.h"

#include <cmath>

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
        m_cells.push_back(std::move(cell));
    }
    m_wOut = readMatrix(reader, outChannels(), h);
    m_bOut = readVector(reader, outChannels());
    reader.expectEnd();
    m_prewarm = sampleRate > 0 ? static_cast<int64_t>(std::floor(0.5 * sampleRate)) : 1;
}

void Lstm::prepare(int /*maxBlock*/) {}

void Lstm::process(const float* in, float* out, int n) noexcept
{
    const int h = m_hidden;
    for (int t = 0; t < n; ++t) {
        const float* x = in + static_cast<std::ptrdiff_t>(t) * inChannels();
        for (std::size_t l = 0; l < m_cells.size(); ++l) {
            Cell& cell = m_cells[l];
            cell.gates = cell.bias;
            if (l == 0)
                cell.gates.noalias() += cell.wInput * ConstMatrixMap(x, inChannels(), 1);
            else
                cell.gates.noalias() += cell.wInput * m_cells[l - 1].h;
            cell.gates.noalias() += cell.wHidden * cell.h;
            for (int j = 0; j < h; ++j) {
                const float i = 1.0f / (1.0f + std::exp(-cell.gates[j]));
                const float f = 1.0f / (1.0f + std::exp(-cell.gates[h + j]));
                const float g = std::tanh(cell.gates[2 * h + j]);
                const float o = 1.0f / (1.0f + std::exp(-cell.gates[3 * h + j]));
                cell.c[j] = f * cell.c[j] + i * g;
                cell.h[j] = o * std::tanh(cell.c[j]);
            }
        }
        MatrixMap y(out + static_cast<std::ptrdiff_t>(t) * outChannels(), outChannels(), 1);
        y.noalias() = m_wOut * m_cells.back().h;
        y += m_bOut;
    }
}

}  // namespace quillo::modelkit::detail

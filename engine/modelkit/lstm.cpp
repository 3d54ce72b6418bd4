/*
 * Reads a stacked LSTM into the layout lstmProcess expects and hands it whole blocks. Each layer's
 * gate weights are stored column by column, with columns padded to lstmPadded(4H) rows and the
 * sigmoid-gate rows pre-halved. They are followed by the padded bias and the file's starting
 * hidden and cell state. The output head comes after the last layer. m_views and m_head hold raw
 * pointers into these vectors, and the kernel updates the state through them, with nothing reset
 * in between.
 */
#include "lstm.h"

#include <cmath>

#include "weight_reader.h"

namespace quillo::modelkit::detail {

namespace {
int lstmInput(const Json& config)
{
    const int in = intMemberOr(config, "in_channels", 1, "config", 1, kMaxChannels);
    // input_size is required and must match in_channels, which itself defaults to 1.
    if (intMember(config, "input_size", "config", 1, kMaxChannels) != in)
        throw ModelError("config.input_size differs from the input channels");
    return in;
}
}  // namespace

Lstm::Lstm(const Json& config, const std::vector<float>& weights, double sampleRate)
    : Dsp(lstmInput(config), intMemberOr(config, "out_channels", 1, "config", 1, kMaxChannels))
{
    const int layers = intMember(config, "num_layers", "config", 1, 64);
    const int h = intMember(config, "hidden_size", "config", 1, kMaxChannels);
    const int hp = lstmPadded(h);
    WeightReader reader(weights);
    for (int l = 0; l < layers; ++l) {
        Layer layer;
        layer.inputs = l == 0 ? inChannels() : h;
        layer.hidden = h;
        layer.rows = lstmPadded(4 * h);
        const int cols = layer.inputs + h;
        // The file holds [W_input W_hidden] row by row (4H × (I + H)), then bias, h, c.
        // The i, f and o rows are halved: the kernel takes σ(x) as ½ + ½·tanh(x/2).
        const auto scale = [h](int row) { return row / h == 2 ? 1.0f : 0.5f; };
        reader.require(static_cast<std::size_t>(4 * h) * static_cast<std::size_t>(cols));
        layer.weights.assign(static_cast<std::size_t>(layer.rows) * static_cast<std::size_t>(cols), 0.0f);
        for (int r = 0; r < 4 * h; ++r)
            for (int c = 0; c < cols; ++c)
                layer.weights[static_cast<std::size_t>(c) * static_cast<std::size_t>(layer.rows) + r] = scale(r) * reader.next();
        // 4H biases, then H hidden-state values, then H cell-state values.
        reader.require(static_cast<std::size_t>(6 * h));
        layer.bias.assign(static_cast<std::size_t>(layer.rows), 0.0f);
        for (int r = 0; r < 4 * h; ++r) layer.bias[static_cast<std::size_t>(r)] = scale(r) * reader.next();
        layer.state.assign(static_cast<std::size_t>(hp), 0.0f);
        layer.cell.assign(static_cast<std::size_t>(hp), 0.0f);
        for (int i = 0; i < h; ++i) layer.state[static_cast<std::size_t>(i)] = reader.next();
        for (int i = 0; i < h; ++i) layer.cell[static_cast<std::size_t>(i)] = reader.next();
        layer.gates.assign(static_cast<std::size_t>(layer.rows), 0.0f);
        m_layers.push_back(std::move(layer));
    }
    const int outputs = outChannels();
    // Output weights row by row (H per output), then one bias per output.
    reader.require(static_cast<std::size_t>(outputs) * static_cast<std::size_t>(h + 1));
    m_outWeights.assign(static_cast<std::size_t>(outputs) * static_cast<std::size_t>(hp), 0.0f);
    for (int o = 0; o < outputs; ++o)
        for (int i = 0; i < h; ++i) m_outWeights[static_cast<std::size_t>(o) * static_cast<std::size_t>(hp) + i] = reader.next();
    m_outBias.resize(static_cast<std::size_t>(outputs));
    for (float& b : m_outBias) b = reader.next();
    reader.expectEnd();
    for (Layer& layer : m_layers)
        m_views.push_back({layer.weights.data(), layer.bias.data(), layer.inputs, layer.hidden, layer.rows,
                           layer.gates.data(), layer.cell.data(), layer.state.data()});
    m_head = {m_outWeights.data(), m_outBias.data(), outputs, hp};
    // Half a second at the file's rate (24000 samples at 48 kHz). Without a rate, a single sample.
    m_prewarm = sampleRate > 0 ? static_cast<int64_t>(std::floor(0.5 * sampleRate)) : 1;
}

// Nothing to size: every buffer is allocated in the constructor, independent of the block size.
void Lstm::prepare(int /*maxBlock*/) {}

Needs Lstm::needs(int /*maxBlock*/) const noexcept
{
    // Everything is allocated while the weights are read.
    Needs n;
    for (const Layer& layer : m_layers) {
        // Counts only real weights. Padding adds to bytes below but not to arithmetic.
        const double products = 4.0 * layer.hidden * (layer.inputs + layer.hidden);
        n.multiplyAdds += products;
        n.bytes += floatBytes(static_cast<double>(layer.weights.size() + layer.bias.size() + layer.gates.size() +
                                                  layer.cell.size() + layer.state.size()));
    }
    // The head reads the last layer's hidden state.
    n.multiplyAdds += static_cast<double>(outChannels()) * (m_layers.empty() ? 0 : m_layers.back().hidden);
    n.bytes += floatBytes(static_cast<double>(m_outWeights.size() + m_outBias.size()));
    return n;
}

void Lstm::process(const float* in, float* out, int n) noexcept
{
    // The whole block goes to the kernel, which steps the layers frame by frame and updates their
    // state and cell in place.
    lstmProcess(m_views.data(), static_cast<int>(m_views.size()), m_head, in, out, n);
}

}  // namespace quillo::modelkit::detail

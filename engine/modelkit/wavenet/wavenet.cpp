/*
 * Runs a chain of layer arrays over each block. Each array rechannels its input, passes it through
 * its layers and sums their head contributions into a head convolution. The next array takes both
 * the last layer's output and that head output. The WaveNet optionally feeds a condition model's
 * output as the condition of every array, and optionally runs post-stack convolutions after the
 * last head. Shapes come from per-array channel counts, so a slimmed size slices the leading rows
 * and columns of the full weights. Buffers are sized in prepare, so process can run without
 * allocating.
 */
#include "wavenet/wavenet.h"

#include <algorithm>
#include <cmath>

namespace quillo::modelkit::detail {

// The reader is sequential, so the order rechannel, each layer, head must match the weight file.
// The shape gives the sliced row and column counts at this size.
void LayerArray::load(WeightReader& reader, const LayerArrayConfig& c, const ArrayShape& shape,
                      const std::string& where)
{
    m_shape = shape;
    m_conditionSize = c.conditionSize;
    m_rechannel.load(reader, c.inputSize, c.channels, false, 1, where + " rechannel", shape.input, shape.channels);
    m_layers.resize(static_cast<std::size_t>(c.layers()));
    for (int l = 0; l < c.layers(); ++l)
        m_layers[static_cast<std::size_t>(l)].load(reader, c, l, shape, where + " layer " + std::to_string(l));
    m_head.load(reader, c.headInput(), c.headOut, c.headKernel, c.headDilation, c.headBias, 1, where + " head",
                shape.headInput, shape.headOut);
}

std::array<int, 9> LayerArray::bufferRows() const noexcept
{
    // These start at 1 so that an array whose layers need no gate or FiLM rows still gets a
    // one-row buffer.
    int gated = 1, film = 1;
    for (const WaveNetLayer& layer : m_layers) {
        gated = std::max(gated, layer.gatedRows());
        film = std::max(film, layer.filmRows());
    }
    // This order must match the buffers array in prepare and the sum in needs.
    return {gated, gated, m_shape.bottleneck, m_shape.channels, m_shape.headInput, film, m_conditionSize,
            m_shape.channels, m_shape.headOut};
}

void LayerArray::prepare(int maxBlock)
{
    for (WaveNetLayer& layer : m_layers) layer.prepare(maxBlock);
    m_head.prepare(maxBlock);
    const std::array<int, 9> rows = bufferRows();
    Signal* buffers[9] = {&m_scratch.z,    &m_scratch.mixin, &m_scratch.blendIn, &m_scratch.residual, &m_scratch.head,
                          &m_scratch.film, &m_scratch.condition, &m_h,           &m_headOut};
    for (std::size_t i = 0; i < rows.size(); ++i) *buffers[i] = Signal::Zero(rows[i], maxBlock);
}

Needs LayerArray::needs(int maxBlock) const noexcept
{
    Needs n = m_rechannel.needs();
    for (const WaveNetLayer& layer : m_layers) n += layer.needs(maxBlock);
    n += m_head.needs(maxBlock);
    // Each buffer costs rows × maxBlock floats, the same matrices prepare allocates.
    for (const int rows : bufferRows()) n.bytes += floatBytes(static_cast<double>(rows) * maxBlock);
    return n;
}

void LayerArray::reset() noexcept
{
    for (WaveNetLayer& layer : m_layers) layer.reset();
    m_head.reset();
}

long long LayerArray::receptiveField() const noexcept
{
    // The receptive field is the sum of every layer's lookback and the head's lookback.
    long long r = m_head.lookback();
    for (const WaveNetLayer& layer : m_layers) r += layer.lookback();
    return r;
}

void LayerArray::process(const Signal& input, const Signal& condition, const Signal* headIn, int n) noexcept
{
    // The rechannel writes straight into the first layer's input slot, so no separate copy of the
    // input is kept.
    m_rechannel.apply(input.topRows(m_shape.input).leftCols(n), m_layers.front().inputSlot(n));
    // The layers accumulate their head contributions into the head convolution's own input buffer.
    // That buffer is seeded with the previous array's head output, or zero for the first array.
    SignalMap headSum = m_head.input(n);
    if (headIn)
        headSum = headIn->topRows(m_shape.headInput).leftCols(n);
    else
        headSum.setZero();
    for (std::size_t l = 0; l < m_layers.size(); ++l) {
        // Each layer writes its output into the next layer's input slot. The last layer writes
        // into m_h, viewed as C × n with m_h's full column count as the stride, so the view lines
        // up with the C × maxBlock buffer.
        const SignalMap next = l + 1 < m_layers.size()
                                   ? m_layers[l + 1].inputSlot(n)
                                   : SignalMap(m_h.data(), m_shape.channels, n, Eigen::OuterStride<>(m_h.cols()));
        m_layers[l].process(condition, headSum, next, m_scratch, n);
    }
    m_head.process(n, m_headOut.leftCols(n));
}

int WaveNet::outputChannels(const WaveNetConfig& config)
{
    // With a post-stack head the output width is its last conv's out channels; otherwise it is the
    // last array's head size.
    return config.postHead.present ? config.postHead.outChannels : config.arrays.back().headOut;
}

WaveNet::WaveNet(const WaveNetConfig& config, const std::vector<float>& weights, const std::vector<int>& channels,
                 std::unique_ptr<Dsp> condition)
    : Dsp(config.inChannels, outputChannels(config)), m_condition(std::move(condition))
{
    // Every array's condition size equals the first's (checked in parseWaveNetConfig). Without a
    // condition model, the raw input itself is the condition, so the widths must agree.
    m_conditionSize = config.arrays.front().conditionSize;
    if (m_condition) {
        if (m_condition->inChannels() != config.inChannels)
            throw ModelError("the condition model takes " + std::to_string(m_condition->inChannels()) +
                             " input channels, the WaveNet has " + std::to_string(config.inChannels));
        if (m_condition->outChannels() != m_conditionSize)
            throw ModelError("the condition model gives " + std::to_string(m_condition->outChannels()) +
                             " channels, the layer arrays expect " + std::to_string(m_conditionSize));
    } else if (m_conditionSize != config.inChannels) {
        throw ModelError("condition_size differs from the input channels and there is no condition model");
    }

    // Shapes of every array at the chosen channel counts.
    const std::size_t count = config.arrays.size();
    std::vector<ArrayShape> shapes(count);
    for (std::size_t a = 0; a < count; ++a) {
        const LayerArrayConfig& c = config.arrays[a];
        ArrayShape& s = shapes[a];
        s.channels = channels[a];
        s.input = a == 0 ? c.inputSize : channels[a - 1];
        // Unslimmed arrays keep the file's bottleneck. With layer1x1, the bottleneck scales with
        // the channels, at least 1: channels 16, bottleneck 8, slimmed to 12 gives 8 × 12 / 16 =
        // 6. Without layer1x1 the bottleneck equals the channels.
        s.bottleneck = s.channels == c.channels ? c.bottleneck
                       : c.layer1x1Active       ? std::max(1, c.bottleneck * s.channels / c.channels)
                                                : s.channels;
        s.headInput = c.head1x1Active ? c.head1x1Out : s.bottleneck;
        // A slimmed next array takes fewer head channels from this one.
        const bool nextSlimmed = a + 1 < count && channels[a + 1] != config.arrays[a + 1].channels;
        // The head out must equal the next array's head input, so a slimmed next array takes its
        // channel count. Only leading rows of the file's head can be sliced, so growing past the
        // file's size throws.
        s.headOut = nextSlimmed ? channels[a + 1] : c.headOut;
        if (s.headOut > c.headOut) throw ModelError("layer array " + std::to_string(a) + " can't be slimmed to this size");
    }
    // A next array whose head input is its scaled bottleneck can still mismatch here. For example,
    // a bottleneck of 6 against a head out of 12 throws.
    for (std::size_t a = 1; a < count; ++a)
        if (shapes[a].headInput != shapes[a - 1].headOut)
            throw ModelError("at this size layer array " + std::to_string(a) +
                             "'s head input differs from the previous array's head size");

    // Weights are consumed in order: arrays, post-head convs, then the head scale as the single
    // last value. expectEnd rejects leftover weights.
    WeightReader reader(weights);
    m_arrays.resize(count);
    for (std::size_t a = 0; a < count; ++a)
        m_arrays[a].load(reader, config.arrays[a], shapes[a], "layer array " + std::to_string(a));
    if (config.postHead.present) {
        const PostHeadConfig& h = config.postHead;
        int in = config.arrays.back().headOut;
        for (std::size_t i = 0; i < h.kernelSizes.size(); ++i) {
            // Every post conv outputs config channels except the last, which gives the model's
            // output channels.
            const int out = i + 1 == h.kernelSizes.size() ? h.outChannels : h.channels;
            Activation act = h.activation;
            // Each conv has its own copy of the activation, bound to that conv's input width.
            act.bindChannels(in, "config.head.activation");
            m_postActivations.push_back(act);
            Conv1D conv;
            conv.load(reader, in, out, h.kernelSizes[i], 1, true, 1, "post-stack head conv " + std::to_string(i));
            m_postHead.push_back(std::move(conv));
            in = out;
        }
    }
    m_headScale = reader.next();
    reader.expectEnd();
}

void WaveNet::prepare(int maxBlock)
{
    if (m_condition) m_condition->prepare(maxBlock);
    for (LayerArray& a : m_arrays) a.prepare(maxBlock);
    m_postOut.clear();
    for (Conv1D& conv : m_postHead) {
        conv.prepare(maxBlock);
        m_postOut.push_back(Signal::Zero(conv.outputs(), maxBlock));
    }
    m_x = Signal::Zero(inChannels(), maxBlock);
    m_cond = Signal::Zero(m_conditionSize, maxBlock);
    // The condition model's output buffer exists only when there is a condition model; process
    // copies it into m_cond.
    if (m_condition) m_condOut = Matrix::Zero(m_conditionSize, maxBlock);
}

void WaveNet::resetState() noexcept
{
    if (m_condition) m_condition->resetState();
    for (LayerArray& a : m_arrays) a.reset();
    for (Conv1D& conv : m_postHead) conv.reset();
}

void WaveNet::process(const float* in, float* out, int n) noexcept
{
    // The input is copied into a block buffer because the arrays read it as a Signal.
    m_x.leftCols(n) = ConstMatrixMap(in, inChannels(), n);
    // The first array always takes the raw input; only the condition path goes
    // through the condition model.
    if (m_condition) {
        m_condition->process(in, m_condOut.data(), n);
        m_cond.leftCols(n) = m_condOut.leftCols(n);
    }
    const Signal& condition = m_condition ? m_cond : m_x;

    // Array a takes array a − 1's residual output as input and its head output as the head seed.
    // Every array gets the same condition.
    m_arrays[0].process(m_x, condition, nullptr, n);
    for (std::size_t a = 1; a < m_arrays.size(); ++a)
        m_arrays[a].process(m_arrays[a - 1].layerOutput(), condition, &m_arrays[a - 1].headOutput(), n);

    const Signal& head = m_arrays.back().headOutput();
    MatrixMap y(out, outChannels(), n);
    if (m_postHead.empty()) {
        // The head scale multiplies the final head output when there is no post-stack head.
        y = m_headScale * head.leftCols(n);
        return;
    }
    const Signal* prev = &head;
    float scale = m_headScale;
    for (std::size_t i = 0; i < m_postHead.size(); ++i) {
        auto x = m_postHead[i].input(n);
        // The scale is applied only to the first post conv's input, then reset to 1. Each
        // activation runs on a conv's input before that conv.
        x = scale * prev->topRows(m_postHead[i].inputs()).leftCols(n);
        scale = 1.0f;
        m_postActivations[i].apply(x);
        m_postHead[i].process(n, m_postOut[i].leftCols(n));
        prev = &m_postOut[i];
    }
    y = prev->leftCols(n);
}

Needs WaveNet::needs(int maxBlock) const noexcept
{
    Needs n = m_condition ? m_condition->needs(maxBlock) : Needs{};
    for (const LayerArray& a : m_arrays) n += a.needs(maxBlock);
    for (const Conv1D& conv : m_postHead) {
        n += conv.needs(maxBlock);
        n.bytes += floatBytes(static_cast<double>(conv.outputs()) * maxBlock);
    }
    // A condition model needs both m_condOut and m_cond, so its condition rows count twice.
    const int conditionRows = m_condition ? 2 * m_conditionSize : m_conditionSize;
    n.bytes += floatBytes(static_cast<double>(inChannels() + conditionRows) * maxBlock);
    return n;
}

int64_t WaveNet::prewarmSamples() const noexcept
{
    // Without a condition model the count starts at 1. The receptive field of each array and each
    // post conv's lookback are then added to it.
    int64_t p = m_condition ? m_condition->prewarmSamples() : 1;
    for (const LayerArray& a : m_arrays) p += a.receptiveField();
    for (const Conv1D& conv : m_postHead) p += conv.lookback();
    return p;
}

std::vector<int> fullChannels(const WaveNetConfig& config)
{
    std::vector<int> c;
    for (const auto& a : config.arrays) c.push_back(a.channels);
    return c;
}

std::vector<int> slimmedChannels(const WaveNetConfig& config, float size)
{
    std::vector<int> c;
    for (const auto& a : config.arrays) {
        if (a.allowedChannels.empty()) {
            c.push_back(a.channels);
            continue;
        }
        const int count = static_cast<int>(a.allowedChannels.size());
        // The index is floor(size × count), clamped to [0, count − 1]. With 4 allowed sizes, size
        // 0.6 gives floor(2.4) = 2, size 1 gives 4 clamped to 3, and a negative size gives 0.
        const int index = std::min(static_cast<int>(std::floor(size * static_cast<float>(count))), count - 1);
        c.push_back(a.allowedChannels[static_cast<std::size_t>(std::max(0, index))]);
    }
    return c;
}

}  // namespace quillo::modelkit::detail

/*
 * Builds a ConvNet from its config and flat weight list and runs it block by block. The
 * constructor reads each block's kernel-2 dilated Conv1D, folds any batch-norm statistics into a
 * per-channel scale and shift, and ends with a 1×1 output layer. process() feeds the first block
 * from the caller's input and each later block from m_a, then overwrites m_a with that block's
 * output. prepare() must run first, since it sizes the histories, m_a and m_y for maxBlock.
 */
#include "convnet.h"

#include <cmath>

namespace quillo::modelkit::detail {

ConvNet::ConvNet(const Json& config, const std::vector<float>& weights)
    : Dsp(intMemberOr(config, "in_channels", 1, "config", 1, kMaxChannels),
          intMemberOr(config, "out_channels", 1, "config", 1, kMaxChannels))
{
    const int channels = intMember(config, "channels", "config", 1, kMaxChannels);
    const bool batchnorm = boolMember(config, "batchnorm", "config");
    const int groups = intMemberOr(config, "groups", 1, "config", 1, kMaxChannels);
    m_activation = Activation::fromJson(member(config, "activation", "config"), "config.activation");
    m_activation.bindChannels(channels, "config.activation");
    const Json& dilations = member(config, "dilations", "config");
    if (!dilations.is_array() || dilations.empty() || dilations.size() > kMaxLayers)
        throw ModelError("config.dilations is not a list of 1…" + std::to_string(kMaxLayers) + " numbers");

    WeightReader reader(weights);
    // Sum of the dilations. With kernel 2, a block looks back exactly its dilation, so dilations
    // [1, 2, 4] give 7. The limit is checked after each addition.
    long long receptive = 0;
    for (std::size_t i = 0; i < dilations.size(); ++i) {
        const std::string where = "config.dilations[" + std::to_string(i) + "]";
        const int d = readInt(dilations[i], where, 1, kMaxDilation);
        receptive += d;
        if (receptive > kMaxReceptiveField) throw ModelError("the receptive field is absurdly long");
        Block b;
        // Only the first block reads the model's input channels. A bias is read only without batch
        // norm, because the folded shift takes its place.
        b.conv.load(reader, i == 0 ? inChannels() : channels, channels, 2, d, !batchnorm, groups,
                    "block " + std::to_string(i));
        b.batchnorm = batchnorm;
        if (batchnorm) {
            // Stored after the convolution's weights, in this order: mean, variance, weight, bias,
            // then a single eps.
            const Vector mean = readBias(reader, channels, -1);
            const Vector var = readBias(reader, channels, -1);
            const Vector weight = readBias(reader, channels, -1);
            const Vector bias = readBias(reader, channels, -1);
            const float eps = reader.next();
            // With var 3, eps 1, weight 2, mean 0.5 and bias 1: scale = 2/√4 = 1 and shift = 1 −
            // 0.5 = 0.5, so y·scale + shift equals weight·(y − mean)/√(var + eps) + bias.
            b.scale = weight.array() / (var.array() + eps).sqrt();
            b.shift = bias.array() - mean.array() * b.scale.array();
        }
        m_blocks.push_back(std::move(b));
    }
    m_output.load(reader, channels, outChannels(), true, 1, "output layer");
    reader.expectEnd();
}

void ConvNet::prepare(int maxBlock)
{
    for (Block& b : m_blocks) b.conv.prepare(maxBlock);
    // m_a has the block width in rows, which is the output layer's input count.
    m_a = Signal::Zero(m_output.inputs(), maxBlock);
    m_y = Signal::Zero(outChannels(), maxBlock);
}

Needs ConvNet::needs(int maxBlock) const noexcept
{
    Needs n = m_output.needs();
    for (const Block& b : m_blocks) {
        n += b.conv.needs(maxBlock);
        // The folded scale and shift vectors are stored per block, in addition to the
        // convolution's own needs.
        n.bytes += floatBytes(static_cast<double>(b.scale.size() + b.shift.size()));
    }
    n.bytes += floatBytes(static_cast<double>(m_output.inputs() + outChannels()) * maxBlock);
    return n;
}

void ConvNet::resetState() noexcept
{
    for (Block& b : m_blocks) b.conv.reset();
}

void ConvNet::process(const float* in, float* out, int n) noexcept
{
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        Block& b = m_blocks[i];
        // The input is copied into the convolution's own history before anything runs, which is
        // why y below may reuse m_a.
        auto x = b.conv.input(n);
        if (i == 0)
            x = ConstMatrixMap(in, inChannels(), n);
        else
            x = m_a.leftCols(n);
        auto y = m_a.leftCols(n);
        b.conv.process(n, y);
        if (b.batchnorm) {
            // Rows are channels, so each column (frame) is multiplied element by element by the
            // per-channel scale.
            y.array().colwise() *= b.scale.array();
            y.colwise() += b.shift;
        }
        m_activation.apply(y);
    }
    m_output.apply(m_a.leftCols(n), m_y.leftCols(n));
    // Copies the time-major result into the caller's column-major buffer.
    MatrixMap(out, outChannels(), n) = m_y.leftCols(n);
}

int64_t ConvNet::prewarmSamples() const noexcept
{
    // One frame plus every block's lookback (its dilation). For dilations [1, 2, 4] this gives 8.
    int64_t p = 1;
    for (const Block& b : m_blocks) p += b.conv.lookback();
    return p;
}

}  // namespace quillo::modelkit::detail

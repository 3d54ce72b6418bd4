/*
 * Keeps one WaveNet built at the current per-array channel counts and passes every audio call to
 * it. setScale swaps in a WaveNet rebuilt at another size from the weights it keeps. The
 * constructor builds each allowed size once and discards it, so bad weights fail at load time.
 */
#include "wavenet/slimmable_wavenet.h"

namespace quillo::modelkit::detail {

SlimmableWaveNet::SlimmableWaveNet(WaveNetConfig config, std::vector<float> weights, ConditionFactory makeCondition)
    : Dsp(config.inChannels, config.arrays.back().headOut),
      m_config(std::move(config)),
      m_weights(std::move(weights)),
      m_makeCondition(std::move(makeCondition)),
      m_channels(fullChannels(m_config))
{
    m_active = build(m_channels);
    // Every size must be buildable, so a bad file fails here and not at setScale.
    for (const auto& a : m_config.arrays)
        for (std::size_t i = 0; i < a.allowedChannels.size(); ++i) {
            // This is the midpoint of bucket i, so floor(size × count) picks index i for this
            // array. With 4 allowed sizes, i = 1 gives 0.375 and floor(1.5) = 1.
            const float size = (static_cast<float>(i) + 0.5f) / static_cast<float>(a.allowedChannels.size());
            build(slimmedChannels(m_config, size));
        }
}

std::unique_ptr<WaveNet> SlimmableWaveNet::build(const std::vector<int>& channels) const
{
    return std::make_unique<WaveNet>(m_config, m_weights, channels, m_makeCondition ? m_makeCondition() : nullptr);
}

Needs SlimmableWaveNet::needs(int maxBlock) const noexcept
{
    Needs n = m_active->needs(maxBlock);
    // The weights stay in memory to rebuild other sizes, so their bytes are counted on top of the
    // active model's needs.
    n.bytes += floatBytes(static_cast<double>(m_weights.size()));
    return n;
}

void SlimmableWaveNet::prepare(int maxBlock)
{
    m_maxBlock = maxBlock;
    m_active->prepare(maxBlock);
}

bool SlimmableWaveNet::setScale(float size)
{
    const std::vector<int> channels = slimmedChannels(m_config, size);
    // If the channels are unchanged, the current model and its state are kept. Otherwise the
    // replacement is built first, and also prepared if prepare already ran, before it is swapped
    // in. A throwing build therefore leaves the old model active.
    if (channels == m_channels) return false;
    auto next = build(channels);
    if (m_maxBlock > 0) next->prepare(m_maxBlock);
    m_active = std::move(next);
    m_channels = channels;
    return true;
}

}  // namespace quillo::modelkit::detail

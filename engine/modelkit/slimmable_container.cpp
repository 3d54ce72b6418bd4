/*
 * Holds several models and runs only the chosen one; process, resetState and prewarmSamples all go
 * to it. setScale compares the size against each submodel's maxValue in order and switches the
 * active index, and only a switch resets state.
 */
#include "slimmable_container.h"

#include <algorithm>

namespace quillo::modelkit::detail {

// The channel counts come from the first submodel, so the vector must not be empty. The last
// submodel starts active.
SlimmableContainer::SlimmableContainer(std::vector<Submodel> submodels)
    : Dsp(submodels.front().model->inChannels(), submodels.front().model->outChannels()),
      m_submodels(std::move(submodels)),
      m_active(m_submodels.size() - 1)
{
}

Needs SlimmableContainer::needs(int maxBlock) const noexcept
{
    Needs total;
    for (const Submodel& s : m_submodels) {
        const Needs n = s.model->needs(maxBlock);
        total.bytes += n.bytes;
        // Bytes add up because every submodel stays prepared, but multiply-adds take the largest
        // because only one runs per block.
        total.multiplyAdds = std::max(total.multiplyAdds, n.multiplyAdds);
    }
    return total;
}

void SlimmableContainer::prepare(int maxBlock)
{
    for (Submodel& s : m_submodels) s.model->prepare(maxBlock);
}

bool SlimmableContainer::setScale(float size)
{
    // The first submodel whose bound lies above the size: 0.5 against [0.5, 1.0]
    // picks the second.
    std::size_t chosen = m_submodels.size() - 1;
    // A size at or above every bound leaves the last submodel chosen.
    for (std::size_t i = 0; i < m_submodels.size(); ++i)
        if (size < m_submodels[i].maxValue) {
            chosen = i;
            break;
        }
    if (chosen == m_active) return false;
    m_active = chosen;
    // Only the newly chosen model is reset; the old one keeps its state until it is chosen again.
    active().resetState();
    return true;
}

}  // namespace quillo::modelkit::detail

#pragma once
// Hands out a model's flat weight list in order. Every take is checked against
// what is left before anything is sized from it, so a short file can't make a
// layer read past the end or allocate more than the file holds.
#include <cstddef>
#include <string>
#include <vector>

#include "dsp.h"
#include "quillo/modelkit/model.h"

namespace quillo::modelkit::detail {

class WeightReader {
public:
    explicit WeightReader(const std::vector<float>& weights) : m_weights(weights) {}

    std::size_t remaining() const noexcept { return m_weights.size() - m_pos; }
    std::size_t consumed() const noexcept { return m_pos; }

    void require(std::size_t count) const
    {
        if (count > remaining())
            throw ModelError("too few weights: the file has " + std::to_string(m_weights.size()) +
                             ", the configuration needs more");
    }
    float next()
    {
        require(1);
        return m_weights[m_pos++];
    }
    // Throws unless every weight was used.
    void expectEnd() const
    {
        if (m_pos != m_weights.size())
            throw ModelError("too many weights: the file has " + std::to_string(m_weights.size()) +
                             ", the configuration uses " + std::to_string(m_pos));
    }

private:
    const std::vector<float>& m_weights;
    std::size_t m_pos = 0;
};

}  // namespace quillo::modelkit::detail

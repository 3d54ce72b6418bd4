#pragma once
// Several complete models of one amplifier at different sizes; the size picks one.
#include <memory>
#include <vector>

#include "dsp.h"

namespace quillo::modelkit::detail {

class SlimmableContainer final : public Dsp {
public:
    struct Submodel {
        double maxValue;
        std::unique_ptr<Dsp> model;
    };
    // Submodels sorted by strictly increasing maxValue, the last >= 1, all with the
    // same channels (checked by the loader). The last one runs until a size is chosen.
    explicit SlimmableContainer(std::vector<Submodel> submodels);

    void prepare(int maxBlock) override;
    void resetState() noexcept override { active().resetState(); }
    void process(const float* in, float* out, int n) noexcept override { active().process(in, out, n); }
    int64_t prewarmSamples() const noexcept override { return active().prewarmSamples(); }
    // Every submodel is kept prepared; one runs at a time.
    Needs needs(int maxBlock) const noexcept override;
    bool isScalable() const noexcept override { return true; }
    bool setScale(float size) override;

private:
    Dsp& active() const noexcept { return *m_submodels[m_active].model; }
    std::vector<Submodel> m_submodels;
    std::size_t m_active;
};

}  // namespace quillo::modelkit::detail

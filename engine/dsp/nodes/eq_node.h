#pragma once
#include <array>

#include "../audio_node.h"
#include "../biquad.h"
#include "../linear_ramp.h"
#include "state_flush.h"

namespace quillo::dsp::nodes {

// Fixed three-band tone control for channels 0 and 1: low shelf at 120 Hz, peak at
// 800 Hz (Q 0.9), high shelf at 3200 Hz. Gains glide over 15 ms; the sections are
// redesigned at most once per block, with the gains reached at the block's end.
// prepare runs on the control thread while no block runs; the setters and process
// run on the audio thread.
class EqNode final : public IAudioNode {
public:
    static constexpr double kLowShelfHz = 120.0;
    static constexpr double kPeakHz = 800.0;
    static constexpr double kPeakQ = 0.9;
    static constexpr double kHighShelfHz = 3200.0;

    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "EQ3Band"; }
    void setParameter(int32_t param, float value) noexcept override;

    // Gains in dB, not clamped.
    void setLowDb(float db) noexcept;
    void setMidDb(float db) noexcept;
    void setHighDb(float db) noexcept;

private:
    enum Band { kLow = 0, kMid = 1, kHigh = 2 };
    void design() noexcept;

    std::array<std::array<Biquad, 3>, 2> m_filters{};  // [channel][band]
    std::array<float, 3> m_designedDb{};
    std::array<LinearRamp, 3> m_ramps{};
    PreparedExtent m_extent;
};

}  // namespace quillo::dsp::nodes

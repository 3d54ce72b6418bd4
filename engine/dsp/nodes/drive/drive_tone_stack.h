#pragma once
#include <array>
#include <cstdint>

#include "../../audio_buffer_view.h"
#include "../../biquad.h"

namespace quillo::dsp::nodes {

// Corner frequencies of one drive model's tone stack, in Hz.
struct ToneStackFrequencies {
    float tilt, presence, bass, mid, treble;
};

// Six filters after every drive model: a tilt (low shelf at 0.35 × the tilt
// frequency against a high shelf), presence, bass, mid and treble. On a fresh
// node, all-neutral settings leave the signal untouched; once the stack has
// filtered it keeps filtering, with flat coefficients when neutral again.
// Audio thread only, after prepare.
class DriveToneStack {
public:
    void prepare(float sampleRate) noexcept;
    void process(AudioBufferView& view, const ToneStackFrequencies& row, float tone, float presence,
                 float bassDb, float midDb, float trebleDb) noexcept;
    bool active() const noexcept { return m_active; }

private:
    static constexpr int32_t kFilters = 6;
    float m_sampleRate = 48000.0f;
    bool m_active = false;
    // Tilt, presence, bass, mid and treble dB the coefficients were made for;
    // -1000 is a setting nothing produces, so the first block designs them.
    std::array<float, 5> m_cached{-1000.0f, -1000.0f, -1000.0f, -1000.0f, -1000.0f};
    std::array<std::array<Biquad, kFilters>, 2> m_filters{};
};

}  // namespace quillo::dsp::nodes

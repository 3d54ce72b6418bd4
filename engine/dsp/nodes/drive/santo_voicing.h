#pragma once
#include <array>
#include <cstdint>

#include "../../audio_buffer_view.h"
#include "../../biquad.h"
#include "../../process_spec.h"
#include "drive_oversampler.h"
#include "drive_ramps.h"
#include "level_envelope.h"

namespace quillo::dsp::nodes {

// Gains of the two saturating stages for a drive and tone setting: the tone
// control moves gain from the first stage to the second.
struct SantoStageGains {
    float first, second;
};
SantoStageGains santoStageGains(float drive, float tone) noexcept;

// dB the slow input leveller applies at a settled input level: ±6 dB around -20 dB.
float santoInputLiftDb(float slowLevelDb) noexcept;

// Soft limit above 0.94: the magnitude never reaches 1.
float santoSoftLimit(float x) noexcept;

// The richest drive model: a slow input leveller, two saturating stages at four
// times the rate with their own sag envelopes and filters between them, then
// five filters, a "more" boost and a soft limiter at the base rate. Unlike the
// two-times voicings, every filter is designed at the rate it runs at.
// prepare on the control thread; process on the audio thread.
class SantoVoicing {
public:
    void prepare(const ProcessSpec& spec);
    void process(AudioBufferView& view, DriveRamps& ramps) noexcept;

    // The leveller's settled lift for channel c (read by tests between blocks).
    float inputLiftDb(int32_t c) const noexcept { return santoInputLiftDb(m_slowLevelDb[static_cast<size_t>(c)]); }

private:
    enum Filter : int32_t {
        kInputHighPass, kInputShelf, kStageShelf, kStageHighPass, kStageLowPass, kStagePeak,
        kOutputPeak, kOutputLowShelf, kOutputHighShelf, kOutputLowPass, kOutputHighPass, kFilterCount
    };
    Biquad& filter(int32_t c, int32_t f) noexcept { return m_filters[static_cast<size_t>(c)][static_cast<size_t>(f)]; }

    DriveOversampler m_oversampler;
    float m_slowAttack = 0.0f;
    float m_slowRelease = 0.0f;
    LevelEnvelope m_envelopeA;
    LevelEnvelope m_envelopeB;
    std::array<float, 2> m_slowLevelDb{-100.0f, -100.0f};
    std::array<std::array<Biquad, kFilterCount>, 2> m_filters{};
};

}  // namespace quillo::dsp::nodes

#pragma once
#include <cstdint>

#include "audio_buffer_view.h"

namespace quillo::dsp {

// Debug capture of the first seconds of dry (conditioned input) and wet
// (processed output) audio after each prepare.
class DryWetCapture {
public:
    // Control thread, audio stopped: arms the capture for `seconds` of audio.
    void prepare(double sampleRate, int32_t channels, double seconds);
    // Audio thread: channels 0..channels−1 of the view.
    void captureDry(const AudioBufferView& view, int32_t channels) noexcept;
    void captureWet(const AudioBufferView& view, int32_t channels) noexcept;

private:
    double m_sampleRate = 48000.0;
    int32_t m_channels = 2;
};

}  // namespace quillo::dsp

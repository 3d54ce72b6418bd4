#include "dry_wet_capture.h"

namespace quillo::dsp {

void DryWetCapture::prepare(double sampleRate, int32_t channels, double)
{
    m_sampleRate = sampleRate;
    m_channels = channels;
}

void DryWetCapture::captureDry(const AudioBufferView&, int32_t) noexcept {}
void DryWetCapture::captureWet(const AudioBufferView&, int32_t) noexcept {}

}  // namespace quillo::dsp

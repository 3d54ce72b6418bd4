// The points where the exclusive mode, the stage output mixer and the feedback
// suppressor join the driver. Until they are built the driver opens in shared
// mode only, renders the engine channels directly and leaves the signal as it is.
#include "platform/audio_driver.h"
#include "platform/driver_state.h"

namespace quillo::dsp::platform {

AudioDriver::ExclusiveAttempt AudioDriver::tryExclusive(Hns, Hns) noexcept
{
    return {};
}

void AudioDriver::diagnoseExclusiveFormat(Direction) noexcept {}

bool AudioDriver::exclusiveStreamLoop() noexcept
{
    return false;
}

void AudioDriver::prepareStageMixer() noexcept {}

bool AudioDriver::stageConfigurationOn() const noexcept
{
    return false;
}

bool AudioDriver::stageMixerEngaged() const noexcept
{
    return false;
}

void AudioDriver::mixStageOutputs(const float* const*, int32_t, const float*, int32_t, int32_t) noexcept {}

void AudioDriver::prepareFeedbackSuppressor(double) noexcept {}

void AudioDriver::suppressFeedback(float*, float*, int32_t) noexcept {}

}  // namespace quillo::dsp::platform

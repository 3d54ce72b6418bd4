// The points where the stage output mixer and the feedback suppressor join the
// driver. The exclusive mode lives in exclusive_stream_open.cpp and
// exclusive_stream_loop.cpp.
#include "platform/audio_driver.h"
#include "platform/driver_log.h"
#include "platform/driver_state.h"
#include "platform/stage_pro_config.h"

namespace quillo::dsp::platform {

// Sizes the stage mixer to the render stream's sample rate and channel count, so it must run after
// renderFormat has been filled for the current open; the channel count is cast from the format's
// unsigned field to the mixer's signed one.
void AudioDriver::prepareStageMixer() noexcept
{
    DriverState& s = *m_state;
    s.stageMixer.prepare(s.renderFormat.sampleRate, static_cast<int32_t>(s.renderFormat.channels));
}

bool AudioDriver::stageConfigurationOn() const noexcept { return m_state->stageMixer.stageOnShown(); }

bool AudioDriver::stageMixerEngaged() const noexcept { return m_state->stageMixer.engaged(); }

// Audio thread, once per engine block: the mixer writes into stageOutputs, as many channels as
// stageOutputCount holds at this moment (a relaxed read, so a change of count takes effect at the
// next block).
void AudioDriver::mixStageOutputs(const float* const* engineChannels, int32_t engineChannelCount, const float* capture,
                                  int32_t captureChannels, int32_t frames) noexcept
{
    DriverState& s = *m_state;
    s.stageMixer.process(engineChannels, engineChannelCount, capture, captureChannels, frames, s.stageOutputs.data(),
                         s.stageOutputCount.load(std::memory_order_relaxed));
}

void AudioDriver::prepareFeedbackSuppressor(double sampleRate) noexcept
{
    // The sample rate is truncated to whole hertz for the suppressor, so 44100.0 stays 44100.
    m_state->feedbackSuppressor.prepare(static_cast<int32_t>(sampleRate));
}

void AudioDriver::suppressFeedback(float* left, float* right, int32_t frames) noexcept
{
    m_state->feedbackSuppressor.process(left, right, frames);
}

void AudioDriver::setStageConfig(const float* block, int32_t count)
{
    DriverState& s = *m_state;
    // Control thread: the raw float block is parsed first, then published to the mixer.
    const StageProConfig config = parseStageConfig(block, count);
    // Published before the excluded channels change, so for a moment the mixer can already use the
    // return inputs while automatic selection still may pick them.
    s.stageMixer.publish(config);
    // The automatic input choice keeps away from the return inputs while the stage is on.
    if (config.on)
        s.inputSelection.setExcludedChannels(config.returnInputL, config.returnInputR);
    else
        s.inputSelection.setExcludedChannels(-1, -1);
    // Logged after the change takes effect; a config with the stage off clears the exclusion with
    // -1, -1.
    logStageConfig(config);
}

int32_t AudioDriver::readStageMeters(float* peaks, float* clips, int32_t maxCount) noexcept
{
    // Returns the count the mixer reports, which is bounded by maxCount as the mixer applies it.
    return m_state->stageMixer.readMeters(peaks, clips, maxCount);
}

float AudioDriver::takeReturnPeak() noexcept { return m_state->stageMixer.takeReturnPeak(); }

int64_t AudioDriver::clickBeatCount() const noexcept { return m_state->stageMixer.clickBeatCount(); }

int32_t AudioDriver::clickBeatInBar() const noexcept { return m_state->stageMixer.clickBeatInBar(); }

}  // namespace quillo::dsp::platform

/*
 * Builds the audio driver that each engine owns on top of the platform audio host, and gives null
 * when no host can be created.
 */
#include "engine_driver_factory.h"

#include "platform/audio_host_factory.h"

namespace quillo::capi {

std::unique_ptr<dsp::IAudioDriver> makeEngineDriver()
{
    std::shared_ptr<dsp::platform::IAudioHost> host = dsp::platform::createAudioHost();
    if (!host) return nullptr;  // start_audio then reports false
    return std::make_unique<dsp::platform::AudioDriver>(std::move(host));
}

}  // namespace quillo::capi

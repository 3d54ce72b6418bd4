#include "audio_host_factory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/virtual/virtual_audio_host.h"

namespace quillo::dsp::platform {

#ifdef QUILLO_HAVE_ALSA_HOST
// Defined by the ALSA host: engine/platform/alsa adds its sources to
// quillo_platform and sets QUILLO_HAVE_ALSA_HOST on it.
std::shared_ptr<IAudioHost> createAlsaAudioHost();
#endif

namespace {

std::mutex& factoryMutex()
{
    static std::mutex m;
    return m;
}

AudioHostFactory& testFactory()
{
    static AudioHostFactory f;
    return f;
}

}  // namespace

void setAudioHostFactoryForTesting(AudioHostFactory factory)
{
    std::lock_guard lock(factoryMutex());
    testFactory() = std::move(factory);
}

std::shared_ptr<IAudioHost> createAudioHost()
{
    AudioHostFactory hook;
    {
        std::lock_guard lock(factoryMutex());
        hook = testFactory();
    }
    if (hook) return hook();
    const char* chosen = std::getenv("QUILLO_AUDIO_HOST");
    if (chosen != nullptr && std::strcmp(chosen, "virtual") == 0) {
        // QUILLO_VIRTUAL_CLOCK=own: the device keeps its own time, so a late audio
        // thread on a busy machine loses no input (whole-program tests).
        const char* clock = std::getenv("QUILLO_VIRTUAL_CLOCK");
        const bool own = clock != nullptr && std::strcmp(clock, "own") == 0;
        return std::make_shared<VirtualAudioHost>(defaultVirtualScenario(),
                                                  own ? VirtualClock::Mode::OwnClock : VirtualClock::Mode::RealTime);
    }
#ifdef QUILLO_HAVE_ALSA_HOST
    return createAlsaAudioHost();
#else
    return nullptr;
#endif
}

}  // namespace quillo::dsp::platform

#pragma once
// Which audio host the driver gets. Internal to the engine: nothing here is
// exported from the engine library.
#include <functional>
#include <memory>

#include "platform/audio_host.h"

namespace quillo::dsp::platform {

// The host for a new driver:
//  - the test hook's host, when one is installed;
//  - the virtual host on real time, when QUILLO_AUDIO_HOST=virtual (whole-program tests),
//    or on its own clock when QUILLO_VIRTUAL_CLOCK=own as well (tests on a busy machine);
//  - otherwise the ALSA host; null while the ALSA host is not built in.
std::shared_ptr<IAudioHost> createAudioHost();

// Test hook: every createAudioHost() call returns what `factory` makes, until it
// is reset with an empty function. Install before creating engines, from one thread.
using AudioHostFactory = std::function<std::shared_ptr<IAudioHost>()>;
void setAudioHostFactoryForTesting(AudioHostFactory factory);

// Installs a factory for the scope of a test, and removes it afterwards.
class ScopedAudioHostFactory {
public:
    explicit ScopedAudioHostFactory(AudioHostFactory factory) { setAudioHostFactoryForTesting(std::move(factory)); }
    ~ScopedAudioHostFactory() { setAudioHostFactoryForTesting({}); }
    ScopedAudioHostFactory(const ScopedAudioHostFactory&) = delete;
    ScopedAudioHostFactory& operator=(const ScopedAudioHostFactory&) = delete;
};

}  // namespace quillo::dsp::platform

#pragma once
#include <memory>

#include "dsp/audio_driver.h"
#include "dsp/quillo_engine_handle.h"
#include "platform/audio_driver.h"

namespace quillo::capi {

// The driver every new engine owns; null while no audio host is available.
std::unique_ptr<dsp::IAudioDriver> makeEngineDriver();

// The engine's driver as made above, or null for a null handle or an engine without one.
inline dsp::platform::AudioDriver* audioDriverOf(dsp::QuilloEngineHandle* handle) noexcept
{
    return handle != nullptr ? static_cast<dsp::platform::AudioDriver*>(handle->driver.get()) : nullptr;
}

}  // namespace quillo::capi

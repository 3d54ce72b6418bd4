#pragma once
#include <memory>

#include "dsp/audio_driver.h"

namespace quillo::capi {

// The driver every new engine owns; null while no audio host is available.
std::unique_ptr<dsp::IAudioDriver> makeEngineDriver();

}  // namespace quillo::capi

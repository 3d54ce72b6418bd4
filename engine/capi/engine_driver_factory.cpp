#include "engine_driver_factory.h"

namespace quillo::capi {

std::unique_ptr<dsp::IAudioDriver> makeEngineDriver()
{
    return nullptr;  // the audio driver is not built yet: start_audio reports false
}

}  // namespace quillo::capi

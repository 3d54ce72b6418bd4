// Creating, preparing, starting, stopping and destroying the engine, and the offline block.
#include <cmath>
#include <new>

#include "capi_support.h"
#include "engine_driver_factory.h"

using namespace quillo;
using quillo::capi::guarded;
using quillo::capi::guardedVoid;
using quillo::capi::handleOf;

namespace {
void runEngineBlock(void* context, dsp::AudioBufferView& view) noexcept
{
    static_cast<dsp::QuilloEngineHandle*>(context)->processBlock(view);
}
}  // namespace

extern "C" {

QuilloEngine* quillo_engine_create(void)
{
    return guarded<QuilloEngine*>(nullptr, [] {
        auto handle = std::make_unique<dsp::QuilloEngineHandle>();
        handle->driver = capi::makeEngineDriver();
        return reinterpret_cast<QuilloEngine*>(handle.release());
    });
}

void quillo_engine_destroy(QuilloEngine* engine)
{
    guardedVoid([&] { delete handleOf(engine); });  // the handle stops and destroys the driver first
}

void quillo_engine_prepare(QuilloEngine* engine, double sampleRate, int32_t maxBlockSize, int32_t numChannels)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr) return;
    // Refused before anything stops or changes: a zero or NaN rate would give
    // zero-length ramps and divisions by zero everywhere downstream.
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0 || maxBlockSize < 1 || numChannels < 1) return;
    guardedVoid([&] {
        if (h->driver && h->driver->isRunning()) h->driver->stop();
        const dsp::ProcessSpec spec{sampleRate, maxBlockSize, numChannels};
        h->prepareEngine(spec);
        h->prepared = true;
        h->requestedSpec = spec;
        h->preparedBlockSize = maxBlockSize;
    });
}

bool quillo_engine_start_audio(QuilloEngine* engine)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr || !h->prepared || !h->driver) return false;
    return guarded(false, [&] {
        if (h->driver->isRunning()) return true;
        if (h->preparedBlockSize != h->requestedSpec.maxBlockSize && h->requestedSpec.maxBlockSize > 0) {
            h->prepareEngine(h->requestedSpec);
            h->preparedBlockSize = h->requestedSpec.maxBlockSize;
        }
        return h->driver->start(h->requestedSpec, dsp::AudioCallback{h, &runEngineBlock});
    });
}

void quillo_engine_stop_audio(QuilloEngine* engine)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr || !h->driver) return;
    guardedVoid([&] { h->driver->stop(); });
}

void quillo_engine_process(QuilloEngine* engine, float** channels, int32_t numChannels, int32_t numFrames)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    if (h == nullptr || channels == nullptr || numChannels <= 0 || numFrames <= 0) return;
    // Offline only: the audio thread would otherwise run the same nodes at the same time.
    if (!h->prepared || (h->driver && h->driver->isRunning())) return;
    for (int32_t ch = 0; ch < numChannels; ++ch)
        if (channels[ch] == nullptr) return;
    dsp::AudioBufferView view{channels, numChannels, numFrames};
    h->processBlock(view);
}

}  // extern "C"

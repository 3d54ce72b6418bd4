// Stage outputs and the tone-match capture: both live in the audio driver.
#include "capi_support.h"
#include "engine_driver_factory.h"

using quillo::capi::newString;

extern "C" {

void quillo_engine_stage_set_config(QuilloEngine* engine, const float* block, int32_t count)
{
    quillo::capi::guardedVoid([&] {
        // The block and count are passed through as given; without a driver the call is ignored,
        // and exceptions are logged and swallowed.
        if (auto* d = quillo::capi::audioDriverOf(quillo::capi::handleOf(engine))) d->setStageConfig(block, count);
    });
}

int32_t quillo_engine_stage_read_meters(QuilloEngine* engine, float* peaks, float* clips, int32_t count)
{
    auto* d = quillo::capi::audioDriverOf(quillo::capi::handleOf(engine));
    // 0 without a driver, and peaks and clips are left untouched.
    return d != nullptr ? d->readStageMeters(peaks, clips, count) : 0;
}

float quillo_engine_stage_return_peak(QuilloEngine* engine)
{
    auto* d = quillo::capi::audioDriverOf(quillo::capi::handleOf(engine));
    return d != nullptr ? d->takeReturnPeak() : 0.0f;
}

int64_t quillo_engine_stage_click_beat_count(QuilloEngine* engine)
{
    auto* d = quillo::capi::audioDriverOf(quillo::capi::handleOf(engine));
    // -1 without a driver, which keeps it distinct from a count of zero beats.
    return d != nullptr ? d->clickBeatCount() : -1;
}

int32_t quillo_engine_stage_click_beat_in_bar(QuilloEngine* engine)
{
    auto* d = quillo::capi::audioDriverOf(quillo::capi::handleOf(engine));
    // 0 without a driver.
    return d != nullptr ? d->clickBeatInBar() : 0;
}

char* quillo_engine_stage_info(QuilloEngine* engine)
{
    return quillo::capi::guarded<char*>(nullptr, [&] {
        auto* d = quillo::capi::audioDriverOf(quillo::capi::handleOf(engine));
        // Null on an exception, an empty string when there is no driver; freed with
        // quillo_engine_free_string.
        return newString(d != nullptr ? d->deviceSheet() : std::string());
    });
}

// Tone-match capture buffers: the driver's.
int32_t quillo_engine_tm_capture_start(QuilloEngine* engine, double seconds, int32_t referenceChannel)
{
    return quillo::capi::guarded<int32_t>(0, [&] {
        auto* d = quillo::capi::audioDriverOf(quillo::capi::handleOf(engine));
        // 1 only when a driver exists and accepts the start; 0 for no driver, a refusal or an
        // exception.
        return d != nullptr && d->startToneCapture(seconds, referenceChannel) ? 1 : 0;
    });
}

int32_t quillo_engine_tm_capture_state(QuilloEngine* engine, int32_t* framesDone, int32_t* framesTotal,
                                       double* sampleRate)
{
    auto* d = quillo::capi::audioDriverOf(quillo::capi::handleOf(engine));
    // 0 without a driver, and the three output pointers are not written.
    return d != nullptr ? d->toneCaptureState(framesDone, framesTotal, sampleRate) : 0;
}

int32_t quillo_engine_tm_capture_read(QuilloEngine* engine, int32_t buffer, float* dst, int32_t count)
{
    auto* d = quillo::capi::audioDriverOf(quillo::capi::handleOf(engine));
    // buffer selects the capture buffer to read; the return value is whatever the driver copied,
    // or 0 without a driver.
    return d != nullptr ? d->readToneCapture(buffer, dst, count) : 0;
}

void quillo_engine_tm_capture_cancel(QuilloEngine* engine)
{
    // Does nothing when the engine has no driver.
    if (auto* d = quillo::capi::audioDriverOf(quillo::capi::handleOf(engine))) d->cancelToneCapture();
}

}  // extern "C"

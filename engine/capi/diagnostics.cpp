// The audio log's path and notes, and the dry and wet debug capture.
#include "capi_support.h"
#include "platform/driver_log.h"

using namespace quillo;
using quillo::capi::guarded;
using quillo::capi::handleOf;

extern "C" {

char* quillo_engine_diagnostic_log_path(void)
{
    // The path is copied into a new string freed with quillo_engine_free_string; the result is
    // null on an exception or a failed allocation.
    return guarded<char*>(nullptr, [] { return capi::newString(dsp::platform::diagnosticLogPath()); });
}

void quillo_engine_log_note(const char* text) { dsp::platform::logAppNote(text); }

bool quillo_engine_is_dry_wet_capture_complete(QuilloEngine* engine)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    return h != nullptr && h->capture().complete();
}

bool quillo_engine_write_dry_wet_capture(QuilloEngine* engine, const char* dryPath, const char* wetPath)
{
    dsp::QuilloEngineHandle* h = handleOf(engine);
    // Checked before the guard, so a missing handle or path gives false without logging.
    if (h == nullptr || dryPath == nullptr || wetPath == nullptr) return false;
    return guarded(false, [&] {
        // The wet file is written only after the dry write succeeds; a failed wet write still
        // leaves the dry file on disk.
        return h->capture().writeCaptureWav(dryPath, dsp::CaptureSide::kDry) &&
               h->capture().writeCaptureWav(wetPath, dsp::CaptureSide::kWet);
    });
}

}  // extern "C"

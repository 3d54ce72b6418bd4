// Stage outputs. These reach the audio driver's stage mixer; until an engine
// has a driver they report nothing and change nothing.
#include "capi_support.h"

using quillo::capi::newString;

extern "C" {

void quillo_engine_stage_set_config(QuilloEngine*, const float*, int32_t) {}
int32_t quillo_engine_stage_read_meters(QuilloEngine*, float*, float*, int32_t) { return 0; }
float quillo_engine_stage_return_peak(QuilloEngine*) { return 0.0f; }
int64_t quillo_engine_stage_click_beat_count(QuilloEngine*) { return -1; }
int32_t quillo_engine_stage_click_beat_in_bar(QuilloEngine*) { return 0; }
char* quillo_engine_stage_info(QuilloEngine*) { return newString(""); }

// Tone-match capture buffers (the driver's): nothing has been opened yet.
int32_t quillo_engine_tm_capture_start(QuilloEngine*, double, int32_t) { return 0; }
int32_t quillo_engine_tm_capture_state(QuilloEngine*, int32_t*, int32_t*, double*) { return 0; }
int32_t quillo_engine_tm_capture_read(QuilloEngine*, int32_t, float*, int32_t) { return 0; }
void quillo_engine_tm_capture_cancel(QuilloEngine*) {}

}  // extern "C"

// Devices, backend and input channel. These reach the audio driver; until an
// engine has a driver they report nothing and change nothing.
#include "capi_support.h"

using namespace quillo;
using quillo::capi::handleOf;
using quillo::capi::newString;

extern "C" {

char* quillo_engine_list_capture_devices(QuilloEngine*) { return newString(""); }
char* quillo_engine_list_render_devices(QuilloEngine*) { return newString(""); }

const char* quillo_engine_windows_default_device_sentinel(void)
{
    static const char kSentinel[] = "__QUILLO_WINDOWS_DEFAULT__";
    return kSentinel;
}

void quillo_engine_set_preferred_capture_device_id(QuilloEngine*, const char*) {}
void quillo_engine_set_preferred_render_device_id(QuilloEngine*, const char*) {}
void quillo_engine_set_preferred_windows_audio_device_name(QuilloEngine*, const char*) {}
void quillo_engine_set_force_default_render_device(QuilloEngine*, bool) {}
void quillo_engine_set_usb_device_ids(QuilloEngine*, int32_t, int32_t) {}
void quillo_engine_set_audio_backend(QuilloEngine*, int32_t, const char*, int32_t) {}
void quillo_engine_set_input_channel(QuilloEngine*, int32_t) {}
int32_t quillo_engine_get_active_input_channel(QuilloEngine*) { return -1; }
int32_t quillo_engine_get_input_channel_count(QuilloEngine*) { return 0; }
int32_t quillo_engine_get_output_channel_count(QuilloEngine*) { return 0; }

int32_t quillo_engine_asio_compiled(void) { return 0; }
char* quillo_engine_asio_info(QuilloEngine*) { return newString(""); }
void quillo_engine_asio_open_panel(QuilloEngine*) {}
char* quillo_engine_list_asio_drivers(void) { return newString(""); }  // no ASIO registry on Linux

int32_t quillo_engine_read_input_levels(QuilloEngine*, float*, int32_t) { return 0; }

}  // extern "C"

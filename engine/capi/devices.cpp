// Devices, backend and input channel: the audio driver's lists, settings and
// readings. An engine without a driver reports nothing and changes nothing.
#include "capi_support.h"
#include "engine_driver_factory.h"

using namespace quillo;
using quillo::capi::audioDriverOf;
using quillo::capi::guarded;
using quillo::capi::guardedVoid;
using quillo::capi::handleOf;
using quillo::capi::newString;

namespace {

// Null for a null engine or for an engine without a driver; every export below checks this before
// using the driver.
dsp::platform::AudioDriver* driverOf(QuilloEngine* engine) noexcept
{
    return audioDriverOf(handleOf(engine));
}

// A null pointer becomes an empty view, so the setters receive "" instead of a null pointer.
std::string_view textOf(const char* utf8) noexcept
{
    return utf8 != nullptr ? std::string_view(utf8) : std::string_view();
}

}  // namespace

extern "C" {

char* quillo_engine_list_capture_devices(QuilloEngine* engine)
{
    // Null means an exception or a failed allocation, while an empty string means the engine has
    // no driver. The caller frees either with quillo_engine_free_string.
    return guarded<char*>(nullptr, [&] {
        auto* d = driverOf(engine);
        return newString(d != nullptr ? d->listCaptureDevices() : std::string());
    });
}

char* quillo_engine_list_render_devices(QuilloEngine* engine)
{
    return guarded<char*>(nullptr, [&] {
        auto* d = driverOf(engine);
        return newString(d != nullptr ? d->listRenderDevices() : std::string());
    });
}

// Points to static storage; the caller must not free it.
const char* quillo_engine_windows_default_device_sentinel(void)
{
    static const char kSentinel[] = "__QUILLO_WINDOWS_DEFAULT__";
    return kSentinel;
}

void quillo_engine_set_preferred_capture_device_id(QuilloEngine* engine, const char* utf8Id)
{
    guardedVoid([&] {
        if (auto* d = driverOf(engine)) d->setPreferredCaptureDeviceId(textOf(utf8Id));
    });
}

void quillo_engine_set_preferred_render_device_id(QuilloEngine* engine, const char* utf8Id)
{
    guardedVoid([&] {
        if (auto* d = driverOf(engine)) d->setPreferredRenderDeviceId(textOf(utf8Id));
    });
}

void quillo_engine_set_preferred_windows_audio_device_name(QuilloEngine* engine, const char* utf8Name)
{
    guardedVoid([&] {
        if (auto* d = driverOf(engine)) d->setPreferredWindowsDeviceName(textOf(utf8Name));
    });
}

void quillo_engine_set_force_default_render_device(QuilloEngine* engine, bool force)
{
    guardedVoid([&] {
        if (auto* d = driverOf(engine)) d->setForceDefaultRenderDevice(force);
    });
}

// Accepts both ids and ignores them; nothing is stored.
void quillo_engine_set_usb_device_ids(QuilloEngine*, int32_t, int32_t) {}

void quillo_engine_set_audio_backend(QuilloEngine* engine, int32_t backend, const char* name, int32_t bufferSize)
{
    guardedVoid([&] {
        if (auto* d = driverOf(engine)) d->setAudioBackend(backend, textOf(name), bufferSize);
    });
}

void quillo_engine_set_input_channel(QuilloEngine* engine, int32_t channel)
{
    guardedVoid([&] {
        if (auto* d = driverOf(engine)) d->setInputChannel(channel);
    });
}

// -1 without a driver, whereas the counts below report 0 in that case.
int32_t quillo_engine_get_active_input_channel(QuilloEngine* engine)
{
    auto* d = driverOf(engine);
    return d != nullptr ? d->activeInputChannel() : -1;
}

int32_t quillo_engine_get_input_channel_count(QuilloEngine* engine)
{
    auto* d = driverOf(engine);
    return d != nullptr ? d->inputChannelCount() : 0;
}

int32_t quillo_engine_get_output_channel_count(QuilloEngine* engine)
{
    auto* d = driverOf(engine);
    return d != nullptr ? d->outputChannelCount() : 0;
}

int32_t quillo_engine_get_audio_connection_count(QuilloEngine* engine)
{
    auto* d = driverOf(engine);
    return d != nullptr ? d->connectionCount() : 0;
}

int32_t quillo_engine_get_audio_stall_ms(QuilloEngine* engine)
{
    auto* d = driverOf(engine);
    return d != nullptr ? d->stallMs() : 0;
}

// Always 0: this build reports no ASIO support.
int32_t quillo_engine_asio_compiled(void) { return 0; }

char* quillo_engine_asio_info(QuilloEngine* engine)
{
    return guarded<char*>(nullptr, [&] {
        auto* d = driverOf(engine);
        return newString(d != nullptr ? d->asioInfo() : std::string());
    });
}

void quillo_engine_asio_open_panel(QuilloEngine*) {}
// The caller frees this empty list like any other string; the result is null if allocation fails.
char* quillo_engine_list_asio_drivers(void) { return newString(""); }  // no ASIO registry on Linux

// Returns the driver's count; without a driver it returns 0 and levels is left untouched.
int32_t quillo_engine_read_input_levels(QuilloEngine* engine, float* levels, int32_t count)
{
    auto* d = driverOf(engine);
    return d != nullptr ? d->takeInputLevels(levels, count) : 0;
}

}  // extern "C"

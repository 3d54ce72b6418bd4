#pragma once
// The device lists the application parses, how a requested endpoint id becomes
// the endpoint an open uses (and when the default takes its place), the guard
// against a guitar pedal playing its own output into its input, and the
// inventory written to the audio log. All work on one DeviceSnapshot, taken
// fresh by the caller, so nothing here reaches a device that changed since.
#include <string>
#include <string_view>

#include "platform/audio_host.h"

namespace quillo::dsp::platform {

// As a requested id: the system default endpoint, chosen explicitly. Stored
// by the application, so its Windows-era spelling stays.
inline constexpr std::string_view kDefaultDeviceSentinel = "__QUILLO_WINDOWS_DEFAULT__";

// Pedals of this USB vendor feed back when their output reaches their input.
inline constexpr uint16_t kCuvaveUsbVendor = 0x301A;

// "id\tname\t1|0\n" per active endpoint of the direction, in host order; "1"
// marks the default by exact id comparison.
std::string buildDeviceList(const DeviceSnapshot& snapshot, Direction direction);

struct ResolvedEndpoint {
    const Endpoint* endpoint = nullptr;  // into the snapshot; null when none can be used
    std::string label;                   // names it, and why it was chosen, in the log
    std::string endpointId;
};

// The requested id when it is active; else (with the fall-back line) or for an
// empty id or the sentinel, the default of the direction; else none.
ResolvedEndpoint resolveEndpoint(const DeviceSnapshot& snapshot, Direction direction, std::string_view requestedId);

bool isCuvaveDevice(const Endpoint* endpoint) noexcept;

// Another output for a pedal that is both input and output: the default when
// it is not the pedal, else the first real output (screens only when nothing
// else is left, virtual cables never).
ResolvedEndpoint chooseOtherOutput(const DeviceSnapshot& snapshot);

// "INVENTARIO ..." and one line per active endpoint with its mix format, read
// through a throw-away stream.
void logDeviceInventory(IAudioHost& host, const DeviceSnapshot& snapshot, Direction direction);

// The friendly name cut to at most 255 bytes on a UTF-8 character boundary.
std::string friendlyNameUtf8(const Endpoint* endpoint);

}  // namespace quillo::dsp::platform

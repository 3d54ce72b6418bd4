#pragma once
#include "audio_buffer_view.h"
#include "process_spec.h"

namespace quillo::dsp {

// What the driver calls for every block it moves between the devices: the
// engine's block processing. A plain function and context, so handing it to the
// audio thread allocates nothing; an empty callback skips the engine step.
struct AudioCallback {
    void* context = nullptr;
    void (*process)(void* context, AudioBufferView& view) noexcept = nullptr;

    explicit operator bool() const noexcept { return process != nullptr; }
    void operator()(AudioBufferView& view) const noexcept { process(context, view); }
};

// Stream latencies of the last successful open; -1 when not measured.
struct DriverLatencyInfo {
    double inputLatencyMs = -1.0;
    double outputLatencyMs = -1.0;
    double reserved = -1.0;
    bool flag = true;
};

// The engine's one connection to the audio hardware. Every engine handle owns
// exactly one driver; all operations run on the control thread.
class IAudioDriver {
public:
    virtual ~IAudioDriver() = default;
    // True at once when already running; otherwise opens the devices and starts the audio thread.
    virtual bool start(const ProcessSpec& spec, AudioCallback callback) = 0;
    // Harmless on a stopped driver; waits for the audio thread to end.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual ProcessSpec activeConfig() const = 0;
    virtual DriverLatencyInfo latencyInfo() const = 0;
    virtual const char* name() const = 0;
};

}  // namespace quillo::dsp

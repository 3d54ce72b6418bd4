#pragma once
// What a virtual host plays: devices with their formats, periods and input
// signals, the faults its calls return, and what happens to the devices at
// given moments of device time. A fault is a line in a scenario:
//
//   Scenario scenario;
//   scenario.add(usbInterface("Usb", "USB Audio CODEC").asDefault());
//   scenario.fail(Call::Activate).times(4);                   // the first four activations fail
//   scenario.fail(Call::Initialize).on(Direction::Capture).with(Status::AccessDenied);
//   scenario.at(2s).unplug("hw:CARD=Usb,DEV=0");
//   scenario.at(3500ms).plugIn("hw:CARD=Usb,DEV=0");
//
// Times given to at() and from() are device time since the host was made.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_host.h"

namespace quillo::dsp::platform {

// One capture channel's signal, a function of the stream's frame index (frame 0
// is the first frame the stream captures), so a test can compute the exact
// samples a packet must carry.
class VirtualSignal {
public:
    static VirtualSignal silence();
    static VirtualSignal sine(double frequencyHz, float amplitude, double phaseRadians = 0.0);
    // Uniform in [-amplitude, amplitude), reproducible from the seed.
    static VirtualSignal noise(float amplitude, uint32_t seed);
    // The samples, then silence (or the samples again when looping).
    static VirtualSignal samples(std::vector<float> values, bool loop = false);

    float at(uint64_t frame, uint32_t sampleRate) const noexcept;

private:
    enum class Kind : uint8_t { Silence, Sine, Noise, Samples };
    Kind m_kind = Kind::Silence;
    double m_frequency = 0.0;
    double m_phase = 0.0;
    float m_amplitude = 0.0f;
    uint32_t m_seed = 0;
    bool m_loop = false;
    std::shared_ptr<const std::vector<float>> m_samples;
};

struct ExclusiveFormat {
    uint32_t sampleRate = 48000;
    SampleFormat sampleFormat = SampleFormat::Int24In32;
};

// One direction of a device.
struct VirtualSide {
    uint16_t channels = 2;
    uint32_t mixRate = 48000;
    SampleFormat mixSampleFormat = SampleFormat::Float32;
    Hns defaultPeriod = 100000;  // 10 ms
    Hns minimumPeriod = 30000;   // 3 ms
    // Reached through a sound server (what the driver asks isSoundServer()).
    bool soundServer = false;
    // Accepted in exclusive mode (with `channels`); empty = exclusive refused.
    std::vector<ExclusiveFormat> exclusiveFormats;
    // Exclusive periods must be a multiple of this many frames (0 = any); others
    // get BufferNotAligned with the next multiple up proposed.
    uint32_t alignFrames = 0;
    // The device signals (and moves a period) only this often; 0 = once a period.
    Hns eventInterval = 0;
    // Device clock speed against the host clock: 1.2 runs 20 % fast.
    double clockFactor = 1.0;
    // Capture timestamps lie this much before the packet's place in device time
    // (converter and transport delay), for latency measurements.
    Hns inputLatency = 0;
    // Capture: one signal per channel; missing channels are silent.
    std::vector<VirtualSignal> inputs;

    StreamFormat mixFormat() const { return {mixRate, channels, mixSampleFormat}; }
};

struct VirtualDevice {
    std::string id;
    std::string name;
    std::string containerId;  // empty = unavailable
    uint16_t usbVendorId = 0;
    EndpointState state = EndpointState::Active;
    bool defaultCapture = false;
    bool defaultRender = false;
    std::optional<VirtualSide> capture;
    std::optional<VirtualSide> render;

    VirtualDevice& asDefault();  // the default in every direction it has
    VirtualDevice& input(uint16_t channel, VirtualSignal signal);
    VirtualDevice& vendor(uint16_t usbVendorId);
};

// A USB-style interface "hw:CARD=<cardId>,DEV=0" with both directions at 48 kHz
// float, container id = cardId, exclusive 24-in-32 and 16-bit at 48 kHz.
VirtualDevice usbInterface(const std::string& cardId, const std::string& name, uint16_t inputs = 2,
                           uint16_t outputs = 2);
// An output-only device (screens, headsets, virtual cables).
VirtualDevice outputDevice(const std::string& cardId, const std::string& name, uint16_t outputs = 2);

// Every host call a fault can be put on.
enum class Call : uint8_t {
    InitThread, Enumerate, Activate, MixFormat, DevicePeriods, IsFormatSupported, Initialize,
    BufferFrames, StreamLatency, AcquireService, CreateEvent, AttachEvent, Start, Stop, Reset,
    NextPacketSize, GetCaptureBuffer, ReleaseCaptureBuffer, CurrentPadding, GetRenderBuffer,
    ReleaseRenderBuffer, PositionFrequency, Position, Wait,
    Release,  // a stream's destruction (only to hang it)
};

// Makes matching calls fail. A call matches when every filter that is set
// agrees (direction and endpoint apply to Activate and stream calls; InitThread,
// Enumerate and Wait match on call and time only); the first `skip` matches
// pass, the next `count` fail (forever when count < 0).
struct FaultRule {
    Call call = Call::Activate;
    Status status = Status::Fail;
    std::optional<Direction> direction;
    std::string endpointId;
    std::optional<ShareMode> mode;      // Initialize, IsFormatSupported
    std::optional<Hns> bufferDuration;  // Initialize
    std::chrono::nanoseconds from{0};   // device time from which it applies
    int skip = 0;
    int count = -1;
    uint32_t waitError = 5;  // Wait: the error number reported (EIO)
    // Stream calls, Enumerate, Activate and Release: the matching call does
    // not return (a plug-in waiting for ever on a dead server, or on one that
    // hangs) until the host's releaseHungCalls(); it then reports
    // DeviceInvalidated (Enumerate and Activate: the rule's status, and with
    // Ok they then go on as usual).
    bool hang = false;

    FaultRule& with(Status s) { status = s; return *this; }
    FaultRule& on(Direction d) { direction = d; return *this; }
    FaultRule& endpoint(std::string id) { endpointId = std::move(id); return *this; }
    FaultRule& inMode(ShareMode m) { mode = m; return *this; }
    FaultRule& forDuration(Hns d) { bufferDuration = d; return *this; }
    FaultRule& after(int passingCalls) { skip = passingCalls; return *this; }
    FaultRule& times(int failingCalls) { count = failingCalls; return *this; }
    FaultRule& fromTime(std::chrono::nanoseconds t) { from = t; return *this; }
    FaultRule& error(uint32_t errorNumber) { waitError = errorNumber; return *this; }
    FaultRule& hangs() { hang = true; return *this; }
};

// Things that happen to a device at a moment of device time.
struct TimedAction {
    enum class Kind : uint8_t {
        Unplug,          // state NotPresent; its open streams fail with DeviceInvalidated from now on
        PlugIn,          // state Active again (streams opened before stay invalid)
        Remove,          // gone altogether: enumeration no longer lists it, lookups give NotFound
        Stall,           // stops consuming, producing and signalling (one side or both)
        Resume,          // carries on from now
        CaptureOverrun,  // the next device period and everything unread are lost; the next packet says so
        SilentPacket,    // the next capture packet carries the silent flag
        ClockFactor,     // the side's device clock runs at `factor` from now (one side or both)
    };
    std::chrono::nanoseconds time{0};
    Kind kind = Kind::Unplug;
    std::string deviceId;
    std::optional<Direction> direction;  // Stall/Resume/ClockFactor: one side only; unset = both
    double factor = 1.0;                 // ClockFactor
};

// Adds timed actions at one moment.
class TimelineBuilder {
public:
    TimelineBuilder(std::chrono::nanoseconds time, std::function<void(TimedAction)> sink)
        : m_time(time), m_sink(std::move(sink)) {}
    TimelineBuilder& unplug(const std::string& id) { return add(TimedAction::Kind::Unplug, id); }
    TimelineBuilder& plugIn(const std::string& id) { return add(TimedAction::Kind::PlugIn, id); }
    TimelineBuilder& remove(const std::string& id) { return add(TimedAction::Kind::Remove, id); }
    TimelineBuilder& stall(const std::string& id, std::optional<Direction> side = std::nullopt)
    {
        return add(TimedAction::Kind::Stall, id, side);
    }
    TimelineBuilder& resume(const std::string& id, std::optional<Direction> side = std::nullopt)
    {
        return add(TimedAction::Kind::Resume, id, side);
    }
    TimelineBuilder& captureOverrun(const std::string& id) { return add(TimedAction::Kind::CaptureOverrun, id); }
    TimelineBuilder& silentPacket(const std::string& id) { return add(TimedAction::Kind::SilentPacket, id); }
    TimelineBuilder& clockFactor(const std::string& id, double factor, std::optional<Direction> side = std::nullopt)
    {
        m_sink(TimedAction{m_time, TimedAction::Kind::ClockFactor, id, side, factor});
        return *this;
    }

private:
    TimelineBuilder& add(TimedAction::Kind kind, const std::string& id,
                         std::optional<Direction> side = std::nullopt)
    {
        m_sink(TimedAction{m_time, kind, id, side});
        return *this;
    }
    std::chrono::nanoseconds m_time;
    std::function<void(TimedAction)> m_sink;
};

class Scenario {
public:
    Scenario& add(VirtualDevice device);
    FaultRule& fail(Call call);
    TimelineBuilder at(std::chrono::nanoseconds time);

    // Frames kept per render channel for inspection; later frames are counted only.
    uint64_t recordFramesLimit = uint64_t{1} << 21;

    std::vector<VirtualDevice> devices;
    std::deque<FaultRule> faults;  // a deque: references from fail() stay valid
    std::vector<TimedAction> timeline;
};

// What QUILLO_AUDIO_HOST=virtual plays: one 2-in/2-out interface at 48 kHz,
// default in both directions, a 220 Hz tone at -12 dBFS on input 2 (another
// level with QUILLO_VIRTUAL_INPUT_DBFS, or "silence"; white noise in its place
// with QUILLO_VIRTUAL_INPUT=noise; another frequency with QUILLO_VIRTUAL_INPUT_HZ).
// QUILLO_VIRTUAL_DEVICES=none plays a machine with no interface, "busy" one
// whose interface another program holds. QUILLO_VIRTUAL_INPUT_WAV names a 48 kHz
// WAV played looped in place of the tone (mono on input 2, stereo on inputs 1
// and 2); a file it cannot use keeps the tone and prints one line.
// QUILLO_VIRTUAL_STARTS=<n> lets only the first n audio starts open the
// interface; QUILLO_VIRTUAL_FAST_EVENTS=<n> lets the fast (exclusive) mode wait
// on the device n times, after which it falls back to the stable mode.
// QUILLO_VIRTUAL_DROP_EVERY_MS=<n> (100 or more) breaks the open streams every
// n ms, as an interface that keeps dropping out, so the driver keeps reopening.
// QUILLO_VIRTUAL_GONE_AT_MS=<n> takes the interface away at n ms (its streams
// break and it cannot be opened) and QUILLO_VIRTUAL_BACK_AT_MS=<m> brings it
// back at m ms; without the second it stays gone.
Scenario defaultVirtualScenario();

}  // namespace quillo::dsp::platform

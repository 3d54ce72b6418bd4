#pragma once
// The audio platform as the driver sees it: endpoints, streams, status codes and
// a clock. The driver logic is written once against these types; AlsaAudioHost
// runs it on real cards and VirtualAudioHost on scripted devices in tests.
//
// The semantics follow what the driver branches on, call by call: a stream is
// activated on an endpoint, asked for its mix format and device periods,
// initialised once in shared (polled) or exclusive (event-driven) mode, started,
// read or written in packets, stopped and reset, and released by destroying it.
// Every call reports a Status from one vocabulary; the numeric values are the
// codes the driver prints as "hr=0x%08lX".
//
// Threads: a host and its streams may be used from any thread, one call at a
// time per stream. The driver opens on the thread that starts it, later on its
// audio thread; the device lists are read from the control thread meanwhile.
// A host must outlive every stream it activated.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillo::dsp::platform {

// ---------------------------------------------------------------------------
// Status vocabulary. Success is exactly Ok (0); every other value is a failure
// the driver logs and branches on.
enum class Status : uint32_t {
    Ok = 0x00000000,
    Fail = 0x80004005,               // anything without a more precise code
    OutOfMemory = 0x8007000E,        // also: no wake-up source could be made for a stream
    AccessDenied = 0x80070005,       // capture blocked by permissions (EACCES/EPERM)
    NotFound = 0x80070490,           // no endpoint with that id exists at all
    NotInitialized = 0x88890001,     // stream used before a successful initialize
    AlreadyInitialized = 0x88890002, // initialize on an initialised stream
    DeviceInvalidated = 0x88890004,  // the device went away under an open stream
    NotStopped = 0x88890005,         // start on a running stream, reset on a running one
    BufferTooLarge = 0x88890006,     // asked for more render frames than are free
    OutOfOrder = 0x88890007,         // a buffer taken twice, or released without being taken
    UnsupportedFormat = 0x88890008,  // the format is refused in that share mode
    DeviceInUse = 0x8889000A,        // exclusive use held elsewhere (EBUSY)
    BufferNotAligned = 0x88890019,   // exclusive period refused; bufferFrames() proposes one
    InvalidPeriod = 0x88890020,      // exclusive period below the device minimum
};

constexpr bool succeeded(Status s) noexcept { return s == Status::Ok; }
constexpr uint32_t code(Status s) noexcept { return static_cast<uint32_t>(s); }
// A short symbolic name ("DeviceInvalidated"), or "0x%08X" for a code outside the list.
std::string statusName(Status s);

// ---------------------------------------------------------------------------
// Endpoints.
enum class Direction : uint8_t { Capture, Render };

// Numeric values are the state codes the driver prints in its fall-back line.
enum class EndpointState : uint32_t {
    Active = 0x1,
    Disabled = 0x2,    // present but unusable in that direction
    NotPresent = 0x4,  // unplugged or gone; its id is still known to the host
    Unplugged = 0x8,
};

struct Endpoint {
    std::string id;            // stable across runs ("hw:CARD=Usb,DEV=0", "default"); no tab or line feed
    std::string friendlyName;  // stable (saved stage routings key on it); may be empty; no tab or line feed
    Direction direction = Direction::Capture;
    EndpointState state = EndpointState::Active;
    bool isDefault = false;    // the system default of its direction; at most one active per direction
    std::string containerId;   // equal for endpoints of one physical device; empty = unavailable
    uint16_t usbVendorId = 0;  // 0 when not USB or unknown

    bool isActive() const noexcept { return state == EndpointState::Active; }
};

// What one enumeration saw. Taken fresh for each device list and each open, so
// a lookup never reaches a device that changed since.
struct DeviceSnapshot {
    std::vector<Endpoint> endpoints;  // every endpoint known, in any state, in the host's stable order

    // Active endpoints of one direction, in host order.
    std::vector<const Endpoint*> active(Direction direction) const;
    // The active default endpoint of the direction, or null when there is none.
    const Endpoint* defaultEndpoint(Direction direction) const;
    // The endpoint with exactly this id in this direction, in whatever state; null
    // when the host does not know the id (the driver then reports NotFound).
    // An endpoint unplugged while the process runs stays listed as NotPresent;
    // an id the host never saw, or whose device was removed for good, is not found.
    const Endpoint* find(Direction direction, std::string_view id) const;
};

// ---------------------------------------------------------------------------
// Formats.
enum class SampleFormat : uint8_t {
    Float32,     // IEEE float, 4 bytes
    Int16,       // 2 bytes
    Int24Packed, // 3 bytes, little-endian
    Int24In32,   // 4 bytes, 24 significant bits left-justified (the low byte is 0)
    Int32,       // 4 bytes, 32 significant bits
};

struct StreamFormat {
    uint32_t sampleRate = 48000;
    uint16_t channels = 2;
    SampleFormat sampleFormat = SampleFormat::Float32;

    bool isFloat() const noexcept { return sampleFormat == SampleFormat::Float32; }
    uint16_t bitsPerSample() const noexcept;   // container bits: 16, 24 or 32
    uint16_t validBitsPerSample() const noexcept;
    uint32_t bytesPerFrame() const noexcept { return channels * (bitsPerSample() / 8u); }
    bool operator==(const StreamFormat&) const = default;
};

enum class ShareMode : uint8_t { Shared, Exclusive };

// Durations of the device and of initialize are in 100-ns units throughout, as
// the driver computes with them (10000 = 1 ms).
using Hns = int64_t;

// ---------------------------------------------------------------------------
// Time. Every sleep, tick, wait and yield of the driver goes through the clock
// of its host, so a virtual host can run minutes of device time in milliseconds.
class PlatformClock {
public:
    virtual ~PlatformClock() = default;
    // Monotonic milliseconds; never 0 (0 is free for "not started" markers).
    virtual uint64_t tickMs() noexcept = 0;
    // Monotonic time in 100-ns units, the base of every stream timestamp and clock position.
    virtual uint64_t nowHns() noexcept = 0;
    virtual void sleepMs(uint32_t ms) noexcept = 0;
    // Give the processor to another thread (spin-waits on another thread's flag).
    virtual void yield() noexcept = 0;
    // The calling thread does work that the thread which started it waits for
    // (the first open of an audio start): a clock whose time one controlling
    // thread drives lets it run as that thread would, until endStandIn names
    // it. A real clock has nothing to do.
    virtual void beginStandIn() noexcept {}
    virtual void endStandIn(std::thread::id thread) noexcept { static_cast<void>(thread); }
};

// steady_clock, nanosleep and sched_yield. Process-wide, never destroyed.
PlatformClock& systemClock() noexcept;

// ---------------------------------------------------------------------------
// Streams.
struct CapturePacket {
    const std::byte* data = nullptr;  // frames × bytesPerFrame of the initialised format
    uint32_t frames = 0;              // 0 when nothing is waiting
    bool discontinuity = false;       // frames were lost before this packet (overrun)
    bool silent = false;              // treat the packet as zeros whatever data holds
    uint64_t timeHns = 0;             // when its first frame was captured, clock base; 0 = unknown
};

struct StreamPosition {
    uint64_t position = 0;  // frames played since start, in positionFrequency() units
    uint64_t timeHns = 0;   // the clock time at which that position held
};

// One direction of one endpoint, from activation to destruction (the release).
// The life cycle the driver follows: mixFormat/devicePeriods/isFormatSupported
// in any order; initialize once (a failed initialize leaves the stream
// uninitialised and may be retried, except BufferNotAligned, after which the
// driver activates a new stream as the exclusive open requires); bufferFrames,
// acquireService, createEvent/attachEvent (exclusive); start; packets; stop;
// reset. A device that goes away makes every later call DeviceInvalidated.
class IStream {
public:
    virtual ~IStream() = default;
    virtual Direction direction() const noexcept = 0;

    // The format the device mixes in when shared; Fail when it can't be read.
    virtual Status mixFormat(StreamFormat& out) = 0;
    // Default and minimum device periods; Fail when the device gives none
    // (both are then set to 0).
    virtual Status devicePeriods(Hns& defaultPeriod, Hns& minimumPeriod) = 0;
    // A sound server's client (its periods are what the server keeps, and a
    // stream it cannot keep fed is reopened once at the default period).
    // Known once mixFormat or devicePeriods has succeeded.
    virtual bool isSoundServer() const noexcept { return false; }
    // Render: how often the device has run out of queued frames since the
    // stream was made (0 where the host cannot tell). Allocates nothing.
    virtual uint64_t underruns() const noexcept { return 0; }
    // Exclusive: Ok or UnsupportedFormat, never a closest match. Shared: Ok only
    // for the mix format.
    virtual Status isFormatSupported(ShareMode mode, const StreamFormat& format) = 0;

    // Shared: polled, `bufferDuration` asks for the buffer (the device may round
    // it), `periodicity` must be 0. Exclusive: event-driven with period =
    // bufferDuration = periodicity; BufferNotAligned when the device needs
    // another period, whose frame count bufferFrames() then proposes;
    // InvalidPeriod below the device minimum; DeviceInUse when the endpoint is
    // held. UnsupportedFormat for a format refused in that mode.
    virtual Status initialize(ShareMode mode, const StreamFormat& format, Hns bufferDuration,
                              Hns periodicity) = 0;
    // Frames in the stream's buffer: the render free space is this minus the
    // padding; in exclusive mode it is one period. After BufferNotAligned, the
    // aligned frame count the device proposes.
    virtual Status bufferFrames(uint32_t& frames) = 0;
    virtual Status streamLatency(Hns& latency) = 0;
    // Obtains the stream's read or write service after initialize.
    virtual Status acquireService() = 0;

    // Exclusive wake-ups: createEvent makes the stream's wake-up source
    // (OutOfMemory when none can be made), attachEvent lets the stream signal
    // it once per device period (auto-reset). Waited on through the host.
    virtual Status createEvent() = 0;
    virtual Status attachEvent() = 0;

    virtual Status start() = 0;
    virtual Status stop() = 0;
    virtual Status reset() = 0;  // drops queued frames; stream must be stopped

    // Capture. nextPacketSize gives the frames of the next whole packet (the
    // device period), 0 when none is waiting; getCaptureBuffer hands it out,
    // releaseCaptureBuffer(packet.frames) consumes it (0 keeps it for later).
    virtual Status nextPacketSize(uint32_t& frames) = 0;
    virtual Status getCaptureBuffer(CapturePacket& packet) = 0;
    virtual Status releaseCaptureBuffer(uint32_t frames) = 0;

    // Render. currentPadding = frames written and not yet played.
    // getRenderBuffer(frames) hands out room for `frames` frames of the
    // initialised format (BufferTooLarge beyond the free space);
    // releaseRenderBuffer queues the first `frames` of them, as zeros when silent.
    virtual Status currentPadding(uint32_t& queuedFrames) = 0;
    virtual Status getRenderBuffer(uint32_t frames, std::byte*& data) = 0;
    virtual Status releaseRenderBuffer(uint32_t frames, bool silent) = 0;

    // Device clock of a started stream, for latency figures. A frequency of 0
    // (with Fail) means no clock: the measure is left off.
    virtual Status positionFrequency(uint64_t& frequency) = 0;
    virtual Status position(StreamPosition& out) = 0;
};

// Outcome of waiting on the wake-up sources of one or more streams.
struct WaitResult {
    enum class Kind : uint8_t { Signalled, Timeout, Failed };
    Kind kind = Kind::Timeout;
    uint32_t index = 0;  // Signalled: the first stream in the list whose event was set
    uint32_t error = 0;  // Failed: the system error number
};

class IAudioHost {
public:
    virtual ~IAudioHost() = default;

    virtual PlatformClock& clock() noexcept = 0;

    // Per-thread platform set-up before opening streams on a thread. Fail ends
    // the driver's start.
    virtual Status initThread() = 0;

    // A fresh snapshot of every endpoint. On failure `out` is empty and the
    // driver treats it as "no enumerator": empty lists, a failed open.
    virtual Status enumerateDevices(DeviceSnapshot& out) = 0;

    // Activates a stream on an endpoint (nothing is opened for I/O until
    // initialize). NotFound for an unknown id, DeviceInvalidated for an
    // endpoint that is not active.
    virtual Status activate(Direction direction, std::string_view endpointId,
                            std::unique_ptr<IStream>& out) = 0;

    // Waits up to `timeoutMs` for the event of any stream in the list (each
    // having createEvent and attachEvent done). A set event is cleared when it
    // is reported; when several are set, the earliest in the list is reported
    // and the others stay set.
    virtual WaitResult waitForEvents(std::span<IStream* const> streams, uint32_t timeoutMs) = 0;

    // Real-time priority for the calling audio thread; false when not allowed
    // (the driver carries on). leave restores normal priority.
    virtual bool enterProAudioPriority() noexcept = 0;
    virtual void leaveProAudioPriority() noexcept = 0;

    // Called by the driver's stop after it cleared its running flag: lets a
    // thread held inside a sleep or wait of this host return promptly. Waits
    // on real devices are bounded, so a host may do nothing here.
    virtual void interruptWaits() noexcept = 0;
};

}  // namespace quillo::dsp::platform

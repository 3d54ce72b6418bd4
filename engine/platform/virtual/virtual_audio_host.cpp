/*
 * Simulates an audio host that plays a Scenario's devices, scripted faults and timeline on a
 * virtual clock, and keeps what the streams did for tests to inspect. Each VirtualStream models
 * its device as ticks, one period each: capture ticks queue signal frames and render ticks drain
 * written ones. Every stream call and most host calls take the host mutex, run syncLocked to apply
 * due ticks and timeline actions in time order, and then check the fault rules. waitForEvents
 * moves the clock to the next tick of a signalling stream or the next timeline action.
 * Per-endpoint records keep rendered samples, frame counts and xruns across reopened streams.
 */
#include "virtual_audio_host.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace quillo::dsp::platform {

using std::chrono::nanoseconds;

namespace {

// Cap on xrun events kept per endpoint: record() drops any event past this count, and the
// constructor reserves this many up front.
constexpr size_t kXrunRecords = 4096;
// Capture start times are stored by tick number modulo this size, so an entry is overwritten 256
// ticks after it was written.
constexpr size_t kTimestampRing = 256;

// Clamps to [-1, 1] before scaling so that out-of-range floats saturate, and lround rounds halves
// away from zero, e.g. 0.5 at scale 32767 gives 16383.5, written as 16384.
int32_t toInt(float x, double scale) noexcept
{
    const double clamped = std::clamp(static_cast<double>(x), -1.0, 1.0);
    return static_cast<int32_t>(std::lround(clamped * scale));
}

// Writes one sample in the byte layout of `format`. Every case except packed 24-bit copies the
// value in host byte order. Packed 24-bit is written low byte first. A format matching no case
// leaves the bytes untouched.
void encodeSample(float x, SampleFormat format, std::byte* p) noexcept
{
    switch (format) {
    case SampleFormat::Float32: std::memcpy(p, &x, 4); return;
    case SampleFormat::Int16: {
        const auto v = static_cast<int16_t>(toInt(x, 32767.0));
        std::memcpy(p, &v, 2);
        return;
    }
    case SampleFormat::Int24Packed: {
        const int32_t v = toInt(x, 8388607.0);
        p[0] = static_cast<std::byte>(v & 0xFF);
        p[1] = static_cast<std::byte>((v >> 8) & 0xFF);
        p[2] = static_cast<std::byte>((v >> 16) & 0xFF);
        return;
    }
    case SampleFormat::Int24In32: {
        // The 24-bit value goes in the top three bytes, and the low byte is zero padding. The
        // shift is done on the unsigned form, e.g. -1.0 gives -8388607, which is 0xFF800001 and
        // becomes 0x80000100.
        const auto v = static_cast<int32_t>(static_cast<uint32_t>(toInt(x, 8388607.0)) << 8);
        std::memcpy(p, &v, 4);
        return;
    }
    case SampleFormat::Int32: {
        const auto v = toInt(x, 2147483647.0);
        std::memcpy(p, &v, 4);
        return;
    }
    }
}

// The inverse of encodeSample, on the same symmetric full scale, so a float a
// writer scaled by 32767 (or 2^23 - 1, 2^31 - 1) is recorded within half a step.
float decodeSample(const std::byte* p, SampleFormat format) noexcept
{
    // The max(-1.0, …) in each integer case clamps the single most negative code, e.g. Int16
    // -32768 / 32767 is about -1.00003, which is returned as -1.0.
    switch (format) {
    case SampleFormat::Float32: {
        float x;
        std::memcpy(&x, p, 4);
        return x;
    }
    case SampleFormat::Int16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<float>(std::max(-1.0, v / 32767.0));
    }
    case SampleFormat::Int24Packed: {
        const uint32_t u = std::to_integer<uint32_t>(p[0]) | (std::to_integer<uint32_t>(p[1]) << 8) |
                           (std::to_integer<uint32_t>(p[2]) << 16);
        // Shifting up by 8 and back down copies bit 23 into the top byte, e.g. 0x800000 becomes
        // 0xFF800000, which is -8388608 and is clamped to -1.0.
        const auto v = static_cast<int32_t>(u << 8) >> 8;  // sign-extend from 24 bits
        return static_cast<float>(std::max(-1.0, v / 8388607.0));
    }
    case SampleFormat::Int24In32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        // The right shift drops the padding byte and leaves the 24-bit value.
        return static_cast<float>(std::max(-1.0, (v >> 8) / 8388607.0));
    }
    case SampleFormat::Int32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(std::max(-1.0, v / 2147483647.0));
    }
    }
    return 0.0f;
}

// Converts a duration in 100 ns units to frames, rounded to nearest, e.g. 100000 (10 ms) at 48000
// Hz gives 480 and 30000 gives 144.
uint32_t framesFor(Hns duration, uint32_t rate) noexcept
{
    return static_cast<uint32_t>(std::llround(static_cast<double>(duration) * rate / 1e7));
}

}  // namespace

// The live, changing copy of one scenario device. Timeline actions edit this copy, and streams
// look up their side and validity through it.
struct VirtualAudioHost::DeviceState {
    VirtualDevice description;
    EndpointState state = EndpointState::Active;
    // Cleared only by Remove and set again by PlugIn. A device that is not present is left out of
    // enumeration and cannot be activated.
    bool present = true;
    uint32_t generation = 0;  // moves when the device goes away: streams opened before are dead
    // A stalled side stops ticking (see ticking()) until a Resume clears the flag.
    bool stalledCapture = false;
    bool stalledRender = false;

    // Null when the device lacks that direction.
    const VirtualSide* side(Direction d) const
    {
        const auto& s = d == Direction::Capture ? description.capture : description.render;
        return s ? &*s : nullptr;
    }
    bool stalled(Direction d) const { return d == Direction::Capture ? stalledCapture : stalledRender; }
};

// Results per (direction, id) endpoint, kept across every stream opened on it, so counts and
// samples survive reopening.
struct VirtualAudioHost::EndpointRecord {
    Direction direction = Direction::Capture;
    std::string id;
    std::vector<std::vector<float>> channels;  // render: decoded frames as written
    // Counts every released frame, including those past recordFramesLimit that are not kept.
    uint64_t framesWritten = 0;
    uint64_t framesCaptured = 0;
    std::vector<XrunEvent> xruns;  // render underruns or capture overruns
};

// ---------------------------------------------------------------------------
class VirtualStream final : public IStream {
public:
    // Snapshots the device's generation. Any later Unplug or Remove bumps it, so this stream stays
    // invalid for good, even after a PlugIn. It is built under the host mutex from activate.
    VirtualStream(VirtualAudioHost& host, Direction direction, std::string id, size_t device)
        : m_host(host), m_direction(direction), m_id(std::move(id)), m_device(device),
          m_generation(host.m_devices[device].generation)
    {
    }

    // Takes the host mutex, so it must not run on a thread that already holds it. A matching
    // Release rule with hang blocks here until releaseHungCalls. Unregistering the stream stops
    // syncLocked from ticking it. No clock catch-up is done.
    ~VirtualStream() override
    {
        std::unique_lock lock(m_host.m_mutex);
        const FaultRule* rule = m_host.firedLocked(Call::Release, m_direction, m_id, std::nullopt, 0);
        if (rule != nullptr && rule->hang) m_host.hangLocked(lock);
        auto& streams = m_host.m_streams;
        streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
    }

    Direction direction() const noexcept override { return m_direction; }

    // Bypasses Guard: no fault rule, no catch-up, and it still answers after the stream is
    // invalidated.
    bool isSoundServer() const noexcept override
    {
        std::lock_guard lock(m_host.m_mutex);
        return side().soundServer;
    }

    // Read without catching up, so ticks that are due but not yet applied are not counted yet.
    uint64_t underruns() const noexcept override
    {
        std::lock_guard lock(m_host.m_mutex);
        return m_underruns;
    }

    // Every IStream call starts with a Guard and returns its status when a rule fired or the
    // stream is no longer valid.
    Status mixFormat(StreamFormat& out) override
    {
        Guard g(*this, Call::MixFormat);
        if (!g.ok()) return g.status;
        out = side().mixFormat();
        return Status::Ok;
    }

    // Outputs are zeroed before the Guard so that any failure leaves zeros.
    Status devicePeriods(Hns& defaultPeriod, Hns& minimumPeriod) override
    {
        defaultPeriod = 0;
        minimumPeriod = 0;
        Guard g(*this, Call::DevicePeriods);
        if (!g.ok()) return g.status;
        defaultPeriod = side().defaultPeriod;
        minimumPeriod = side().minimumPeriod;
        return Status::Ok;
    }

    Status isFormatSupported(ShareMode mode, const StreamFormat& format) override
    {
        Guard g(*this, Call::IsFormatSupported, mode);
        if (!g.ok()) return g.status;
        return supportedLocked(mode, format) ? Status::Ok : Status::UnsupportedFormat;
    }

    // Shared mode sizes the buffer from max(bufferDuration, minimumPeriod), with the period at a
    // third of it for a sound server and the default period otherwise. Exclusive mode makes buffer
    // and period equal, subject to alignment. Example, shared at 48000 with 20 ms: buffer 960,
    // period min(960, 480) = 480, or 320 for a sound server.
    Status initialize(ShareMode mode, const StreamFormat& format, Hns bufferDuration, Hns periodicity) override
    {
        Guard g(*this, Call::Initialize, mode, bufferDuration);
        if (!g.ok()) return g.status;
        // A second initialize is refused before the format is even checked.
        if (m_initialized) return Status::AlreadyInitialized;
        if (!supportedLocked(mode, format)) return Status::UnsupportedFormat;
        // Checked only after the format passes, so an unsupported format reports UnsupportedFormat
        // even on a held endpoint.
        if (endpointHeldLocked(mode)) return Status::DeviceInUse;
        const VirtualSide& s = side();
        uint32_t buffer = 0;
        uint32_t period = 0;
        if (mode == ShareMode::Shared) {
            if (periodicity != 0) return Status::Fail;
            buffer = std::max<uint32_t>(1, framesFor(std::max(bufferDuration, s.minimumPeriod), format.sampleRate));
            // A sound server's plug-in runs its buffer in three periods.
            period = s.soundServer ? std::max<uint32_t>(1, buffer / 3)
                                   : std::max<uint32_t>(1, std::min(buffer, framesFor(s.defaultPeriod, format.sampleRate)));
        } else {
            // Exclusive mode takes periodicity 0 or equal to the buffer duration, and the buffer
            // must be at least the minimum period.
            if (periodicity != 0 && periodicity != bufferDuration) return Status::Fail;
            if (bufferDuration < s.minimumPeriod || bufferDuration <= 0) return Status::InvalidPeriod;
            const uint32_t frames = std::max<uint32_t>(1, framesFor(bufferDuration, format.sampleRate));
            // Example with alignFrames 128 and 10 ms at 48000: 480 % 128 = 96, so (3 + 1) * 128 =
            // 512 is proposed, and bufferFrames reports it so the caller can retry.
            if (s.alignFrames > 0 && frames % s.alignFrames != 0) {
                m_proposedFrames = (frames / s.alignFrames + 1) * s.alignFrames;
                return Status::BufferNotAligned;
            }
            buffer = period = frames;
        }
        m_mode = mode;
        m_format = format;
        m_bufferFrames = buffer;
        m_periodFrames = period;
        // The buffer is rounded up to whole periods, with a floor of two periods. Queued capture
        // beyond this is dropped as an overrun. E.g. buffer 960 with period 480 gives 960, and
        // exclusive 144/144 gives 288.
        m_captureCapacity = std::max(2 * period, (buffer + period - 1) / period * period);
        const double clockRate = static_cast<double>(format.sampleRate) * s.clockFactor;
        // Packet length in real nanoseconds at the device clock, e.g. 480 frames with clockFactor
        // 1.2 run at 57600 Hz and take about 8.33 ms.
        m_packetNs = static_cast<double>(period) * 1e9 / clockRate;
        // eventInterval is in 100 ns units, hence the factor of 100. Without one, each packet
        // length is one tick.
        m_intervalNs = s.eventInterval > 0 ? static_cast<double>(s.eventInterval) * 100.0 : m_packetNs;
        // Holds a whole buffer. Capture fills only the first period of it as the packet, and
        // render hands it out as the write area.
        m_bytes.assign(static_cast<size_t>(buffer) * format.bytesPerFrame(), std::byte{0});
        if (m_direction == Direction::Render) {
            auto& rec = m_host.recordLocked(Direction::Render, m_id);
            // The record's channel vectors only grow. Each one reserves recordFramesLimit floats,
            // 8 MiB per channel at the default of 2^21.
            if (rec.channels.size() < format.channels) rec.channels.resize(format.channels);
            for (auto& ch : rec.channels) ch.reserve(m_host.m_scenario.recordFramesLimit);
        }
        m_initialized = true;
        return Status::Ok;
    }

    Status bufferFrames(uint32_t& frames) override
    {
        frames = 0;
        Guard g(*this, Call::BufferFrames);
        if (!g.ok()) return g.status;
        // Before initialization, the size proposed by a BufferNotAligned answer is reported, so
        // the caller can retry with an aligned duration.
        if (m_initialized) frames = m_bufferFrames;
        else if (m_proposedFrames > 0) frames = m_proposedFrames;
        else return Status::NotInitialized;
        return Status::Ok;
    }

    Status streamLatency(Hns& latency) override
    {
        latency = 0;
        Guard g(*this, Call::StreamLatency);
        if (!g.ok()) return g.status;
        if (!m_initialized) return Status::NotInitialized;
        // The buffer duration in 100 ns units, e.g. 480 frames at 48000 Hz gives 100000.
        latency = std::llround(static_cast<double>(m_bufferFrames) * 1e7 / m_format.sampleRate);
        return Status::Ok;
    }

    Status acquireService() override
    {
        Guard g(*this, Call::AcquireService);
        if (!g.ok()) return g.status;
        return m_initialized ? Status::Ok : Status::NotInitialized;
    }

    // Allowed before initialize. attachEvent then needs both this call and exclusive mode.
    Status createEvent() override
    {
        Guard g(*this, Call::CreateEvent);
        if (!g.ok()) return g.status;
        m_eventCreated = true;
        return Status::Ok;
    }

    Status attachEvent() override
    {
        Guard g(*this, Call::AttachEvent);
        if (!g.ok()) return g.status;
        if (!m_initialized) return Status::NotInitialized;
        // Shared streams can never attach, so they never signal and waitForEvents never wakes on
        // them.
        if (m_mode != ShareMode::Exclusive || !m_eventCreated) return Status::Fail;
        m_eventAttached = true;
        return Status::Ok;
    }

    Status start() override
    {
        Guard g(*this, Call::Start);
        if (!g.ok()) return g.status;
        if (!m_initialized) return Status::NotInitialized;
        if (m_running) return Status::NotStopped;
        m_running = true;
        // Rebasing to now makes the first tick come one interval after start, not a burst for the
        // time spent stopped.
        rebase(m_host.m_clock.now());
        return Status::Ok;
    }

    Status stop() override
    {
        Guard g(*this, Call::Stop);
        if (!g.ok()) return g.status;
        if (!m_initialized) return Status::NotInitialized;
        // Queued frames are kept. Ticks pause because ticking() needs m_running, and a later start
        // rebases.
        m_running = false;
        return Status::Ok;
    }

    Status reset() override
    {
        Guard g(*this, Call::Reset);
        if (!g.ok()) return g.status;
        if (!m_initialized) return Status::NotInitialized;
        if (m_running) return Status::NotStopped;
        // Queued capture is skipped by moving the read frame, so the next packet carries the
        // signal frames that follow the dropped ones.
        m_readFrame += m_available;
        m_available = 0;
        m_queued = 0;
        m_eventSet = false;
        m_positionTick = m_ticks;  // the stream's position starts again from 0
        return Status::Ok;
    }

    Status nextPacketSize(uint32_t& frames) override
    {
        frames = 0;
        Guard g(*this, Call::NextPacketSize);
        if (!g.ok()) return g.status;
        if (!m_initialized) return Status::NotInitialized;
        if (m_direction != Direction::Capture) return Status::Fail;
        // Only whole periods are offered: a full period or 0.
        frames = m_available >= m_periodFrames ? m_periodFrames : 0;
        return Status::Ok;
    }

    // The packet's samples are computed from each channel's signal at frames m_readFrame to
    // m_readFrame + period - 1, so a test can predict them exactly. A second get before release
    // answers OutOfOrder. With less than a period queued, the result is Ok with an empty packet.
    Status getCaptureBuffer(CapturePacket& packet) override
    {
        packet = {};
        Guard g(*this, Call::GetCaptureBuffer);
        if (!g.ok()) return g.status;
        if (!m_initialized) return Status::NotInitialized;
        if (m_direction != Direction::Capture) return Status::Fail;
        if (m_outFrames > 0) return Status::OutOfOrder;
        if (m_available < m_periodFrames) return Status::Ok;  // nothing waiting: 0 frames
        const VirtualSide& s = side();
        const uint32_t bytesPerSample = m_format.bitsPerSample() / 8u;
        std::byte* p = m_bytes.data();
        for (uint32_t i = 0; i < m_periodFrames; ++i) {
            for (uint16_t c = 0; c < m_format.channels; ++c, p += bytesPerSample) {
                // Channels the side has no signal for are silent.
                const float x = c < s.inputs.size() ? s.inputs[c].at(m_readFrame + i, m_format.sampleRate) : 0.0f;
                encodeSample(x, m_format.sampleFormat, p);
            }
        }
        // The oldest queued tick. E.g. with 10 ticks so far and 3 periods queued, tick 8 holds the
        // packet's start time.
        const uint64_t oldestTick = m_ticks - m_available / m_periodFrames + 1;
        packet.data = m_bytes.data();
        packet.frames = m_periodFrames;
        // Each flag is cleared as it is delivered, so only one packet carries it.
        packet.discontinuity = std::exchange(m_pendingDiscontinuity, false);
        packet.silent = std::exchange(m_pendingSilent, false);
        const uint64_t captured = m_captureTimes[oldestTick % kTimestampRing];
        const auto latency = static_cast<uint64_t>(std::max<Hns>(0, s.inputLatency));
        // The start time comes from tickLocked in 100 ns units. A negative inputLatency counts as
        // 0, and the subtraction stops at 0.
        packet.timeHns = captured > latency ? captured - latency : 0;
        m_outFrames = m_periodFrames;
        return Status::Ok;
    }

    Status releaseCaptureBuffer(uint32_t frames) override
    {
        Guard g(*this, Call::ReleaseCaptureBuffer);
        if (!g.ok()) return g.status;
        if (m_outFrames == 0) return Status::OutOfOrder;
        // Only 0 (keep the whole packet queued, so the next get returns the same frames) or the
        // whole packet may be released.
        if (frames != 0 && frames != m_outFrames) return Status::Fail;
        if (frames > 0) {
            m_available -= frames;
            m_readFrame += frames;
            m_host.recordLocked(Direction::Capture, m_id).framesCaptured += frames;
        }
        m_outFrames = 0;
        // Runs the loss check that captureLossLocked skipped while the packet was out.
        captureLossLocked(m_host.m_clock.now());
        return Status::Ok;
    }

    Status currentPadding(uint32_t& queuedFrames) override
    {
        queuedFrames = 0;
        Guard g(*this, Call::CurrentPadding);
        if (!g.ok()) return g.status;
        if (!m_initialized) return Status::NotInitialized;
        if (m_direction != Direction::Render) return Status::Fail;
        // Frames written but not yet consumed by render ticks.
        queuedFrames = m_queued;
        return Status::Ok;
    }

    Status getRenderBuffer(uint32_t frames, std::byte*& data) override
    {
        data = nullptr;
        Guard g(*this, Call::GetRenderBuffer);
        if (!g.ok()) return g.status;
        if (!m_initialized) return Status::NotInitialized;
        if (m_direction != Direction::Render) return Status::Fail;
        if (m_renderTaken) return Status::OutOfOrder;
        // Asks must fit in the free space, bufferFrames - queued. Every grant hands out the start
        // of m_bytes.
        if (frames > m_bufferFrames - m_queued) return Status::BufferTooLarge;
        m_renderTaken = true;
        m_outFrames = frames;
        data = m_bytes.data();
        return Status::Ok;
    }

    // May release fewer frames than were asked for. Each released frame is decoded into the record
    // (zeros when `silent`), queued for the ticks to play, and counted.
    Status releaseRenderBuffer(uint32_t frames, bool silent) override
    {
        Guard g(*this, Call::ReleaseRenderBuffer);
        if (!g.ok()) return g.status;
        if (!m_renderTaken) return Status::OutOfOrder;
        if (frames > m_outFrames) return Status::Fail;
        m_renderTaken = false;
        m_outFrames = 0;
        auto& rec = m_host.recordLocked(Direction::Render, m_id);
        const uint32_t bytesPerSample = m_format.bitsPerSample() / 8u;
        const std::byte* p = m_bytes.data();
        const uint64_t limit = m_host.m_scenario.recordFramesLimit;
        for (uint32_t i = 0; i < frames; ++i) {
            for (uint16_t c = 0; c < m_format.channels; ++c, p += bytesPerSample) {
                std::vector<float>& ch = rec.channels[c];
                // Each channel stops keeping samples at the limit on its own, while framesWritten
                // keeps counting.
                if (ch.size() < limit) ch.push_back(silent ? 0.0f : decodeSample(p, m_format.sampleFormat));
            }
        }
        rec.framesWritten += frames;
        m_queued += frames;
        // Underruns are counted only after the first non-empty write, so the idle time before
        // playback starts is not reported.
        if (frames > 0) m_everWritten = true;
        return Status::Ok;
    }

    Status positionFrequency(uint64_t& frequency) override
    {
        frequency = 0;
        Guard g(*this, Call::PositionFrequency);
        if (!g.ok()) return g.status;
        if (!m_initialized) return Status::NotInitialized;
        // The rate equals the sample rate, so positions are in frames.
        frequency = m_format.sampleRate;
        return Status::Ok;
    }

    Status position(StreamPosition& out) override
    {
        out = {};
        Guard g(*this, Call::Position);
        if (!g.ok()) return g.status;
        if (!m_initialized) return Status::NotInitialized;
        // Advances a whole period per tick since the last reset, e.g. 7 ticks at 480 frames gives
        // 3360.
        out.position = (m_ticks - m_positionTick) * m_periodFrames;
        out.timeHns = static_cast<uint64_t>(m_host.m_clock.now().count() / 100);
        return Status::Ok;
    }

    // --- device model, under the host mutex -------------------------------
    bool valid() const
    {
        // A PlugIn after an Unplug restores the device's state but not this stream, because the
        // generation has moved.
        const auto& d = m_host.m_devices[m_device];
        return d.present && d.generation == m_generation;
    }
    bool running() const { return m_running && valid(); }
    bool ticking() const { return m_running && valid() && !m_host.m_devices[m_device].stalled(m_direction); }
    // Only event-attached, ticking streams give waitForEvents a time to wake at.
    bool signals() const { return m_eventAttached && ticking(); }
    nanoseconds nextTickTime() const
    {
        // Computed from the base and the tick count, not summed tick by tick, so rounding never
        // drifts, e.g. base 1 s at tick 5 with a 10 ms interval puts tick 7 at 1.02 s.
        const double offset = static_cast<double>(m_ticks + 1 - m_baseTick) * m_intervalNs;
        return m_baseTime + nanoseconds(std::llround(offset));
    }
    void rebase(nanoseconds t)
    {
        m_baseTime = t;
        m_baseTick = m_ticks;
    }
    // The event resets itself: one signal is taken by one wait.
    bool takeEvent() { return std::exchange(m_eventSet, false); }
    const std::string& id() const { return m_id; }
    size_t device() const { return m_device; }

    // Capture ticks queue a period and stamp its start time. Render ticks consume up to a period
    // of queued frames. A short render period after the first write is an underrun, and the
    // missing frames are recorded.
    void tickLocked(nanoseconds t)
    {
        ++m_ticks;
        if (m_direction == Direction::Capture) {
            const auto start = t - nanoseconds(std::llround(m_packetNs));
            m_captureTimes[m_ticks % kTimestampRing] = static_cast<uint64_t>(start.count() / 100);
            m_available += m_periodFrames;
            captureLossLocked(t);
        } else {
            const uint32_t played = std::min(m_queued, m_periodFrames);
            m_queued -= played;
            if (played < m_periodFrames && m_everWritten) {
                // E.g. period 480 with 300 queued plays 300 and records an underrun of 180 frames.
                record(t, m_periodFrames - played);
                ++m_underruns;
            }
        }
        if (m_eventAttached) m_eventSet = true;
    }

    // A new device clock speed from `t`: the next tick comes one new period after it.
    void changeClockFactor(double factor, nanoseconds t)
    {
        // Streams not yet initialized have no period. Initialize later reads the clockFactor that
        // applyLocked stored in the description.
        if (!m_initialized) return;
        const VirtualSide& s = side();
        m_packetNs = static_cast<double>(m_periodFrames) * 1e9 / (static_cast<double>(m_format.sampleRate) * factor);
        m_intervalNs = s.eventInterval > 0 ? static_cast<double>(s.eventInterval) * 100.0 : m_packetNs;
        rebase(t);
    }

    // The next loss check drops everything queued once any frames are there.
    void armLoss() { m_lossArmed = true; }
    void armSilent() { m_pendingSilent = true; }

private:
    // Host lock, clock catch-up and scripted faults shared by every call.
    struct Guard {
        // The host mutex is held for the whole call. A hanging rule reports DeviceInvalidated
        // whatever its status. A status that counts as success on an invalid stream becomes
        // DeviceInvalidated, while a failing rule status is kept as scripted.
        Guard(VirtualStream& s, Call call, std::optional<ShareMode> mode = std::nullopt, Hns duration = 0)
            : lock(s.m_host.m_mutex)
        {
            s.m_host.syncLocked();
            const FaultRule* rule = s.m_host.firedLocked(call, s.m_direction, s.m_id, mode, duration);
            status = rule != nullptr ? rule->status : Status::Ok;
            if (rule != nullptr && rule->hang) {
                s.m_host.hangLocked(lock);
                status = Status::DeviceInvalidated;
            }
            if (succeeded(status) && !s.valid()) status = Status::DeviceInvalidated;
        }
        bool ok() const { return succeeded(status); }
        std::unique_lock<std::mutex> lock;
        Status status = Status::Ok;
    };

    // Dereferenced without a check. activate only creates streams for a side the device has.
    const VirtualSide& side() const { return *m_host.m_devices[m_device].side(m_direction); }

    bool supportedLocked(ShareMode mode, const StreamFormat& format) const
    {
        const VirtualSide& s = side();
        // Shared mode accepts only the exact mix format. Exclusive mode needs the side's channel
        // count and one of its listed rate and sample format pairs.
        if (mode == ShareMode::Shared) return format == s.mixFormat();
        if (format.channels != s.channels) return false;
        return std::any_of(s.exclusiveFormats.begin(), s.exclusiveFormats.end(), [&](const ExclusiveFormat& f) {
            return f.sampleRate == format.sampleRate && f.sampleFormat == format.sampleFormat;
        });
    }

    // Exclusive use shuts out every other stream on the endpoint, and an
    // exclusive stream needs the endpoint to itself.
    bool endpointHeldLocked(ShareMode mode) const
    {
        for (const VirtualStream* other : m_host.m_streams) {
            // Only initialized, still-valid streams on the same endpoint and direction count. Two
            // shared streams may coexist.
            if (other == this || !other->m_initialized || !other->valid()) continue;
            if (other->m_direction != m_direction || other->m_id != m_id) continue;
            if (mode == ShareMode::Exclusive || other->m_mode == ShareMode::Exclusive) return true;
        }
        return false;
    }

    void captureLossLocked(nanoseconds t)
    {
        if (m_outFrames > 0) return;  // never under a packet the reader holds; checked again at release
        uint64_t lost = 0;
        // An armed overrun drops everything queued, including the period that just arrived.
        // Without one, only the oldest frames beyond capacity go. E.g. capacity 960, period 480
        // and a reader silent for three ticks gives 1440 queued, so 480 are lost and the next
        // packet is flagged.
        if (m_lossArmed && m_available > 0) {
            lost = m_available;
            m_lossArmed = false;
        } else if (m_available > m_captureCapacity) {
            lost = m_available - m_captureCapacity;
        }
        if (lost == 0) return;
        m_readFrame += lost;
        m_available -= lost;
        m_pendingDiscontinuity = true;
        record(t, static_cast<uint32_t>(lost));
    }

    void record(nanoseconds t, uint32_t frames)
    {
        auto& xruns = m_host.recordLocked(m_direction, m_id).xruns;
        // Times are relative to the clock's epoch. Events past kXrunRecords are dropped without
        // notice.
        if (xruns.size() < kXrunRecords) xruns.push_back({t - VirtualClock::kEpoch, frames});
    }

    VirtualAudioHost& m_host;
    const Direction m_direction;
    const std::string m_id;
    const size_t m_device;
    const uint32_t m_generation;

    bool m_initialized = false;
    ShareMode m_mode = ShareMode::Shared;
    StreamFormat m_format;
    uint32_t m_bufferFrames = 0;
    uint32_t m_periodFrames = 0;
    // Set only when an exclusive initialize answers BufferNotAligned.
    uint32_t m_proposedFrames = 0;
    uint64_t m_captureCapacity = 0;
    double m_packetNs = 0.0;
    double m_intervalNs = 0.0;
    std::vector<std::byte> m_bytes;  // the capture packet or the render buffer

    bool m_eventCreated = false;
    bool m_eventAttached = false;
    bool m_eventSet = false;
    bool m_running = false;
    nanoseconds m_baseTime{0};
    // m_baseTime and m_baseTick anchor nextTickTime. Only rebase changes them.
    uint64_t m_baseTick = 0;
    uint64_t m_ticks = 0;
    uint64_t m_positionTick = 0;  // the tick at the last reset

    // Capture: queued frames are [m_readFrame, m_readFrame + m_available) of the signal.
    uint64_t m_readFrame = 0;
    uint64_t m_available = 0;
    uint32_t m_outFrames = 0;  // frames handed out and not yet released
    bool m_pendingDiscontinuity = false;
    bool m_pendingSilent = false;
    bool m_lossArmed = false;
    std::array<uint64_t, kTimestampRing> m_captureTimes{};

    // Render.
    uint32_t m_queued = 0;
    uint64_t m_underruns = 0;
    // Set between getRenderBuffer and releaseRenderBuffer. A second get during that time is
    // OutOfOrder.
    bool m_renderTaken = false;
    bool m_everWritten = false;
};

// ---------------------------------------------------------------------------
VirtualAudioHost::VirtualAudioHost(Scenario scenario, VirtualClock::Mode mode)
    : m_clock(mode), m_scenario(std::move(scenario))
{
    // Each scenario device is copied, with one record per direction it has, so counts exist before
    // any stream opens.
    for (const VirtualDevice& d : m_scenario.devices) {
        DeviceState state;
        state.description = d;
        state.state = d.state;
        m_devices.push_back(std::move(state));
        for (Direction dir : {Direction::Capture, Direction::Render}) {
            if ((dir == Direction::Capture ? d.capture : d.render).has_value()) {
                EndpointRecord rec;
                rec.direction = dir;
                rec.id = d.id;
                rec.xruns.reserve(kXrunRecords);
                m_records.push_back(std::move(rec));
            }
        }
    }
    m_timeline = m_scenario.timeline;
    // Stable sort: actions at the same time keep the order they were scripted in.
    std::stable_sort(m_timeline.begin(), m_timeline.end(),
                     [](const TimedAction& a, const TimedAction& b) { return a.time < b.time; });
    // Counters run in parallel with scenario.faults, by index: matches seen and failures given.
    m_faultSeen.assign(m_scenario.faults.size(), 0);
    m_faultFired.assign(m_scenario.faults.size(), 0);
}

VirtualAudioHost::~VirtualAudioHost()
{
    m_clock.release();
}

// Counts the call, wakes anyone waiting on that count, then waits and frees the mutex so other
// calls can go on. m_hungReleased is never cleared, so after a release every later hang returns at
// once.
void VirtualAudioHost::hangLocked(std::unique_lock<std::mutex>& lock)
{
    ++m_hungCalls;
    m_hungChanged.notify_all();
    m_hungChanged.wait(lock, [this] { return m_hungReleased; });
    --m_hungCalls;
}

int VirtualAudioHost::hungCalls() const
{
    // Lets a test see that a scripted hang has been reached before it calls releaseHungCalls.
    std::lock_guard lock(m_mutex);
    return m_hungCalls;
}

void VirtualAudioHost::releaseHungCalls()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a waiter cannot miss it between its check and its wait.
        m_hungReleased = true;
    }
    m_hungChanged.notify_all();
}

Status VirtualAudioHost::initThread()
{
    std::lock_guard lock(m_mutex);
    // No catch-up here. Capture is passed as the direction, so a rule filtered to Render never
    // matches this call, or Enumerate or Wait.
    return faultLocked(Call::InitThread, Direction::Capture, {});
}

Status VirtualAudioHost::enumerateDevices(DeviceSnapshot& out)
{
    out.endpoints.clear();
    std::unique_lock lock(m_mutex);
    syncLocked();
    if (const FaultRule* rule = firedLocked(Call::Enumerate, Direction::Capture, {})) {
        // A hanging rule with a passing status blocks first and then goes on to list as usual.
        if (rule->hang) hangLocked(lock);
        if (!succeeded(rule->status)) return rule->status;
    }
    // Present devices are listed once per direction they have. Unplugged ones still appear, with
    // NotPresent state, while removed ones do not.
    for (const DeviceState& d : m_devices) {
        if (!d.present) continue;
        for (Direction dir : {Direction::Capture, Direction::Render}) {
            if (!d.side(dir)) continue;
            Endpoint e;
            e.id = d.description.id;
            e.friendlyName = d.description.name;
            e.direction = dir;
            e.state = d.state;
            e.isDefault = dir == Direction::Capture ? d.description.defaultCapture : d.description.defaultRender;
            e.containerId = d.description.containerId;
            e.usbVendorId = d.description.usbVendorId;
            out.endpoints.push_back(std::move(e));
        }
    }
    return Status::Ok;
}

Status VirtualAudioHost::activate(Direction direction, std::string_view endpointId, std::unique_ptr<IStream>& out)
{
    out.reset();
    std::unique_lock lock(m_mutex);
    syncLocked();
    // Fault rules are checked before the device lookup, so a scripted status wins even for an
    // unknown id.
    if (const FaultRule* rule = firedLocked(Call::Activate, direction, endpointId)) {
        if (rule->hang) hangLocked(lock);
        if (!succeeded(rule->status)) return rule->status;
    }
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const DeviceState& d = m_devices[i];
        if (!d.present || d.description.id != endpointId || !d.side(direction)) continue;
        // An unplugged device is found but cannot be opened.
        if (d.state != EndpointState::Active) return Status::DeviceInvalidated;
        auto stream = std::make_unique<VirtualStream>(*this, direction, std::string(endpointId), i);
        // A raw pointer, removed by the stream's destructor, which also uses the host. Streams
        // must therefore be destroyed before the host.
        m_streams.push_back(stream.get());
        ++m_activations;
        out = std::move(stream);
        return Status::Ok;
    }
    return Status::NotFound;
}

// The Wait rule is checked once per wait. The loop then catches up and returns the first stream,
// in the order given, with a pending event. Otherwise it times out at the deadline, or moves the
// clock to the earliest of the deadline, a signalling stream's next tick and the next timeline
// action, and tries again.
WaitResult VirtualAudioHost::waitForEvents(std::span<IStream* const> streams, uint32_t timeoutMs)
{
    const nanoseconds deadline = m_clock.now() + std::chrono::milliseconds(timeoutMs);
    {
        // A scripted wait failure hits the waits that begin at or after its time.
        std::lock_guard lock(m_mutex);
        syncLocked();
        if (const FaultRule* rule = firedLocked(Call::Wait, Direction::Capture, {}))
            return {WaitResult::Kind::Failed, 0, rule->waitError};
    }
    for (;;) {
        nanoseconds target = deadline;
        {
            std::lock_guard lock(m_mutex);
            syncLocked();
            for (size_t i = 0; i < streams.size(); ++i) {
                auto* s = dynamic_cast<VirtualStream*>(streams[i]);
                if (s == nullptr) return {WaitResult::Kind::Failed, 0, 22};  // EINVAL: not one of ours
                if (s->takeEvent()) return {WaitResult::Kind::Signalled, static_cast<uint32_t>(i), 0};
            }
            if (m_clock.now() >= deadline) return {WaitResult::Kind::Timeout, 0, 0};
            for (IStream* stream : streams) {
                const auto* s = static_cast<const VirtualStream*>(stream);
                // The static_cast is reached only after the loop above has checked every element
                // with dynamic_cast.
                if (s->signals()) target = std::min(target, s->nextTickTime());
            }
            target = std::min(target, nextTimelineLocked());
        }
        // Done without holding the mutex, so calls from other threads are not blocked meanwhile.
        m_clock.advanceTo(target);
    }
}

TimelineBuilder VirtualAudioHost::at(nanoseconds time)
{
    return TimelineBuilder(time, [this](TimedAction action) {
        std::lock_guard lock(m_mutex);
        // Searching only from m_nextAction places the new action after every pending one with the
        // same time. An action earlier than all pending ones, or in the past, lands first and is
        // applied at the next catch-up.
        const auto pos = std::upper_bound(m_timeline.begin() + static_cast<std::ptrdiff_t>(m_nextAction),
                                          m_timeline.end(), action.time,
                                          [](nanoseconds t, const TimedAction& a) { return t < a.time; });
        m_timeline.insert(pos, std::move(action));
    });
}

nanoseconds VirtualAudioHost::nextTimelineLocked() const
{
    // Timeline times are offsets from the epoch. Returns the maximum when nothing is left.
    if (m_nextAction >= m_timeline.size()) return nanoseconds::max();
    return VirtualClock::kEpoch + m_timeline[m_nextAction].time;
}

void VirtualAudioHost::syncLocked()
{
    // Applies every due event in time order: the next timeline action or the earliest tick of any
    // ticking stream. On a tie the action wins, because a tick must be strictly earlier, and among
    // streams the first registered wins. E.g. ticks due at 10 and 20 ms with an unplug at 15 ms
    // give a tick, then the unplug, and the invalidated stream never ticks at 20.
    const nanoseconds now = m_clock.now();
    for (;;) {
        nanoseconds best = nanoseconds::max();
        VirtualStream* who = nullptr;
        const nanoseconds action = nextTimelineLocked();
        if (action <= now) best = action;
        for (VirtualStream* s : m_streams) {
            if (!s->ticking()) continue;
            const nanoseconds t = s->nextTickTime();
            if (t <= now && t < best) {
                best = t;
                who = s;
            }
        }
        if (best == nanoseconds::max()) return;
        if (who != nullptr) {
            // A tick moves that stream's next tick time forward, so the loop ends once nothing is
            // due by `now`.
            who->tickLocked(best);
        } else {
            TimedAction a = m_timeline[m_nextAction++];
            a.time = best;  // an action scripted in the past happens now
            applyLocked(a);
        }
    }
}

void VirtualAudioHost::applyLocked(const TimedAction& action)
{
    DeviceState* d = deviceLocked(action.deviceId);
    // Actions naming an unknown device are dropped.
    if (d == nullptr) return;
    const size_t index = static_cast<size_t>(d - m_devices.data());
    const bool capture = !action.direction || *action.direction == Direction::Capture;
    const bool render = !action.direction || *action.direction == Direction::Render;
    switch (action.kind) {
    case TimedAction::Kind::Unplug:
        // The device stays listed and its id still resolves, but activate refuses it, and the
        // generation bump kills its open streams.
        d->state = EndpointState::NotPresent;
        ++d->generation;
        break;
    case TimedAction::Kind::PlugIn:
        d->state = EndpointState::Active;
        // Also undoes Remove. Old streams stay dead either way.
        d->present = true;
        break;
    case TimedAction::Kind::Remove:
        d->present = false;
        ++d->generation;
        break;
    case TimedAction::Kind::Stall:
        if (capture) d->stalledCapture = true;
        if (render) d->stalledRender = true;
        break;
    case TimedAction::Kind::Resume:
        // Only streams of a stalled side are rebased, so their first tick comes one interval after
        // the resume time rather than a burst for the whole stall.
        for (VirtualStream* s : m_streams) {
            if (s->device() != index || !d->stalled(s->direction())) continue;
            if ((s->direction() == Direction::Capture && capture) || (s->direction() == Direction::Render && render))
                s->rebase(action.time);
        }
        if (capture) d->stalledCapture = false;
        if (render) d->stalledRender = false;
        break;
    case TimedAction::Kind::ClockFactor:
        for (Direction dir : {Direction::Capture, Direction::Render}) {
            if ((dir == Direction::Capture && !capture) || (dir == Direction::Render && !render)) continue;
            // Written into the description as well, so that streams initialized later run at the
            // new speed.
            auto& side = dir == Direction::Capture ? d->description.capture : d->description.render;
            if (side) side->clockFactor = action.factor;
        }
        for (VirtualStream* s : m_streams) {
            if (s->device() != index) continue;
            if ((s->direction() == Direction::Capture && capture) || (s->direction() == Direction::Render && render))
                s->changeClockFactor(action.factor, action.time);
        }
        break;
    case TimedAction::Kind::CaptureOverrun:
    case TimedAction::Kind::SilentPacket:
        // Arms every capture stream of the device, whether it is running or not. The flag waits
        // for the next loss check or packet.
        for (VirtualStream* s : m_streams) {
            if (s->device() != index || s->direction() != Direction::Capture) continue;
            if (action.kind == TimedAction::Kind::CaptureOverrun) s->armLoss();
            else s->armSilent();
        }
        break;
    }
}

Status VirtualAudioHost::faultLocked(Call call, Direction direction, std::string_view id,
                                     std::optional<ShareMode> mode, Hns duration)
{
    // Gives only the status. A hang flag is not acted on here.
    const FaultRule* rule = firedLocked(call, direction, id, mode, duration);
    return rule != nullptr ? rule->status : Status::Ok;
}

// The first rule, in scenario order, that matches and is inside its failing window fires. Every
// match is counted, even those that pass. E.g. after(2).times(1) lets calls 1 and 2 pass, fails
// call 3 and passes every later one. A passing or exhausted rule lets later rules try the same
// call.
const FaultRule* VirtualAudioHost::firedLocked(Call call, Direction direction, std::string_view id,
                                               std::optional<ShareMode> mode, Hns duration)
{
    const nanoseconds elapsed = m_clock.now() - VirtualClock::kEpoch;
    for (size_t i = 0; i < m_scenario.faults.size(); ++i) {
        const FaultRule& r = m_scenario.faults[i];
        if (r.call != call || elapsed < r.from) continue;
        if (r.direction && *r.direction != direction) continue;
        if (!r.endpointId.empty() && r.endpointId != id) continue;
        // A rule with a mode never matches calls that pass no mode.
        if (r.mode && (!mode || *r.mode != *mode)) continue;
        // Calls other than Initialize pass a duration of 0 here.
        if (r.bufferDuration && *r.bufferDuration != duration) continue;
        if (m_faultSeen[i]++ < r.skip) continue;
        if (r.count >= 0 && m_faultFired[i] >= r.count) continue;
        ++m_faultFired[i];
        return &r;
    }
    return nullptr;
}

VirtualAudioHost::DeviceState* VirtualAudioHost::deviceLocked(std::string_view id)
{
    for (DeviceState& d : m_devices)
        if (d.description.id == id) return &d;
    return nullptr;
}

VirtualAudioHost::EndpointRecord& VirtualAudioHost::recordLocked(Direction direction, std::string_view id)
{
    for (EndpointRecord& r : m_records)
        if (r.direction == direction && r.id == id) return r;
    // Every endpoint gets its record at construction; only a foreign id lands here.
    EndpointRecord& r = m_records.emplace_back();
    r.direction = direction;
    r.id = std::string(id);
    return r;
}

std::vector<float> VirtualAudioHost::recorded(std::string_view renderId, uint16_t channel) const
{
    std::lock_guard lock(m_mutex);
    for (const EndpointRecord& r : m_records)
        if (r.direction == Direction::Render && r.id == renderId && channel < r.channels.size())
            return r.channels[channel];
    return {};
}

uint64_t VirtualAudioHost::framesWritten(std::string_view renderId) const
{
    std::lock_guard lock(m_mutex);
    for (const EndpointRecord& r : m_records)
        if (r.direction == Direction::Render && r.id == renderId) return r.framesWritten;
    return 0;
}

uint64_t VirtualAudioHost::framesCaptured(std::string_view captureId) const
{
    std::lock_guard lock(m_mutex);
    for (const EndpointRecord& r : m_records)
        if (r.direction == Direction::Capture && r.id == captureId) return r.framesCaptured;
    return 0;
}

std::vector<XrunEvent> VirtualAudioHost::underruns(std::string_view renderId)
{
    std::lock_guard lock(m_mutex);
    // Catches up first, so underruns due by now are included.
    syncLocked();
    for (const EndpointRecord& r : m_records)
        if (r.direction == Direction::Render && r.id == renderId) return r.xruns;
    return {};
}

std::vector<XrunEvent> VirtualAudioHost::overruns(std::string_view captureId)
{
    std::lock_guard lock(m_mutex);
    // Catches up first, so overruns due by now are included.
    syncLocked();
    for (const EndpointRecord& r : m_records)
        if (r.direction == Direction::Capture && r.id == captureId) return r.xruns;
    return {};
}

int VirtualAudioHost::liveStreams() const
{
    std::lock_guard lock(m_mutex);
    // Streams not yet destroyed, whether stopped, invalid or never initialized.
    return static_cast<int>(m_streams.size());
}

int VirtualAudioHost::activations() const
{
    std::lock_guard lock(m_mutex);
    // Counts successful activations only.
    return m_activations;
}

std::string VirtualAudioHost::runningEndpoint(Direction direction) const
{
    std::lock_guard lock(m_mutex);
    // The first running and valid stream in that direction. There is no catch-up, so an action
    // that is due but not yet applied does not count here.
    for (const VirtualStream* s : m_streams)
        if (s->direction() == direction && s->running()) return s->id();
    return {};
}

}  // namespace quillo::dsp::platform

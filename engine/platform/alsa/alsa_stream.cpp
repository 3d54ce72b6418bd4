/*
 * Implements one IStream over an ALSA PCM chosen from a PcmRoute: shared streams try the route's
 * shared names in order, and exclusive streams open its hw: name. mixFormat probes the shared PCM
 * once, caches the format and records m_kind, which later sizing reads. initialize opens and
 * configures the PCM (hardware, then software parameters) and sizes the single byte buffer that
 * every capture packet and render buffer is handed out from. createEvent then attachEvent gather
 * poll descriptors for the host's wait, which asks readyAfterPoll. The get/release pairs each
 * allow one outstanding buffer. Counters of frames read and written feed position(). Every ALSA
 * failure passes through failed(), which latches device loss.
 */
#include "alsa_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace quillo::dsp::platform::alsa {

namespace {

// The mix format's rate is 48000 Hz when the shared PCM allows it; otherwise it is the nearest
// rate the PCM offers.
constexpr uint32_t kPreferredRate = 48000;
constexpr unsigned kMaxMixChannels = 32;

// These scoped owners of libasound parameter blocks free the block on every early return, and the
// deleted copy operations keep a single owner per block.
struct HwParams {
    HwParams() { snd_pcm_hw_params_malloc(&params); }
    ~HwParams() { snd_pcm_hw_params_free(params); }
    HwParams(const HwParams&) = delete;
    HwParams& operator=(const HwParams&) = delete;
    snd_pcm_hw_params_t* params = nullptr;
};

struct SwParams {
    SwParams() { snd_pcm_sw_params_malloc(&params); }
    ~SwParams() { snd_pcm_sw_params_free(params); }
    SwParams(const SwParams&) = delete;
    SwParams& operator=(const SwParams&) = delete;
    snd_pcm_sw_params_t* params = nullptr;
};

snd_pcm_stream_t alsaStream(Direction d) noexcept
{
    return d == Direction::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// The PCM is opened non-blocking, so reads and writes return -EAGAIN instead of waiting. out is
// replaced only on success, and the result is 0 or a negative errno.
int openPcm(const std::string& name, Direction direction, PcmHandle& out)
{
    snd_pcm_t* pcm = nullptr;
    const int err = snd_pcm_open(&pcm, name.c_str(), alsaStream(direction), SND_PCM_NONBLOCK);
    if (err < 0) return err;
    out.reset(pcm);
    return 0;
}

uint64_t hnsFromTimespec(const snd_htimestamp_t& ts) noexcept
{
    // For example, 1 s and 500 ns gives 10000005; any remainder below 100 ns is dropped.
    return static_cast<uint64_t>(ts.tv_sec) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

// A sound server's client is an I/O plug-in to ALSA; which server, its own
// description tells (the PCM's name is the configuration's, "default").
PcmKind pcmKindOf(snd_pcm_t* pcm)
{
    // Any PCM that is not an I/O plug-in counts as a card, including plug or dmix routes in front
    // of one.
    if (snd_pcm_type(pcm) != SND_PCM_TYPE_IOPLUG) return PcmKind::Card;
    snd_output_t* out = nullptr;
    if (snd_output_buffer_open(&out) < 0) return PcmKind::Pulse;
    snd_pcm_dump(pcm, out);
    char* text = nullptr;
    const size_t size = snd_output_buffer_string(out, &text);
    // The dump text belongs to the output buffer, so it is searched before snd_output_close
    // releases it.
    const bool pipeWire = text != nullptr && std::string_view(text, size).find("PipeWire") != std::string_view::npos;
    snd_output_close(out);
    return pipeWire ? PcmKind::PipeWire : PcmKind::Pulse;
}

// Restricts `params` to the access, format, channel count and exact rate of
// `format`; the first refusal, 0 when all hold.
int restrict(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, const StreamFormat& format, bool allowResample)
{
    // Resampling is allowed only for shared use, so an exclusive probe passes only the device's
    // own rate. Each call narrows the configuration space, and sbits is read only after the format
    // is fixed, when it describes that format.
    int err = snd_pcm_hw_params_set_rate_resample(pcm, params, allowResample ? 1 : 0);
    if (err < 0) return err;
    if ((err = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_format(pcm, params, alsaFormatFor(format.sampleFormat))) < 0) return err;
    // 24-in-32 is only this device's own layout when ALSA says 24 bits are significant.
    if (format.sampleFormat == SampleFormat::Int24In32 && snd_pcm_hw_params_get_sbits(params) != 24)
        return -EINVAL;
    if ((err = snd_pcm_hw_params_set_channels(pcm, params, format.channels)) < 0) return err;
    // dir 0 asks for the exact rate, so a device without it refuses instead of moving to a near
    // rate.
    return snd_pcm_hw_params_set_rate(pcm, params, format.sampleRate, 0);
}

}  // namespace

// Nothing is opened here; the PCM is opened by the probes and by initialize.
AlsaStream::AlsaStream(Direction direction, PcmRoute route, PlatformClock& clock)
    : m_direction(direction), m_route(std::move(route)), m_clock(clock)
{
}

AlsaStream::~AlsaStream()
{
    // drop stops the PCM at once, discarding any queued frames, before the handle member is
    // destroyed.
    if (m_pcm) snd_pcm_drop(m_pcm.get());
}

Status AlsaStream::failed(int error, ErrorContext context) noexcept
{
    // m_gone is sticky: no method here clears it, so after one device-loss error every gated call
    // returns DeviceInvalidated.
    if (isDeviceGone(error)) m_gone = true;
    return statusFromAlsaError(error, context);
}

Status AlsaStream::ready() const noexcept
{
    // A lost device takes precedence over an uninitialized stream.
    if (m_gone) return Status::DeviceInvalidated;
    return m_initialized ? Status::Ok : Status::NotInitialized;
}

int AlsaStream::openProbe(ShareMode mode, PcmHandle& out) const
{
    // An endpoint with no exclusive name, such as "default", cannot open exclusively and gets
    // -EINVAL.
    if (mode == ShareMode::Exclusive) {
        if (m_route.exclusiveName.empty()) return -EINVAL;
        return openPcm(m_route.exclusiveName, m_direction, out);
    }
    // With no shared names the result is -ENOENT, which maps to NotFound. When every name fails,
    // the first name's error is returned, since the later names are fallbacks.
    int first = -ENOENT;
    for (size_t i = 0; i < m_route.sharedNames.size(); ++i) {
        const int err = openPcm(m_route.sharedNames[i], m_direction, out);
        if (err >= 0) return err;
        if (i == 0) first = err;
    }
    return first;
}

Status AlsaStream::mixFormat(StreamFormat& out)
{
    if (m_gone) return Status::DeviceInvalidated;
    // After the first success the cached format is returned without reopening the PCM.
    if (m_mixFormat) {
        out = *m_mixFormat;
        return Status::Ok;
    }
    PcmHandle pcm;
    if (int err = openProbe(ShareMode::Shared, pcm); err < 0) return failed(err);
    // m_kind is learned only here. configure and devicePeriods read it, and both the shared
    // initialize path and devicePeriods call mixFormat first.
    m_kind = pcmKindOf(pcm.get());
    HwParams hw;
    if (int err = snd_pcm_hw_params_any(pcm.get(), hw.params); err < 0) return failed(err);
    // The result is ignored; the format tests below run against whatever space remains.
    snd_pcm_hw_params_set_access(pcm.get(), hw.params, SND_PCM_ACCESS_RW_INTERLEAVED);

    StreamFormat f;
    // The preference is float, then 32-bit, then 16-bit; a PCM that accepts none of these fails.
    if (snd_pcm_hw_params_test_format(pcm.get(), hw.params, SND_PCM_FORMAT_FLOAT_LE) == 0)
        f.sampleFormat = SampleFormat::Float32;
    else if (snd_pcm_hw_params_test_format(pcm.get(), hw.params, SND_PCM_FORMAT_S32_LE) == 0)
        f.sampleFormat = SampleFormat::Int32;
    else if (snd_pcm_hw_params_test_format(pcm.get(), hw.params, SND_PCM_FORMAT_S16_LE) == 0)
        f.sampleFormat = SampleFormat::Int16;
    else
        return Status::Fail;

    unsigned rate = kPreferredRate;
    if (snd_pcm_hw_params_test_rate(pcm.get(), hw.params, rate, 0) != 0) {
        int dir = 0;
        // For example, a PCM fixed at 44100 Hz moves the rate to 44100.
        if (snd_pcm_hw_params_set_rate_near(pcm.get(), hw.params, &rate, &dir) < 0) return Status::Fail;
    }
    f.sampleRate = rate;

    unsigned channels = 2;
    unsigned low = 0, high = 0;
    // On a card route the count is the hw device's maximum clamped to 1..32, so a card with a
    // maximum of 8 gives 8. If the hw device cannot be opened or read, the count stays 2. On any
    // other route, a PCM refusing 2 channels gets its minimum, so a mono-only PCM gives 1.
    if (m_route.isCard) {
        // The converter in front of the card accepts any count; the card's own
        // maximum is what the interface offers.
        PcmHandle card;
        HwParams cardHw;
        if (openPcm(m_route.exclusiveName, m_direction, card) >= 0
            && snd_pcm_hw_params_any(card.get(), cardHw.params) >= 0
            && snd_pcm_hw_params_get_channels_max(cardHw.params, &high) >= 0)
            channels = std::clamp(high, 1u, kMaxMixChannels);
    } else if (snd_pcm_hw_params_test_channels(pcm.get(), hw.params, 2) != 0
               && snd_pcm_hw_params_get_channels_min(hw.params, &low) >= 0) {
        channels = std::clamp(low, 1u, kMaxMixChannels);
    }
    f.channels = static_cast<uint16_t>(channels);
    // The format is cached only on success, so a failed probe is tried again next call.
    m_mixFormat = f;
    out = f;
    return Status::Ok;
}

Status AlsaStream::devicePeriods(Hns& defaultPeriod, Hns& minimumPeriod)
{
    defaultPeriod = 0;
    minimumPeriod = 0;
    if (m_gone) return Status::DeviceInvalidated;
    StreamFormat mix;
    // This call supplies both the rate and m_kind used below.
    if (Status s = mixFormat(mix); !succeeded(s)) return s;
    // The minimum is the card's own when it can be read: exclusive periods are
    // checked against it.
    PcmHandle pcm;
    const bool server = alsa::isSoundServer(m_kind);
    // -EINVAL is only a marker to fall through to the shared open, for sound servers and routes
    // without a hw: name.
    int err = server || m_route.exclusiveName.empty() ? -EINVAL : openProbe(ShareMode::Exclusive, pcm);
    if (err < 0 && (err = openProbe(ShareMode::Shared, pcm)) < 0) return failed(err);
    HwParams hw;
    if ((err = snd_pcm_hw_params_any(pcm.get(), hw.params)) < 0) return failed(err);
    unsigned rate = mix.sampleRate;
    int dir = 0;
    // The minimum period time depends on the rate, so the space is narrowed to the mix rate first;
    // a refusal is ignored.
    snd_pcm_hw_params_set_rate_near(pcm.get(), hw.params, &rate, &dir);
    unsigned us = 0;
    dir = 0;
    const bool stated = snd_pcm_hw_params_get_period_time_min(hw.params, &us, &dir) >= 0;
    if (!stated && !server) return Status::Fail;
    // A stated minimum of 0 µs becomes 1, so that 0 passed here means only that no minimum was
    // stated, which only a sound server is allowed.
    const SharedPeriods periods = sharedPeriodsFor(m_kind, stated ? std::max<Hns>(1, hnsFromMicroseconds(us)) : 0);
    defaultPeriod = periods.defaultPeriod;
    minimumPeriod = periods.minimumPeriod;
    return Status::Ok;
}

Status AlsaStream::probeExclusive(const StreamFormat& format, PcmHandle* keep)
{
    // restrict's refusals become UnsupportedFormat without going through failed(), so only open or
    // query errors can mark the device gone.
    if (m_route.exclusiveName.empty()) return Status::UnsupportedFormat;
    PcmHandle pcm;
    if (int err = openProbe(ShareMode::Exclusive, pcm); err < 0) return failed(err);
    HwParams hw;
    if (int err = snd_pcm_hw_params_any(pcm.get(), hw.params); err < 0) return failed(err);
    if (restrict(pcm.get(), hw.params, format, false) < 0) return Status::UnsupportedFormat;
    // Only the open handle is kept for initialize; configure restricts again from the full space.
    if (keep != nullptr) *keep = std::move(pcm);
    return Status::Ok;
}

Status AlsaStream::isFormatSupported(ShareMode mode, const StreamFormat& format)
{
    if (m_gone) return Status::DeviceInvalidated;
    if (mode == ShareMode::Exclusive) return probeExclusive(format, nullptr);
    StreamFormat mix;
    if (Status s = mixFormat(mix); !succeeded(s)) return s;
    // Shared use offers exactly the mix format and nothing else, compared field by field with
    // StreamFormat's ==.
    return format == mix ? Status::Ok : Status::UnsupportedFormat;
}

Status AlsaStream::initialize(ShareMode mode, const StreamFormat& format, Hns bufferDuration, Hns periodicity)
{
    if (m_gone) return Status::DeviceInvalidated;
    if (m_initialized) return Status::AlreadyInitialized;
    if (format.sampleRate == 0 || format.channels == 0) return Status::UnsupportedFormat;
    PcmHandle pcm;
    if (mode == ShareMode::Shared) {
        // Shared streams take no periodicity; exclusive ones take 0 or one equal to the buffer
        // duration, since their buffer is one period.
        if (periodicity != 0) return Status::Fail;
        if (Status s = isFormatSupported(ShareMode::Shared, format); !succeeded(s)) return s;
        if (int err = openProbe(ShareMode::Shared, pcm); err < 0) return failed(err);
    } else {
        if (periodicity != 0 && periodicity != bufferDuration) return Status::Fail;
        if (bufferDuration <= 0) return Status::InvalidPeriod;
        if (Status s = probeExclusive(format, &pcm); !succeeded(s)) return s;
    }
    // The handle moves into m_pcm only after configure succeeds. On any earlier return m_pcm stays
    // empty and m_initialized false, so initialize may be called again.
    if (Status s = configure(pcm.get(), mode, format, bufferDuration); !succeeded(s)) return s;

    m_pcm = std::move(pcm);
    m_mode = mode;
    m_format = format;
    // Shared streams report the whole ALSA buffer, exclusive streams one period; for example, an
    // exclusive period of 480 frames reports 480.
    m_reportedBufferFrames = mode == ShareMode::Shared ? m_hwBufferFrames : m_periodFrames;
    // Render needs room for the largest buffer renderFree can grant, the reported size. Capture
    // needs one period, the most a single readi takes.
    const uint32_t bufferFrames = m_direction == Direction::Render ? m_reportedBufferFrames : m_periodFrames;
    m_bytes.assign(static_cast<size_t>(bufferFrames) * format.bytesPerFrame(), std::byte{0});
    m_silence.clear();
    if (m_direction == Direction::Render && mode == ShareMode::Shared && alsa::isSoundServer(m_kind)) {
        m_silence.assign(static_cast<size_t>(m_periodFrames) * format.bytesPerFrame(), std::byte{0});
        // The length is given in samples, so frames are multiplied by channels.
        snd_pcm_format_set_silence(alsaFormatFor(format.sampleFormat), m_silence.data(),
                                   m_periodFrames * static_cast<unsigned>(format.channels));
    }
    // Descriptors are gathered again by attachEvent on the new PCM.
    m_fds.clear();
    m_initialized = true;
    return Status::Ok;
}

Status AlsaStream::configure(snd_pcm_t* pcm, ShareMode mode, const StreamFormat& format, Hns bufferDuration)
{
    HwParams hw;
    if (int err = snd_pcm_hw_params_any(pcm, hw.params); err < 0) return failed(err);
    // Failures here are tagged Format, so an EINVAL becomes UnsupportedFormat.
    if (int err = restrict(pcm, hw.params, format, mode == ShareMode::Shared); err < 0)
        return failed(err, ErrorContext::Format);

    const uint32_t frames = framesFromHns(bufferDuration, format.sampleRate);
    int dir = 0;
    // In exclusive mode the duration is one period of two, refused below the card's minimum period
    // time. For example, 10 ms at 48000 Hz asks for a 480-frame period and so a buffer near 960
    // frames.
    if (mode == ShareMode::Exclusive) {
        unsigned minUs = 0;
        if (snd_pcm_hw_params_get_period_time_min(hw.params, &minUs, &dir) >= 0
            && bufferDuration < hnsFromMicroseconds(minUs))
            return Status::InvalidPeriod;
        snd_pcm_uframes_t period = frames;
        dir = 0;
        if (int err = snd_pcm_hw_params_set_period_size_near(pcm, hw.params, &period, &dir); err < 0)
            return failed(err);
        unsigned periods = 2;
        dir = 0;
        if (int err = snd_pcm_hw_params_set_periods_near(pcm, hw.params, &periods, &dir); err < 0)
            return failed(err);
    } else if (alsa::isSoundServer(m_kind)) {
        // The period first: a plug-in asked for a buffer alone picks its own
        // (smallest) period inside it.
        snd_pcm_uframes_t period = std::max<uint32_t>(frames, 1);
        if (int err = snd_pcm_hw_params_set_period_size_near(pcm, hw.params, &period, &dir); err < 0)
            return failed(err);
        // kServerPeriodsPerBuffer times the granted period, not the asked one, keeps the buffer a
        // whole number of periods.
        snd_pcm_uframes_t buffer = period * kServerPeriodsPerBuffer;
        if (int err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw.params, &buffer); err < 0) return failed(err);
    } else {
        // The duration is the whole buffer, at least 2 frames, split near two periods; for
        // example, 960 frames gives periods near 480.
        snd_pcm_uframes_t buffer = std::max<uint32_t>(frames, 2);
        if (int err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw.params, &buffer); err < 0) return failed(err);
        unsigned periods = 2;
        dir = 0;
        if (int err = snd_pcm_hw_params_set_periods_near(pcm, hw.params, &periods, &dir); err < 0)
            return failed(err);
    }
    // This installs the configuration and leaves the PCM prepared.
    if (int err = snd_pcm_hw_params(pcm, hw.params); err < 0) return failed(err);

    // The near calls may have moved the sizes, so the granted values are read back.
    snd_pcm_uframes_t period = 0, buffer = 0;
    dir = 0;
    snd_pcm_hw_params_get_period_size(hw.params, &period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw.params, &buffer);
    if (period == 0 || buffer < period) return Status::Fail;
    // A server's plug-in that cuts the period far below the asked one runs a
    // stream the server cannot feed.
    if (mode == ShareMode::Shared && alsa::isSoundServer(m_kind) && period * 2 < frames) return Status::InvalidPeriod;

    SwParams sw;
    if (int err = snd_pcm_sw_params_current(pcm, sw.params); err < 0) return failed(err);
    snd_pcm_uframes_t boundary = 0;
    snd_pcm_sw_params_get_boundary(sw.params, &boundary);
    // A poll wakes only when a whole period can be read or written.
    snd_pcm_sw_params_set_avail_min(pcm, sw.params, period);
    // Streams start only when told: an exclusive render buffer is filled
    // before its start.
    snd_pcm_sw_params_set_start_threshold(pcm, sw.params, boundary);
    if (m_direction == Direction::Render) {
        // Playback keeps running through an underrun instead of stopping, and ALSA fills the
        // played area with silence so stale frames are not replayed; renderFree detects the
        // overrun position.
        snd_pcm_sw_params_set_stop_threshold(pcm, sw.params, boundary);
        snd_pcm_sw_params_set_silence_threshold(pcm, sw.params, 0);
        snd_pcm_sw_params_set_silence_size(pcm, sw.params, boundary);
    } else {
        // Capture stops when the buffer fills, and the resulting -EPIPE is handled in recover as a
        // discontinuity.
        snd_pcm_sw_params_set_stop_threshold(pcm, sw.params, buffer);
    }
    snd_pcm_sw_params_set_tstamp_mode(pcm, sw.params, SND_PCM_TSTAMP_ENABLE);
    // Packet times are compared with the host clock, which is CLOCK_MONOTONIC.
    snd_pcm_sw_params_set_tstamp_type(pcm, sw.params, SND_PCM_TSTAMP_TYPE_MONOTONIC);
    if (int err = snd_pcm_sw_params(pcm, sw.params); err < 0) return failed(err);

    // These are stored only once the whole configuration is accepted.
    m_periodFrames = static_cast<uint32_t>(period);
    m_hwBufferFrames = static_cast<uint32_t>(buffer);
    return Status::Ok;
}

Status AlsaStream::bufferFrames(uint32_t& frames)
{
    frames = 0;
    if (Status s = ready(); !succeeded(s)) return s;
    frames = m_reportedBufferFrames;
    return Status::Ok;
}

Status AlsaStream::streamLatency(Hns& latency)
{
    latency = 0;
    if (Status s = ready(); !succeeded(s)) return s;
    // This is the full ALSA buffer even for exclusive streams; for example, 960 frames at 48000 Hz
    // gives 200000.
    latency = hnsFromFrames(m_hwBufferFrames, m_format.sampleRate);
    return Status::Ok;
}

Status AlsaStream::acquireService()
{
    // There is nothing to acquire; only the stream's state is reported.
    return ready();
}

Status AlsaStream::createEvent()
{
    if (m_gone) return Status::DeviceInvalidated;
    // createEvent may be called before initialize; after it, a PCM without poll descriptors is
    // refused.
    if (m_initialized && snd_pcm_poll_descriptors_count(m_pcm.get()) <= 0) return Status::OutOfMemory;
    m_eventCreated = true;
    return Status::Ok;
}

Status AlsaStream::attachEvent()
{
    if (Status s = ready(); !succeeded(s)) return s;
    // Only exclusive streams are waited on through poll, and only after createEvent.
    if (m_mode != ShareMode::Exclusive || !m_eventCreated) return Status::Fail;
    const int count = snd_pcm_poll_descriptors_count(m_pcm.get());
    if (count <= 0) return Status::Fail;
    m_fds.assign(static_cast<size_t>(count), pollfd{});
    const int got = snd_pcm_poll_descriptors(m_pcm.get(), m_fds.data(), static_cast<unsigned>(count));
    if (got <= 0) {
        m_fds.clear();
        return failed(got < 0 ? got : -EINVAL);
    }
    // ALSA may fill fewer descriptors than it counted, so only the filled ones are kept.
    m_fds.resize(static_cast<size_t>(got));
    m_eventAttached = true;
    return Status::Ok;
}

bool AlsaStream::readyAfterPoll(pollfd* fds, unsigned count) const noexcept
{
    if (!m_pcm) return false;
    unsigned short revents = 0;
    // The raw revents are translated through ALSA, which reports readiness for the PCM rather than
    // for the descriptors; a failure counts as ready.
    if (snd_pcm_poll_descriptors_revents(m_pcm.get(), fds, count, &revents) < 0) return true;
    // An error is reported as ready: the next call on the stream says what it is.
    return (revents & (POLLIN | POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

Status AlsaStream::start()
{
    if (Status s = ready(); !succeeded(s)) return s;
    if (m_running) return Status::NotStopped;
    snd_pcm_t* pcm = m_pcm.get();
    const snd_pcm_state_t state = snd_pcm_state(pcm);
    if (state == SND_PCM_STATE_DISCONNECTED) return failed(-ENODEV);
    // After stop, drop has left the PCM unprepared, so it is prepared again. A disconnected PCM
    // marks the stream gone.
    if (state != SND_PCM_STATE_PREPARED && state != SND_PCM_STATE_RUNNING) {
        if (int err = snd_pcm_prepare(pcm); err < 0) return failed(err);
    }
    // A PCM already running, for example restarted by recover, is not started again.
    if (snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING) {
        if (int err = snd_pcm_start(pcm); err < 0) return failed(err);
    }
    m_running = true;
    return Status::Ok;
}

Status AlsaStream::stop()
{
    if (Status s = ready(); !succeeded(s)) return s;
    // Queued frames are discarded, not played. The counters are kept, and start prepares again.
    if (int err = snd_pcm_drop(m_pcm.get()); err < 0) return failed(err);
    m_running = false;
    return Status::Ok;
}

Status AlsaStream::reset()
{
    if (Status s = ready(); !succeeded(s)) return s;
    if (m_running) return Status::NotStopped;
    // m_underruns is kept; everything tied to the held packet, the backlog window and the frame
    // counters starts over.
    snd_pcm_drop(m_pcm.get());
    if (int err = snd_pcm_prepare(m_pcm.get()); err < 0) return failed(err);
    m_held = false;
    m_heldFrames = 0;
    m_heldDiscontinuity = false;
    m_pendingDiscontinuity = false;
    m_outFrames = 0;
    m_renderTaken = false;
    m_framesRead = 0;
    m_backlogWindowStart = 0;
    m_fewestWaiting = UINT64_MAX;
    m_framesWritten = 0;
    return Status::Ok;
}

int AlsaStream::recover(int error) noexcept
{
    // Only an xrun (-EPIPE) or a suspend (-ESTRPIPE) is recovered; any other error is returned
    // unchanged. Capture marks the next packet as discontinuous, and render counts an underrun.
    if (error != -EPIPE && error != -ESTRPIPE) return error;
    if (m_direction == Direction::Capture) m_pendingDiscontinuity = true;
    else ++m_underruns;
    int err = snd_pcm_recover(m_pcm.get(), error, 1);
    if (err < 0) return err;
    // Recovery leaves the PCM prepared, so a stream meant to be running is restarted.
    if (m_running && snd_pcm_state(m_pcm.get()) != SND_PCM_STATE_RUNNING) {
        // A server's output restarted empty runs dry again at once (the pulse
        // plug-in then makes a new stream each time): one period of silence first.
        if (m_direction == Direction::Render && !m_silence.empty()) {
            const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm.get(), m_silence.data(), m_periodFrames);
            // Silence written here counts toward m_framesWritten so position() stays consistent.
            if (n > 0) m_framesWritten += static_cast<uint64_t>(n);
        }
        if ((err = snd_pcm_start(m_pcm.get())) < 0) return err;
    }
    return 0;
}

Status AlsaStream::nextPacketSize(uint32_t& frames)
{
    frames = 0;
    if (Status s = ready(); !succeeded(s)) return s;
    if (m_direction != Direction::Capture) return Status::Fail;
    // A packet that is not yet released is reported again at the same size.
    if (m_held) {
        frames = m_heldFrames;
        return Status::Ok;
    }
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm.get());
    if (avail < 0) {
        const int err = recover(static_cast<int>(avail));
        return err < 0 ? failed(err) : Status::Ok;
    }
    // Only whole periods are reported. For example, with a 480-frame period, 700 available gives
    // 480 and 300 gives 0.
    frames = static_cast<uint64_t>(avail) >= m_periodFrames ? m_periodFrames : 0;
    return Status::Ok;
}

Status AlsaStream::getCaptureBuffer(CapturePacket& packet)
{
    packet = {};
    if (Status s = ready(); !succeeded(s)) return s;
    if (m_direction != Direction::Capture) return Status::Fail;
    // The previous packet must be released first.
    if (m_outFrames > 0) return Status::OutOfOrder;
    if (!m_held) {
        snd_pcm_t* pcm = m_pcm.get();
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail < 0) {
            const int err = recover(static_cast<int>(avail));
            return err < 0 ? failed(err) : Status::Ok;  // nothing waiting after an overrun
        }
        if (static_cast<uint64_t>(avail) < m_periodFrames) return Status::Ok;
        // The backlog is checked before this read, while no packet is held, so m_bytes is free to
        // take dropped frames.
        if (alsa::isSoundServer(m_kind)) dropStandingBacklog(static_cast<uint64_t>(avail));
        // The oldest waiting frame, the packet's first, was captured `queued`
        // frames before the timestamp.
        snd_pcm_uframes_t queued = 0;
        snd_htimestamp_t ts{};
        uint64_t timeHns = 0;
        // For example, a timestamp of 10 s with 480 frames queued at 48000 Hz gives 100000000 −
        // 100000 = 99900000. A zero timestamp leaves the time at 0.
        if (snd_pcm_htimestamp(pcm, &queued, &ts) == 0 && (ts.tv_sec != 0 || ts.tv_nsec != 0)) {
            const uint64_t at = hnsFromTimespec(ts);
            const auto back = static_cast<uint64_t>(hnsFromFrames(queued, m_format.sampleRate));
            timeHns = at > back ? at - back : 0;
        }
        const snd_pcm_sframes_t got = snd_pcm_readi(pcm, m_bytes.data(), m_periodFrames);
        // A non-blocking read with nothing ready returns Ok with an empty packet.
        if (got == -EAGAIN) return Status::Ok;
        if (got < 0) {
            const int err = recover(static_cast<int>(got));
            return err < 0 ? failed(err) : Status::Ok;
        }
        if (got == 0) return Status::Ok;
        m_held = true;
        m_heldFrames = static_cast<uint32_t>(got);
        m_heldTimeHns = timeHns;
        // The discontinuity recorded by recover is attached to this packet only once.
        m_heldDiscontinuity = std::exchange(m_pendingDiscontinuity, false);
    }
    packet.data = m_bytes.data();
    packet.frames = m_heldFrames;
    packet.discontinuity = m_heldDiscontinuity;
    packet.timeHns = m_heldTimeHns;
    m_outFrames = m_heldFrames;
    return Status::Ok;
}

// The engine takes one period per packet at the pace the output drains, so
// frames a server delivered in a burst (its start, a stall) would stay queued
// as latency for the rest of the stream. A server delivers in bursts anyway,
// so only a standing queue is dropped: when the fewest frames seen waiting over
// a second stayed above two periods, all but one period of them are read and
// dropped, at most once a second.
void AlsaStream::dropStandingBacklog(uint64_t avail) noexcept
{
    constexpr int kMostDropped = 64;
    m_fewestWaiting = std::min(m_fewestWaiting, avail);
    // The window is sampleRate frames of consumed stream, about one second. It advances only
    // through releases and drops, so no drop happens before a second of frames has been taken.
    if (m_framesRead - m_backlogWindowStart < m_format.sampleRate) return;
    // For example, with a 480-frame period and 1500 as the fewest frames waiting, 1500 > 960 gives
    // an excess of 1020. Two reads drop 960 frames, and the remaining 60 is less than a period.
    uint64_t excess = m_fewestWaiting > 2u * m_periodFrames ? m_fewestWaiting - m_periodFrames : 0;
    m_backlogWindowStart = m_framesRead;
    m_fewestWaiting = UINT64_MAX;
    // At most 64 period reads per window, stopping at the first empty or failed read.
    for (int n = 0; n < kMostDropped && excess >= m_periodFrames; ++n) {
        const snd_pcm_sframes_t got = snd_pcm_readi(m_pcm.get(), m_bytes.data(), m_periodFrames);
        if (got <= 0) return;
        excess -= std::min<uint64_t>(excess, static_cast<uint64_t>(got));
        m_framesRead += static_cast<uint64_t>(got);
    }
}

Status AlsaStream::releaseCaptureBuffer(uint32_t frames)
{
    if (m_gone) return Status::DeviceInvalidated;
    if (m_outFrames == 0) return Status::OutOfOrder;
    // A release is either the whole packet or 0. A release of 0 keeps the packet held, so the next
    // getCaptureBuffer returns the same data, time and flag.
    if (frames != 0 && frames != m_outFrames) return Status::Fail;
    if (frames > 0) {
        m_framesRead += frames;
        m_held = false;
        m_heldFrames = 0;
        m_heldDiscontinuity = false;
    }
    m_outFrames = 0;
    return Status::Ok;
}

int AlsaStream::renderFree(uint32_t& free) noexcept
{
    free = 0;
    snd_pcm_t* pcm = m_pcm.get();
    // After a recovered xrun the available count is read again. A negative errno is returned for
    // the caller to pass to failed().
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail < 0) {
        if (const int err = recover(static_cast<int>(avail)); err < 0) return err;
        if ((avail = snd_pcm_avail_update(pcm)) < 0) return static_cast<int>(avail);
    }
    // Free running past an underrun: the device played silence beyond what was
    // written. Skip the write position up to the play position, so the next
    // frames are heard next rather than never.
    if (m_running && static_cast<uint64_t>(avail) > m_hwBufferFrames) {
        ++m_underruns;
        const snd_pcm_sframes_t skipped = snd_pcm_forward(pcm, static_cast<snd_pcm_uframes_t>(avail) - m_hwBufferFrames);
        if (skipped > 0) m_framesWritten += static_cast<uint64_t>(skipped);
        avail = std::min<snd_pcm_sframes_t>(avail, m_hwBufferFrames);
    }
    // A shared stream hands out the whole ALSA buffer; an exclusive one a
    // period at a time, as its reported buffer is one period.
    const uint64_t room = std::min<uint64_t>(static_cast<uint64_t>(avail), m_hwBufferFrames);
    // For example, an exclusive stream with a 960-frame buffer, a 480-frame reported buffer and
    // 960 free gives 480.
    free = static_cast<uint32_t>(std::min<uint64_t>(room, m_reportedBufferFrames));
    return 0;
}

Status AlsaStream::currentPadding(uint32_t& queuedFrames)
{
    queuedFrames = 0;
    if (Status s = ready(); !succeeded(s)) return s;
    if (m_direction != Direction::Render) return Status::Fail;
    uint32_t free = 0;
    if (int err = renderFree(free); err < 0) return failed(err);
    // For example, a shared 960-frame buffer with 300 free gives 660 queued.
    queuedFrames = m_reportedBufferFrames - std::min(free, m_reportedBufferFrames);
    return Status::Ok;
}

Status AlsaStream::getRenderBuffer(uint32_t frames, std::byte*& data)
{
    data = nullptr;
    if (Status s = ready(); !succeeded(s)) return s;
    if (m_direction != Direction::Render) return Status::Fail;
    if (m_renderTaken) return Status::OutOfOrder;
    uint32_t free = 0;
    if (int err = renderFree(free); err < 0) return failed(err);
    // A request of 0 frames is allowed. The data always starts at m_bytes and reaches ALSA only at
    // release.
    if (frames > free) return Status::BufferTooLarge;
    m_renderTaken = true;
    m_outFrames = frames;
    data = m_bytes.data();
    return Status::Ok;
}

Status AlsaStream::releaseRenderBuffer(uint32_t frames, bool silent)
{
    if (m_gone) return Status::DeviceInvalidated;
    if (!m_renderTaken) return Status::OutOfOrder;
    // Fewer frames than were taken may be released; the rest are discarded.
    if (frames > m_outFrames) return Status::Fail;
    m_renderTaken = false;
    m_outFrames = 0;
    if (frames == 0) return Status::Ok;
    // The released frames are overwritten in place with the format's silence before writing.
    if (silent)
        snd_pcm_format_set_silence(alsaFormatFor(m_format.sampleFormat), m_bytes.data(),
                                   frames * static_cast<unsigned>(m_format.channels));
    const std::byte* p = m_bytes.data();
    uint32_t left = frames;
    bool retried = false;
    // Partial writes are continued from where they stopped. A -EAGAIN becomes -EIO, which maps to
    // Fail.
    while (left > 0) {
        const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm.get(), p, left);
        if (n < 0) {
            // One recovery per release: a second failure is the device's.
            if (retried || (n != -EPIPE && n != -ESTRPIPE)) return failed(n == -EAGAIN ? -EIO : static_cast<int>(n));
            if (const int err = recover(static_cast<int>(n)); err < 0) return failed(err);
            retried = true;
            continue;
        }
        // A write that accepts nothing fails instead of looping forever.
        if (n == 0) return Status::Fail;
        left -= static_cast<uint32_t>(n);
        p += static_cast<size_t>(n) * m_format.bytesPerFrame();
        m_framesWritten += static_cast<uint64_t>(n);
    }
    return Status::Ok;
}

Status AlsaStream::positionFrequency(uint64_t& frequency)
{
    frequency = 0;
    if (Status s = ready(); !succeeded(s)) return s;
    // Positions are counted in frames, so the frequency is the sample rate.
    frequency = m_format.sampleRate;
    return Status::Ok;
}

Status AlsaStream::position(StreamPosition& out)
{
    out = {};
    if (Status s = ready(); !succeeded(s)) return s;
    snd_pcm_status_t* status = nullptr;
    // The status block lives on this call's stack and is released at return.
    snd_pcm_status_alloca(&status);
    if (int err = snd_pcm_status(m_pcm.get(), status); err < 0) return failed(err);
    const snd_pcm_sframes_t delay = snd_pcm_status_get_delay(status);
    if (m_direction == Direction::Render) {
        // Frames still in the delay have not been played. For example, 9600 written with a delay
        // of 960 gives 8640, floored at 0.
        const uint64_t pending = delay > 0 ? static_cast<uint64_t>(delay) : 0;
        out.position = m_framesWritten > pending ? m_framesWritten - pending : 0;
    } else {
        // For capture, the delay holds frames captured but not yet read, so it is added to the
        // frames already taken.
        out.position = m_framesRead + (delay > 0 ? static_cast<uint64_t>(delay) : 0);
    }
    snd_htimestamp_t ts{};
    snd_pcm_status_get_htstamp(status, &ts);
    // When the PCM gives no timestamp, the host clock's current time is used instead.
    out.timeHns = (ts.tv_sec != 0 || ts.tv_nsec != 0) ? hnsFromTimespec(ts) : m_clock.nowHns();
    return Status::Ok;
}

}  // namespace quillo::dsp::platform::alsa

#pragma once
// One direction of one ALSA endpoint, behind the host's stream interface.
//
// Until initialize nothing stays open: the format, period and support queries
// open a PCM, read it and close it again, so a shared probe never holds the
// card against the exclusive diagnosis that follows. initialize opens the PCM
// for I/O in read/write interleaved mode, non-blocking:
//  - Shared: the endpoint's shared PCM (the system default, or the card behind
//    ALSA's mixer and converter); the buffer is the asked duration, in two
//    periods; a capture packet is one period. On a sound server's plug-in the
//    asked duration is the period, the buffer three of them, a period that
//    comes out under half the asked one is refused (the plug-in's floor is not
//    what the server keeps).
//  - Exclusive: the card's hw: PCM; the period is the asked duration (ALSA's
//    nearest: it aligns silently), two periods of buffer, one period handed out.
// Render never stops on an underrun (stop threshold = boundary, played areas
// are zeroed), like a shared render stream that plays silence until data
// comes. A capture overrun is recovered at once and flagged as a
// discontinuity on the next packet. A device that goes away (ENODEV, EBADFD)
// makes this and every later call DeviceInvalidated.
//
// Threads: one call at a time (the driver's opening thread, then its audio
// thread). The packet, position and wait paths allocate nothing: buffers and
// poll descriptors are sized at initialize and attachEvent.
#include <alsa/asoundlib.h>
#include <poll.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/alsa/alsa_mapping.h"
#include "platform/alsa/shared_periods.h"
#include "platform/audio_host.h"

namespace quillo::dsp::platform::alsa {

struct PcmClose {
    void operator()(snd_pcm_t* pcm) const noexcept { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmClose>;

// What the host knows of an endpoint when it activates a stream on it.
struct PcmRoute {
    std::vector<std::string> sharedNames;  // tried in order
    std::string exclusiveName;             // empty: no exclusive use
    bool isCard = false;                   // channel count read from the card itself
};

class AlsaStream final : public IStream {
public:
    AlsaStream(Direction direction, PcmRoute route, PlatformClock& clock);
    ~AlsaStream() override;
    AlsaStream(const AlsaStream&) = delete;
    AlsaStream& operator=(const AlsaStream&) = delete;

    Direction direction() const noexcept override { return m_direction; }
    Status mixFormat(StreamFormat& out) override;
    Status devicePeriods(Hns& defaultPeriod, Hns& minimumPeriod) override;
    bool isSoundServer() const noexcept override { return alsa::isSoundServer(m_kind); }
    uint64_t underruns() const noexcept override { return m_underruns; }
    Status isFormatSupported(ShareMode mode, const StreamFormat& format) override;
    Status initialize(ShareMode mode, const StreamFormat& format, Hns bufferDuration, Hns periodicity) override;
    Status bufferFrames(uint32_t& frames) override;
    Status streamLatency(Hns& latency) override;
    Status acquireService() override;
    Status createEvent() override;
    Status attachEvent() override;
    Status start() override;
    Status stop() override;
    Status reset() override;
    Status nextPacketSize(uint32_t& frames) override;
    Status getCaptureBuffer(CapturePacket& packet) override;
    Status releaseCaptureBuffer(uint32_t frames) override;
    Status currentPadding(uint32_t& queuedFrames) override;
    Status getRenderBuffer(uint32_t frames, std::byte*& data) override;
    Status releaseRenderBuffer(uint32_t frames, bool silent) override;
    Status positionFrequency(uint64_t& frequency) override;
    Status position(StreamPosition& out) override;

    // For the host's wait: the descriptors attachEvent took (copied into the
    // caller's poll array), and whether the poll results in `fds` mean the
    // stream is ready or has an error to report on its next call.
    std::span<const pollfd> pollDescriptors() const noexcept { return m_fds; }
    bool readyAfterPoll(pollfd* fds, unsigned count) const noexcept;

    // The period and the ALSA buffer in frames once initialised (tests, logs).
    uint32_t periodFrames() const noexcept { return m_periodFrames; }
    uint32_t hardwareBufferFrames() const noexcept { return m_hwBufferFrames; }

private:
    int openProbe(ShareMode mode, PcmHandle& out) const;
    Status probeExclusive(const StreamFormat& format, PcmHandle* keep);
    Status configure(snd_pcm_t* pcm, ShareMode mode, const StreamFormat& format, Hns bufferDuration);
    Status failed(int error, ErrorContext context = ErrorContext::General) noexcept;
    Status ready() const noexcept;  // gone → DeviceInvalidated, uninitialised → NotInitialized
    int recover(int error) noexcept;
    int renderFree(uint32_t& free) noexcept;
    void dropStandingBacklog(uint64_t avail) noexcept;

    const Direction m_direction;
    const PcmRoute m_route;
    PlatformClock& m_clock;

    PcmHandle m_pcm;
    bool m_gone = false;
    bool m_initialized = false;
    bool m_running = false;
    ShareMode m_mode = ShareMode::Shared;
    StreamFormat m_format;
    uint32_t m_periodFrames = 0;
    uint32_t m_hwBufferFrames = 0;
    uint32_t m_reportedBufferFrames = 0;  // shared: the ALSA buffer; exclusive: one period
    std::vector<std::byte> m_bytes;       // the capture packet or the render buffer
    std::vector<std::byte> m_silence;     // a server's render: one period, queued when it restarts
    std::optional<StreamFormat> m_mixFormat;
    PcmKind m_kind = PcmKind::Card;  // of the shared PCM, read with the mix format

    bool m_eventCreated = false;
    bool m_eventAttached = false;
    std::vector<pollfd> m_fds;

    // Capture: a packet read from ALSA stays held until released with its frames.
    bool m_held = false;
    uint32_t m_heldFrames = 0;
    bool m_heldDiscontinuity = false;
    uint64_t m_heldTimeHns = 0;
    bool m_pendingDiscontinuity = false;
    uint64_t m_framesRead = 0;
    uint64_t m_backlogWindowStart = 0;       // m_framesRead when the window began
    uint64_t m_fewestWaiting = UINT64_MAX;   // the fewest frames seen waiting in it

    // Render.
    bool m_renderTaken = false;
    uint32_t m_outFrames = 0;  // frames handed out and not yet released
    uint64_t m_framesWritten = 0;  // including the frames skipped after an underrun
    uint64_t m_underruns = 0;
};

}  // namespace quillo::dsp::platform::alsa

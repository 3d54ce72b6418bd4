/*
 * Wraps an audio host and its streams so that each call made on a thread with a CallWatchScope
 * runs between CallWatch::enter and leave, letting a watcher thread give up a call that hangs. The
 * thread-local t_watch ties a thread to its watch, and watched() reads it, so calls on unwatched
 * or already abandoned threads go straight to the inner object. WatchedHost wraps every stream
 * that activate returns and unwraps them again before waiting, while closeStream and the
 * WatchedStream destructor make the release a watched Close call. StuckCallDetector is the
 * watcher's side: it compares successive readings of a watch's state against a time bound.
 */
#include "watched_host.h"

#include <chrono>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/driver_log.h"

namespace quillo::dsp::platform {

namespace {

// Set and restored only by CallWatchScope; it stays null on threads that are not watched.
thread_local CallWatch* t_watch = nullptr;

// A destroyed stream whose release came back after its thread was given up:
// a destructor cannot unwind the thread, so it stays here until the process
// ends. Releases go through closeStream, which can.
[[noreturn]] void parkAbandonedThread() noexcept
{
    driverLog("AUDIO_WATCHDOG a chamada travada voltou depois de abandonada, dentro de um destrutor: a thread antiga "
              "fica parada");
    // Never returns: the thread sleeps in a loop, so the destructor frame never finishes and
    // nothing after it runs.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

// The call under the calling thread's watch. A thread already given up (it is
// unwinding, or closing what it was left holding) calls straight through: it
// is no longer the driver's.
template <typename Call>
decltype(auto) watched(CallKind kind, Call&& call)
{
    CallWatch* watch = t_watch;
    // An abandoned thread can still close what it holds while it unwinds, without throwing
    // CallAbandoned a second time.
    if (watch == nullptr || watch->abandoned()) return call();
    watch->enter(kind);
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        // leave() fails only when the watcher swapped the state to abandoned while the call ran;
        // throwing keeps the caller from going on with the driver.
        if (!watch->leave()) throw CallAbandoned{};
    } else {
        // decltype(auto) keeps a reference result as a reference instead of turning it into a
        // value.
        decltype(auto) result = call();
        if (!watch->leave()) throw CallAbandoned{};
        return result;
    }
}

class WatchedStream final : public IStream {
public:
    explicit WatchedStream(std::unique_ptr<IStream> inner) : m_inner(std::move(inner)) {}
    ~WatchedStream() override
    {
        // A stream already closed through closeStream holds nothing, so its destruction makes no
        // platform call.
        if (!m_inner) return;
        try {
            close();
        } catch (const CallAbandoned&) {
            // CallAbandoned must not leave a destructor, so the thread is parked instead.
            parkAbandonedThread();
        }
    }

    void close()
    {
        // Destroying the inner stream is the platform release, so it is watched as a Close call;
        // afterwards m_inner is null.
        watched(CallKind::Close, [&] { m_inner.reset(); });
    }

    IStream& inner() noexcept { return *m_inner; }

    // These getters are not watched and go straight to the inner stream.
    Direction direction() const noexcept override { return m_inner->direction(); }
    bool isSoundServer() const noexcept override { return m_inner->isSoundServer(); }
    uint64_t underruns() const noexcept override { return m_inner->underruns(); }

    Status mixFormat(StreamFormat& out) override
    {
        return watched(CallKind::Open, [&] { return m_inner->mixFormat(out); });
    }
    Status devicePeriods(Hns& defaultPeriod, Hns& minimumPeriod) override
    {
        return watched(CallKind::Open, [&] { return m_inner->devicePeriods(defaultPeriod, minimumPeriod); });
    }
    Status isFormatSupported(ShareMode mode, const StreamFormat& format) override
    {
        return watched(CallKind::Open, [&] { return m_inner->isFormatSupported(mode, format); });
    }
    Status initialize(ShareMode mode, const StreamFormat& format, Hns bufferDuration, Hns periodicity) override
    {
        return watched(CallKind::Open, [&] { return m_inner->initialize(mode, format, bufferDuration, periodicity); });
    }
    Status bufferFrames(uint32_t& frames) override
    {
        return watched(CallKind::Open, [&] { return m_inner->bufferFrames(frames); });
    }
    Status streamLatency(Hns& latency) override
    {
        return watched(CallKind::Open, [&] { return m_inner->streamLatency(latency); });
    }
    Status acquireService() override
    {
        return watched(CallKind::Open, [&] { return m_inner->acquireService(); });
    }
    Status createEvent() override
    {
        return watched(CallKind::Open, [&] { return m_inner->createEvent(); });
    }
    Status attachEvent() override
    {
        return watched(CallKind::Open, [&] { return m_inner->attachEvent(); });
    }
    Status start() override
    {
        return watched(CallKind::Open, [&] { return m_inner->start(); });
    }
    Status stop() override
    {
        // Stop and reset count as Close, so the watcher gives them the slow bound.
        return watched(CallKind::Close, [&] { return m_inner->stop(); });
    }
    Status reset() override
    {
        return watched(CallKind::Close, [&] { return m_inner->reset(); });
    }
    Status nextPacketSize(uint32_t& frames) override
    {
        // Packet calls get the short bound, kCallBoundMs.
        return watched(CallKind::Packet, [&] { return m_inner->nextPacketSize(frames); });
    }
    Status getCaptureBuffer(CapturePacket& packet) override
    {
        return watched(CallKind::Packet, [&] { return m_inner->getCaptureBuffer(packet); });
    }
    Status releaseCaptureBuffer(uint32_t frames) override
    {
        return watched(CallKind::Packet, [&] { return m_inner->releaseCaptureBuffer(frames); });
    }
    Status currentPadding(uint32_t& queuedFrames) override
    {
        return watched(CallKind::Packet, [&] { return m_inner->currentPadding(queuedFrames); });
    }
    Status getRenderBuffer(uint32_t frames, std::byte*& data) override
    {
        return watched(CallKind::Packet, [&] { return m_inner->getRenderBuffer(frames, data); });
    }
    Status releaseRenderBuffer(uint32_t frames, bool silent) override
    {
        return watched(CallKind::Packet, [&] { return m_inner->releaseRenderBuffer(frames, silent); });
    }
    Status positionFrequency(uint64_t& frequency) override
    {
        return watched(CallKind::Packet, [&] { return m_inner->positionFrequency(frequency); });
    }
    Status position(StreamPosition& out) override
    {
        return watched(CallKind::Packet, [&] { return m_inner->position(out); });
    }

private:
    std::unique_ptr<IStream> m_inner;
};

class WatchedHost final : public IAudioHost {
public:
    explicit WatchedHost(std::shared_ptr<IAudioHost> inner) : m_inner(std::move(inner)) {}

    // Not watched: the clock, thread setup and the priority calls below go straight to the inner
    // host.
    PlatformClock& clock() noexcept override { return m_inner->clock(); }
    Status initThread() override { return m_inner->initThread(); }
    Status enumerateDevices(DeviceSnapshot& out) override
    {
        return watched(CallKind::Open, [&] { return m_inner->enumerateDevices(out); });
    }
    Status activate(Direction direction, std::string_view endpointId, std::unique_ptr<IStream>& out) override
    {
        // Whatever `out` held is released first, through a watched Close, before the new stream is
        // opened.
        closeStream(out);
        std::unique_ptr<IStream> stream;
        const Status status = watched(CallKind::Open, [&] { return m_inner->activate(direction, endpointId, stream); });
        // Only a stream actually returned is wrapped; the status is passed on unchanged, so a
        // failed status may still come with a stream.
        out = stream ? std::make_unique<WatchedStream>(std::move(stream)) : nullptr;
        return status;
    }
    // Waits are bounded by their timeout; the inner host knows only its own streams.
    WaitResult waitForEvents(std::span<IStream* const> streams, uint32_t timeoutMs) override
    {
        constexpr size_t kMostStreams = 8;
        IStream* inner[kMostStreams];
        // More than eight streams do not fit the fixed array, so the wait is refused with EINVAL.
        if (streams.size() > kMostStreams) return {WaitResult::Kind::Failed, 0, 22};  // EINVAL
        for (size_t i = 0; i < streams.size(); ++i) {
            auto* w = dynamic_cast<WatchedStream*>(streams[i]);
            // Each wrapper is swapped for the stream it holds; streams that are not wrappers pass
            // through as they are.
            inner[i] = w != nullptr ? &w->inner() : streams[i];
        }
        return m_inner->waitForEvents(std::span<IStream* const>(inner, streams.size()), timeoutMs);
    }
    bool enterProAudioPriority() noexcept override { return m_inner->enterProAudioPriority(); }
    void leaveProAudioPriority() noexcept override { m_inner->leaveProAudioPriority(); }
    void interruptWaits() noexcept override { m_inner->interruptWaits(); }

private:
    std::shared_ptr<IAudioHost> m_inner;
};

}  // namespace

uint64_t StuckCallDetector::stuckCall(const CallWatch& watch, uint64_t nowMs, uint64_t boundMs) noexcept
{
    const uint64_t state = watch.state();
    // Outside a call (even state or abandoned) the last reading is forgotten, so the next call
    // starts a fresh timing.
    if (!CallWatch::inside(state)) {
        m_seen = 0;
        return 0;
    }
    // A new odd value is a different call, or the first sight of this one, so its timing starts
    // now. Example: a Packet call read as 5 at 0 ms and 5 at 1200 ms returns 5; a reading of 7 in
    // between would have restarted the timing.
    if (state != m_seen) {
        m_seen = state;
        m_seenAtMs = nowMs;
        return 0;
    }
    // An explicit boundMs wins; otherwise Open and Close calls get 3000 ms and Packet calls 1000
    // ms.
    const uint64_t bound = boundMs != 0 ? boundMs : watch.slowCall() ? kSlowCallBoundMs : kCallBoundMs;
    // The returned state is what CallWatch::abandon needs to give up only this same call.
    return nowMs - m_seenAtMs >= bound ? state : 0;
}

CallWatchScope::CallWatchScope(CallWatch& watch) noexcept : m_previous(t_watch)
{
    // Scopes nest: the previous watch is put back when this one ends.
    t_watch = &watch;
}

CallWatchScope::~CallWatchScope()
{
    t_watch = m_previous;
}

void closeStream(std::unique_ptr<IStream>& stream)
{
    // The stream is moved out first, so the caller's pointer is empty even if the close throws
    // CallAbandoned.
    std::unique_ptr<IStream> closing = std::move(stream);
    // Other streams are released when `closing` goes out of scope; a WatchedStream is closed here,
    // so its destructor has nothing left to do.
    if (auto* w = dynamic_cast<WatchedStream*>(closing.get())) w->close();
}

std::shared_ptr<IAudioHost> watchedHost(std::shared_ptr<IAudioHost> inner)
{
    // An empty host is returned unwrapped.
    if (!inner) return inner;
    return std::make_shared<WatchedHost>(std::move(inner));
}

uint64_t watcherNowMs() noexcept
{
    using namespace std::chrono;
    // The steady clock keeps moving while a virtual clock stands still, so stuck calls are timed
    // in real time.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace quillo::dsp::platform

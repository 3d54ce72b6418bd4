#pragma once
// Platform calls that may never return. A sound server's ALSA plug-in can wait
// for ever inside a stream call once its server dies (PulseAudio with shared
// memory: snd_pcm_avail_update on a lock its own client thread never gives
// back), and inside any call for as long as a live server hangs. No error
// comes out, so nothing on the audio thread can notice.
//
// Each audio thread therefore runs its platform calls under a CallWatch that
// another thread reads. A call that stays inside for too long may be given
// up: the watcher marks the thread abandoned in the same atomic step that
// proves the call is still running, so the abandoned thread can never touch
// the driver again. If the call ever returns, it throws CallAbandoned, which
// unwinds the thread to its top without touching the driver on the way; there
// the thread closes the streams it was left holding and ends.
//
// WatchedHost wraps a host so that every stream and host call made on a
// watched thread goes through the thread's watch. Calls on other threads pass
// straight through. Only atomics are added on the audio thread: no lock, no
// allocation.
#include <atomic>
#include <cstdint>
#include <memory>


#include "platform/audio_host.h"

namespace quillo::dsp::platform {

// What a call does to the server, which decides what may be done about it
// when it does not return:
//  - Packet: reads or writes a running stream; returns at once when healthy.
//  - Open: lists devices or sets a new stream up: a new conversation with the
//    server, which answers it or fails it unless it hangs; then a second one
//    would hang as well, so it is waited for, never replaced.
//  - Close: stops or releases a stream; may wait for ever on a dead server.
enum class CallKind : uint8_t { Packet, Open, Close };

// Thrown on an abandoned thread when its call comes back; caught only at the
// top of the thread. Not a std::exception, so no handler for those takes it.
struct CallAbandoned {};

class CallWatch {
public:
    // Audio thread, around each platform call.
    void enter(CallKind kind) noexcept
    {
        m_kind.store(kind, std::memory_order_relaxed);
        m_state.fetch_add(1, std::memory_order_acq_rel);  // odd: inside
    }
    // False when the thread was given up while inside: it must not go on.
    bool leave() noexcept
    {
        uint64_t inside = m_state.load(std::memory_order_acquire);
        return inside != kAbandoned && m_state.compare_exchange_strong(inside, inside + 1, std::memory_order_acq_rel);
    }

    // Watcher. An odd state seen twice some time apart is one call that has
    // not returned meanwhile.
    uint64_t state() const noexcept { return m_state.load(std::memory_order_acquire); }
    static bool inside(uint64_t state) noexcept { return state != kAbandoned && (state & 1u) != 0; }
    // The kind of the call inside, or of the last one (also once abandoned).
    CallKind kind() const noexcept { return m_kind.load(std::memory_order_relaxed); }
    // Opening, closing and listing may take a while on a healthy device.
    bool slowCall() const noexcept { return kind() != CallKind::Packet; }
    // Gives the thread up if it is still inside the call it was in when
    // `seen` was read; true when it was given up.
    bool abandon(uint64_t seen) noexcept
    {
        return inside(seen) && m_state.compare_exchange_strong(seen, kAbandoned, std::memory_order_acq_rel);
    }
    bool abandoned() const noexcept { return state() == kAbandoned; }

private:
    static constexpr uint64_t kAbandoned = ~uint64_t{0};
    std::atomic<uint64_t> m_state{0};
    std::atomic<CallKind> m_kind{CallKind::Packet};
};

// Tells whether the watched thread has been inside one call for too long,
// from readings taken now and then by one watcher thread.
class StuckCallDetector {
public:
    // Milliseconds a call may take: the packet loop's calls return at once on
    // a healthy stream; opening a sound server's stream can take a while.
    static constexpr uint64_t kCallBoundMs = 1000;
    static constexpr uint64_t kSlowCallBoundMs = 3000;

    // The state the watch holds now, when it has been the same call for at
    // least `boundMs` (0 = the bound of the call's kind); else 0.
    uint64_t stuckCall(const CallWatch& watch, uint64_t nowMs, uint64_t boundMs = 0) noexcept;
    uint64_t insideForMs(uint64_t nowMs) const noexcept { return nowMs - m_seenAtMs; }

private:
    uint64_t m_seen = 0;
    uint64_t m_seenAtMs = 0;
};

// Makes the calling thread's platform calls watched by `watch` until the
// scope ends. One per audio thread.
class CallWatchScope {
public:
    explicit CallWatchScope(CallWatch& watch) noexcept;
    ~CallWatchScope();
    CallWatchScope(const CallWatchScope&) = delete;
    CallWatchScope& operator=(const CallWatchScope&) = delete;

private:
    CallWatch* m_previous;
};

// `inner` with every stream and host call watched on watched threads.
std::shared_ptr<IAudioHost> watchedHost(std::shared_ptr<IAudioHost> inner);

// Releases `stream` (nothing when empty). On a watched thread the release is a
// watched Close call: the thread given up inside it gets CallAbandoned once
// it returns. Every release on an audio thread goes through here; a stream
// merely destroyed there that is given up meanwhile parks its thread.
void closeStream(std::unique_ptr<IStream>& stream);

// Real milliseconds for watchers (the host's clock may be a test's virtual one
// that stands still while a call hangs).
uint64_t watcherNowMs() noexcept;

}  // namespace quillo::dsp::platform

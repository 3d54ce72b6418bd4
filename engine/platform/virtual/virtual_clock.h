#pragma once
// The clock of the virtual host. Device time is a number that moves only when a
// thread sleeps or waits, so a 30 s scenario runs in milliseconds and gives the
// same result on every run.
//
// Stepped mode (tests):
//  - free (the default): a sleep or wait moves time forward at once;
//  - held (after hold()): the thread that called hold() is the controller; its
//    sleeps move time freely, but any other thread (the driver's audio thread)
//    stops at the horizon until the controller calls runFor(). runFor returns
//    once that thread has used up exactly the given device time, so the test
//    then looks at a state fixed at a known instant. release() (also called by
//    the host's interruptWaits, which the driver's stop calls) lets held
//    threads run freely again, so a join never waits on the horizon.
// Real-time mode (whole-program runs): device time follows the system's
// monotonic clock and sleeps really sleep.
// Own-clock mode (whole-program tests on a busy machine): sleeps and waits
// really sleep, but device time moves only by what they asked for, so an audio
// thread that falls behind slows the device instead of losing input.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/audio_host.h"

namespace quillo::dsp::platform {

class VirtualClock final : public PlatformClock {
public:
    enum class Mode : uint8_t { Stepped, RealTime, OwnClock };
    // Device time starts here, so neither ticks nor timestamps are ever 0.
    static constexpr std::chrono::nanoseconds kEpoch = std::chrono::seconds(100);

    explicit VirtualClock(Mode mode = Mode::Stepped);

    uint64_t tickMs() noexcept override;
    uint64_t nowHns() noexcept override;
    void sleepMs(uint32_t ms) noexcept override;
    void yield() noexcept override;
    // Held mode: the stand-in's sleeps move time as the controller's do.
    void beginStandIn() noexcept override;
    void endStandIn(std::thread::id thread) noexcept override;

    Mode mode() const noexcept { return m_mode; }
    // Device time, and device time since the epoch (what scenarios script against).
    std::chrono::nanoseconds now() const noexcept;
    std::chrono::nanoseconds elapsed() const noexcept { return now() - kEpoch; }

    // Moves the calling thread's time to `t` (no-op when already past): what a
    // sleep or a wait ending at `t` does. May block at the horizon (held mode).
    void advanceTo(std::chrono::nanoseconds t) noexcept;

    void hold();
    // Controller only. Lets held threads use `duration` more device time and
    // waits (real time, at most `safety`) until one of them has reached it.
    // False when none did: nothing else was consuming device time.
    bool runFor(std::chrono::nanoseconds duration,
                std::chrono::milliseconds safety = std::chrono::seconds(10));
    void release() noexcept;
    bool held() const noexcept;

private:
    const Mode m_mode;
    const std::chrono::steady_clock::time_point m_realStart;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::nanoseconds m_now{kEpoch};
    std::chrono::nanoseconds m_horizon{kEpoch};
    bool m_held = false;
    std::thread::id m_controller;
    std::thread::id m_standIn;
    int m_parked = 0;
};

}  // namespace quillo::dsp::platform

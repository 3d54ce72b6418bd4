/*
 * Implements three clock modes. Real time reads the monotonic clock, offset so that it starts at
 * kEpoch. Own-clock and stepped modes keep device time in m_now under m_mutex, and only advanceTo
 * and runFor move it. In stepped mode, hold() makes the caller the controller and pins m_horizon
 * at the current time. Other threads then park on m_changed at that horizon until runFor raises
 * it, and runFor waits until one of them has parked exactly there. release() frees them all.
 */
#include "virtual_clock.h"

#include <algorithm>

namespace quillo::dsp::platform {

using std::chrono::nanoseconds;

VirtualClock::VirtualClock(Mode mode) : m_mode(mode), m_realStart(std::chrono::steady_clock::now()) {}

nanoseconds VirtualClock::now() const noexcept
{
    // Real time takes no lock because m_realStart is const, so a clock made just now reads kEpoch
    // (100 s).
    if (m_mode == Mode::RealTime)
        return kEpoch + std::chrono::duration_cast<nanoseconds>(std::chrono::steady_clock::now() - m_realStart);
    std::lock_guard lock(m_mutex);
    return m_now;
}

uint64_t VirtualClock::tickMs() noexcept
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now()).count());
}

uint64_t VirtualClock::nowHns() noexcept
{
    // Converts to hundred-nanosecond units: kEpoch's 100 s reads as 1,000,000,000.
    return static_cast<uint64_t>(now().count() / 100);
}

void VirtualClock::sleepMs(uint32_t ms) noexcept
{
    // Measured from current device time, so in held mode a non-controller sleeping 10 ms at time T
    // asks for T + 10 ms and may park at the horizon before reaching it.
    advanceTo(now() + std::chrono::milliseconds(ms));
}

void VirtualClock::yield() noexcept
{
    // Spin-waits wait on another real thread, never on device time.
    std::this_thread::yield();
}

void VirtualClock::advanceTo(nanoseconds t) noexcept
{
    if (m_mode == Mode::RealTime) {
        const nanoseconds left = t - now();
        if (left > nanoseconds::zero()) std::this_thread::sleep_for(left);
        return;
    }
    // Own-clock mode really sleeps the gap, then moves m_now only to t, so real time lost by a
    // late thread is never added; max keeps time from going back when another thread got further.
    if (m_mode == Mode::OwnClock) {
        const nanoseconds left = t - now();
        if (left <= nanoseconds::zero()) return;
        std::this_thread::sleep_for(left);
        std::lock_guard lock(m_mutex);
        m_now = std::max(m_now, t);
        return;
    }
    std::unique_lock lock(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (!m_held || self == m_controller || self == m_standIn) {
        m_now = std::max(m_now, t);
        m_horizon = std::max(m_horizon, m_now);
        m_changed.notify_all();
        return;
    }
    // Parks at the horizon and counts itself in m_parked so runFor sees it arrive; the loop
    // rechecks after each wake because runFor may raise the horizon by less than this thread
    // needs.
    while (m_held && t > m_horizon && self != m_standIn) {
        m_now = std::max(m_now, m_horizon);
        ++m_parked;
        m_changed.notify_all();
        m_changed.wait(lock);
        --m_parked;
    }
    m_now = std::max(m_now, t);
    m_changed.notify_all();
}

void VirtualClock::beginStandIn() noexcept
{
    std::lock_guard lock(m_mutex);
    m_standIn = std::this_thread::get_id();
    m_changed.notify_all();
}

void VirtualClock::endStandIn(std::thread::id thread) noexcept
{
    std::lock_guard lock(m_mutex);
    if (m_standIn == thread) m_standIn = std::thread::id();
    m_changed.notify_all();
}

void VirtualClock::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
    m_controller = std::this_thread::get_id();
    m_horizon = m_now;
}

bool VirtualClock::runFor(nanoseconds duration, std::chrono::milliseconds safety)
{
    if (m_mode != Mode::Stepped) {
        std::this_thread::sleep_for(duration);
        return true;
    }
    std::unique_lock lock(m_mutex);
    // With the clock free, no thread waits at a horizon, so the duration is simply added to device
    // time.
    if (!m_held) {
        m_now += duration;
        m_horizon = m_now;
        m_changed.notify_all();
        return true;
    }
    // Example: now and horizon both at 100 s, duration 5 ms, so the target is 100.005 s; the call
    // returns false if no held thread has parked there within `safety` real time.
    m_horizon = std::max(m_horizon, m_now) + duration;
    m_changed.notify_all();
    const nanoseconds target = m_horizon;
    // A thread parks only after moving time to the horizon, so this holds
    // exactly when a held thread has used up the whole duration.
    return m_changed.wait_for(lock, safety, [&] { return !m_held || (m_now == target && m_parked > 0); });
}

void VirtualClock::release() noexcept
{
    std::lock_guard lock(m_mutex);
    m_held = false;
    m_changed.notify_all();
}

bool VirtualClock::held() const noexcept
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

}  // namespace quillo::dsp::platform

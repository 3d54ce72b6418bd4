#include "line_queue.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace quillo::dsp::platform {

LineQueue::LineQueue() noexcept
{
    for (size_t i = 0; i < kSlots; ++i) m_slots[i].sequence.store(i, std::memory_order_relaxed);
}

bool LineQueue::push(LineSink sink, const char* text, size_t length) noexcept
{
    uint64_t pos = m_head.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = m_slots[pos % kSlots];
        const uint64_t seq = slot.sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<int64_t>(seq) - static_cast<int64_t>(pos);
        if (diff == 0) {
            if (m_head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                const size_t n = length < kLineBytes - 1 ? length : kLineBytes - 1;
                std::memcpy(slot.line.text, text, n);
                slot.line.text[n] = '\0';
                slot.line.length = static_cast<uint32_t>(n);
                slot.line.sink = sink;
                slot.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            pos = m_head.load(std::memory_order_relaxed);
        }
    }
}

bool LineQueue::pushf(LineSink sink, const char* format, ...) noexcept
{
    char buffer[kLineBytes];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return false;
    return push(sink, buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

bool LineQueue::pop(Line& out) noexcept
{
    uint64_t pos = m_tail.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = m_slots[pos % kSlots];
        const uint64_t seq = slot.sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<int64_t>(seq) - static_cast<int64_t>(pos + 1);
        if (diff == 0) {
            if (m_tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                out = slot.line;
                slot.sequence.store(pos + kSlots, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false;
        } else {
            pos = m_tail.load(std::memory_order_relaxed);
        }
    }
}

LineQueue& audioLineQueue() noexcept
{
    static LineQueue queue;
    return queue;
}

void writeLineToStandardError(const LineQueue::Line& line)
{
    if (line.sink == LineSink::kDriverLog) std::fputs("[QUILLO_WIN] ", stderr);
    std::fwrite(line.text, 1, line.length, stderr);
    if (line.length == 0 || line.text[line.length - 1] != '\n') std::fputc('\n', stderr);
}

namespace {
std::mutex g_drainMutex;  // one consumer at a time; never taken on the audio thread
}

void drainLineQueueNow()
{
    std::lock_guard<std::mutex> lock(g_drainMutex);
    LineQueue::Line line;
    bool wrote = false;
    while (audioLineQueue().pop(line)) {
        writeLineToStandardError(line);
        wrote = true;
    }
    if (wrote) std::fflush(stderr);
}

void ensureLineQueueDrained()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            for (;;) {
                drainLineQueueNow();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }).detach();
    });
}

}  // namespace quillo::dsp::platform

/*
 * Implements a bounded multi-producer, multi-consumer ring in which each slot carries a sequence
 * number that tells producers and the consumer whose turn it is. A producer claims the head
 * position with a compare-exchange, fills the slot and then publishes pos + 1; the consumer claims
 * the tail when the sequence equals pos + 1, copies the line and hands the slot to the next lap
 * with pos + kSlots. The release store on the sequence pairs with the acquire load on the other
 * side, so the line's bytes are visible before the slot changes hands. The free functions give the
 * process-wide queue and the way its lines reach standard error.
 */
#include "line_queue.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio_log.h"

namespace quillo::dsp::platform {

LineQueue::LineQueue() noexcept
{
    // Slot i starts at sequence i, so the first lap of producers finds each slot free at its own
    // position.
    for (size_t i = 0; i < kSlots; ++i) m_slots[i].sequence.store(i, std::memory_order_relaxed);
}

bool LineQueue::push(LineSink sink, const char* text, size_t length) noexcept
{
    uint64_t pos = m_head.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = m_slots[pos % kSlots];
        const uint64_t seq = slot.sequence.load(std::memory_order_acquire);
        // Zero means free for this position; negative means the slot still holds an unread line
        // from the previous lap, so the queue is full; positive means another producer already
        // took this position.
        const auto diff = static_cast<int64_t>(seq) - static_cast<int64_t>(pos);
        if (diff == 0) {
            if (m_head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                // Cut to kLineBytes - 1 so the terminating zero always fits.
                const size_t n = length < kLineBytes - 1 ? length : kLineBytes - 1;
                std::memcpy(slot.line.text, text, n);
                slot.line.text[n] = '\0';
                slot.line.length = static_cast<uint32_t>(n);
                slot.line.sink = sink;
                // Stamped here, not when the writer gets to the line; the clock
                // read goes through the vDSO and neither locks nor enters the kernel.
                slot.line.timeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
                // Publishing pos + 1 is what lets pop() take the slot, so it must come after every
                // field is written.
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
    // vsnprintf returns the length it would have written; a 700-character message returns 700, but
    // only 511 bytes are in the buffer, so the length passed on is capped.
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
        // The slot is ready when a producer published pos + 1; a negative difference means nothing
        // has been written there yet, so the queue is empty.
        const auto diff = static_cast<int64_t>(seq) - static_cast<int64_t>(pos + 1);
        if (diff == 0) {
            if (m_tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                out = slot.line;
                // Advancing the sequence a full lap frees the slot for position pos + kSlots; slot
                // 0 becomes writable again at position 512.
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
    // A function-local static is constructed on first use, and that construction is thread-safe in
    // C++.
    static LineQueue queue;
    return queue;
}

void writeLineToStandardError(const LineQueue::Line& line)
{
    // One stdio call per line, so lines from several threads never interleave.
    const int length = static_cast<int>(line.length);
    if (line.sink == LineSink::kDriverLog) {
        std::fprintf(stderr, "[QUILLO_WIN] %.*s\n", length, line.text);
    } else {
        // The `%.*s` precision prints exactly `length` bytes, so a line's own trailing newline is
        // kept and not doubled.
        const bool hasEnd = length > 0 && line.text[length - 1] == '\n';
        if (hasEnd)
            std::fprintf(stderr, "%.*s", length, line.text);
        else
            std::fprintf(stderr, "%.*s\n", length, line.text);
    }
}

// Only touches the AudioLog singleton, so that getting it the first time starts the writer.
void ensureLineQueueDrained() { (void)AudioLog::instance(); }

void drainLineQueueNow() { AudioLog::instance().flush(); }

}  // namespace quillo::dsp::platform

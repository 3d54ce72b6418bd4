#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quillo::dsp::platform {

// Where a queued line goes once the log thread writes it.
enum class LineSink : uint8_t {
    kStandardError = 0,  // block statistics: standard error only, never the audio log
    kDriverLog = 1,      // driver lines: standard error with the "[QUILLO_WIN]" prefix and the audio log
};

// Lines printed from the audio thread: a fixed ring of fixed-size slots, filled
// without locks or allocation by any thread and emptied by the log thread.
// A full queue drops the line and counts it.
class LineQueue {
public:
    static constexpr size_t kSlots = 512;
    // A driver text is formatted into 512 bytes wherever it is produced, so a
    // line from the audio thread is never cut shorter than one from elsewhere.
    static constexpr size_t kLineBytes = 512;

    struct Line {
        int64_t timeNs;  // wall-clock time of the push (system clock, since the epoch)
        LineSink sink;
        uint32_t length;
        char text[kLineBytes];
    };

    LineQueue() noexcept;

    // Any thread; never blocks, never allocates. The text is cut to
    // kLineBytes − 1 bytes. Returns false (and counts the line) when full.
    bool push(LineSink sink, const char* text, size_t length) noexcept;
    // printf-style convenience; formats into a stack buffer.
    bool pushf(LineSink sink, const char* format, ...) noexcept __attribute__((format(printf, 3, 4)));

    // One consumer at a time: copies the oldest line into `out`.
    bool pop(Line& out) noexcept;

    uint64_t dropped() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::atomic<uint64_t> sequence;
        Line line;
    };
    Slot m_slots[kSlots];
    alignas(64) std::atomic<uint64_t> m_head{0};  // next to write
    alignas(64) std::atomic<uint64_t> m_tail{0};  // next to read
    std::atomic<uint64_t> m_dropped{0};
};

// The process-wide queue that the engine's audio code writes to.
LineQueue& audioLineQueue() noexcept;

// Writes one line to standard error the way the log thread does: a kDriverLog
// line gets the "[QUILLO_WIN] " prefix and a line end; a kStandardError line is
// written as given, with a line end added when it has none. Never the audio thread.
void writeLineToStandardError(const LineQueue::Line& line);

// Starts, once per process, the log writer thread, which is the one consumer of
// audioLineQueue(). It does not create the log files. Further calls do nothing.
// Control thread.
void ensureLineQueueDrained();

// Returns once every line queued before the call has been written (standard
// error and the audio log, flushed). Never the audio thread.
void drainLineQueueNow();

}  // namespace quillo::dsp::platform

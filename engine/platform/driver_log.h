#pragma once
// The routine every driver line goes through, and the note and path functions
// that the exported interface calls.
#include <cstdarg>
#include <cstddef>
#include <string>

namespace quillo::dsp::platform {

// Driver texts are formatted into this many bytes (at most one less characters).
inline constexpr size_t kDriverLineBytes = 512;

// While alive, driverLog on the calling thread hands its lines to the lock-free
// line queue instead of writing: no allocation, lock or system call. The audio
// thread makes one at its start, before its first block, so that the thread's
// storage for the flag exists before any real-time work.
class AudioThreadLogScope {
public:
    AudioThreadLogScope() noexcept;
    ~AudioThreadLogScope();
    AudioThreadLogScope(const AudioThreadLogScope&) = delete;
    AudioThreadLogScope& operator=(const AudioThreadLogScope&) = delete;

private:
    bool m_previous;
};

// Any thread. Formats into kDriverLineBytes (a longer text is cut before the
// character that does not fit whole), writes "[QUILLO_WIN] <text>\n" to standard
// error and the text to the audio log; Linux has no debugger output channel to
// copy it to. On the audio thread (inside an AudioThreadLogScope) both copies are
// written later by the log's writer.
void driverLog(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
void driverLogV(const char* format, va_list args) noexcept;

// A note from the application: nothing for a null text, otherwise the driver
// line "APP <text>", cut to the driver line length.
void logAppNote(const char* text) noexcept;

// The UTF-8 path of this run's log file, "<log folder>/quillo_audio.log"; empty
// when the log folder is unknown. Sets up the run's log files if not yet done.
std::string diagnosticLogPath();

}  // namespace quillo::dsp::platform

#include "driver_log.h"

#include <cstdio>
#include <string_view>

#include "audio_log.h"
#include "line_queue.h"
#include "log_files.h"

namespace quillo::dsp::platform {

namespace {
thread_local bool t_onAudioThread = false;

// A text cut at the buffer size may end inside a UTF-8 character (the
// application's notes are Portuguese); the log gets whole characters only.
size_t wholeCharacters(const char* text, size_t length) noexcept
{
    size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0u) == 0x80u) --start;
    if (start == 0) return length;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const size_t need = lead >= 0xF0u ? 4 : lead >= 0xE0u ? 3 : lead >= 0xC0u ? 2 : 1;
    return length - (start - 1) >= need ? length : start - 1;
}
}  // namespace

AudioThreadLogScope::AudioThreadLogScope() noexcept : m_previous(t_onAudioThread) { t_onAudioThread = true; }

AudioThreadLogScope::~AudioThreadLogScope() { t_onAudioThread = m_previous; }

void driverLogV(const char* format, va_list args) noexcept
{
    char text[kDriverLineBytes];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0) return;
    size_t length = static_cast<size_t>(n);
    if (length >= sizeof text) {
        length = wholeCharacters(text, sizeof text - 1);
        text[length] = '\0';
    }
    if (t_onAudioThread) {
        audioLineQueue().push(LineSink::kDriverLog, text, length);
        return;
    }
    std::fprintf(stderr, "[QUILLO_WIN] %s\n", text);
    try {
        AudioLog::instance().writeLine(std::string_view(text, length));
    } catch (...) {
        // The process log could not even be created (out of memory): the
        // standard-error copy above is all there is.
    }
}

void driverLog(const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    driverLogV(format, args);
    va_end(args);
}

void logAppNote(const char* text) noexcept
{
    if (text == nullptr) return;
    driverLog("APP %s", text);
}

std::string diagnosticLogPath()
{
    AudioLog& log = AudioLog::instance();
    log.openSession();
    if (log.folderUtf8().empty()) return {};
    return log.folderUtf8() + "/" + kLogFileName;
}

}  // namespace quillo::dsp::platform

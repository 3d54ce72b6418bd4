#include "driver_log.h"

#include <cstdio>
#include <string_view>

#include "audio_log.h"
#include "line_queue.h"
#include "log_files.h"

namespace quillo::dsp::platform {

namespace {
thread_local bool t_onAudioThread = false;
}

AudioThreadLogScope::AudioThreadLogScope() noexcept : m_previous(t_onAudioThread) { t_onAudioThread = true; }

AudioThreadLogScope::~AudioThreadLogScope() { t_onAudioThread = m_previous; }

void driverLogV(const char* format, va_list args) noexcept
{
    char text[kDriverLineBytes];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0) return;
    const size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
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

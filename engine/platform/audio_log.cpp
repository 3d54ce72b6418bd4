#include "audio_log.h"

#include <chrono>
#include <exception>

#include "log_files.h"

namespace quillo::dsp::platform {

namespace {

// The audio thread can't wake the writer (a notify may enter the kernel), so the
// writer looks at the LineQueue this often; its slots must outlast one interval.
constexpr std::chrono::milliseconds kQueuePollInterval{20};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::chrono::system_clock::time_point timeFromNs(int64_t ns)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
}

}  // namespace

AudioLog::AudioLog(std::filesystem::path folder, LineQueue& queue, Writer writer)
    : m_folder(std::move(folder)), m_folderUtf8(m_folder.string()), m_queue(queue)
{
    m_queued.reserve(LineQueue::kSlots);
    if (writer == Writer::kThread) startWriter(/*detached=*/false);
}

AudioLog::AudioLog(std::filesystem::path folder, LineQueue& queue, DetachedTag)
    : m_folder(std::move(folder)), m_folderUtf8(m_folder.string()), m_queue(queue)
{
    m_queued.reserve(LineQueue::kSlots);
    startWriter(/*detached=*/true);
}

AudioLog::~AudioLog()
{
    if (m_writer.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_lineReady.notify_one();
        m_writer.join();  // the writer's last pass writes what is still queued
    } else {
        flush();
    }
}

AudioLog& AudioLog::instance()
{
    static AudioLog* const log = new AudioLog(logFolderFromEnvironment(), audioLineQueue(), DetachedTag{});
    return *log;
}

void AudioLog::startWriter(bool detached) noexcept
{
    m_hasWriter = true;
    try {
        m_writer = std::thread([this] { writerLoop(); });
        if (detached) m_writer.detach();
    } catch (...) {
        // No thread: lines wait in the bounded queue and flush() writes them.
        m_hasWriter = false;
    }
}

void AudioLog::openSession() noexcept
{
    try {
        std::call_once(m_sessionOnce, [this] {
            if (m_folder.empty()) return;
            rotateLogFiles(m_folder);
            openFile(kLogFileName);
        });
    } catch (...) {
        // The log then discards its lines; its callers must never fail because of it.
    }
}

void AudioLog::openFile(const char* name)
{
    m_bytesWritten = 0;
    if (m_folder.empty()) return;
    // Close-on-exec: the program starts child processes, which must not inherit the log.
    m_file.reset(std::fopen((m_folder / name).c_str(), "wbe"));
}

void AudioLog::writeLine(std::string_view text) noexcept
{
    openSession();
    try {
        const int64_t timeNs = nowNs();
        char stamp[kTimeStampChars + 1];
        formatTimeStamp(timeFromNs(timeNs), stamp);
        std::string line;
        line.reserve(kTimeStampChars + text.size() + 1);
        line.append(stamp, kTimeStampChars).append(text).push_back('\n');
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pending.size() >= kMaxPendingLines) return;
            m_pending.push_back(PendingLine{timeNs, std::move(line)});
        }
        m_lineReady.notify_one();
    } catch (...) {
        // Out of memory: the line is lost, as with a full queue.
    }
}

void AudioLog::flush() noexcept
{
    if (!m_hasWriter) {
        std::lock_guard<std::mutex> consumer(m_consumerMutex);
        std::vector<PendingLine> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            taken.swap(m_pending);
        }
        try {
            writeBatch(taken);
        } catch (...) {
        }
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t ticket = ++m_flushRequested;
    m_lineReady.notify_one();
    m_flushed.wait(lock, [&] { return m_flushCompleted >= ticket; });
}

void AudioLog::writerLoop() noexcept
{
    std::vector<PendingLine> taken;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_lineReady.wait_for(lock, kQueuePollInterval, [this] {
            return !m_pending.empty() || m_stopping || m_flushRequested != m_flushCompleted;
        });
        const uint64_t request = m_flushRequested;
        const bool stopping = m_stopping;
        taken.swap(m_pending);
        // The disk is written without the lock, so callers never wait for it.
        lock.unlock();
        try {
            writeBatch(taken);
        } catch (...) {
        }
        taken.clear();
        lock.lock();
        m_flushCompleted = request;
        m_flushed.notify_all();
        if (stopping) return;
    }
}

void AudioLog::writeBatch(std::vector<PendingLine>& taken)
{
    m_queued.clear();
    LineQueue::Line line;
    // Bounded, so a producer that never pauses can't hold the writer here. Lines
    // queued before a flush request sit at the front and are always taken.
    for (size_t i = 0; i < 4 * LineQueue::kSlots && m_queue.pop(line); ++i) m_queued.push_back(line);

    bool wroteLog = false;
    bool wroteStandardError = false;
    size_t q = 0;
    size_t p = 0;
    // Both sources are in order per producer; merging by time keeps that order
    // and puts the audio thread's lines among the others where they happened.
    while (q < m_queued.size() || p < taken.size()) {
        const bool fromQueue =
            p == taken.size() || (q < m_queued.size() && m_queued[q].timeNs < taken[p].timeNs);
        if (fromQueue) {
            const LineQueue::Line& queued = m_queued[q++];
            writeLineToStandardError(queued);
            wroteStandardError = true;
            if (queued.sink != LineSink::kDriverLog) continue;
            openSession();
            char stamp[kTimeStampChars + 1];
            formatTimeStamp(timeFromNs(queued.timeNs), stamp);
            appendToFile({stamp, kTimeStampChars}, {queued.text, queued.length}, "\n");
        } else {
            appendToFile({}, taken[p++].text, {});
        }
        wroteLog = true;
    }
    if (wroteLog && m_file) std::fflush(m_file.get());
    if (wroteStandardError) std::fflush(stderr);
}

void AudioLog::appendToFile(std::string_view stamp, std::string_view text, std::string_view end)
{
    if (!m_file) return;
    for (const std::string_view part : {stamp, text, end}) {
        if (part.empty()) continue;  // an empty view may carry a null pointer, which fwrite must not get
        std::fwrite(part.data(), 1, part.size(), m_file.get());
        m_bytesWritten += static_cast<int64_t>(part.size());
    }
    if (m_bytesWritten > kSizeLimitBytes) {
        std::fwrite(kLimitLine.data(), 1, kLimitLine.size(), m_file.get());
        m_file.reset();
        openFile(kContinuationFileName);
    }
}

}  // namespace quillo::dsp::platform

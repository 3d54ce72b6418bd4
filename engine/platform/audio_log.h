#pragma once
// The audio log: one plain text file per run in which the driver and the
// application record what happened, written by one writer thread so that no
// caller waits for the disk.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "line_queue.h"

namespace quillo::dsp::platform {

// Threads: writeLine, flush and openSession from any thread except the audio
// thread (it pushes to the LineQueue instead). The writer thread is the only
// consumer of the LineQueue and the only one that touches the open file.
//
// The run's files (rotation, archive, new empty log) are set up by openSession,
// which the first line or path request calls, so a process that never logs
// leaves the previous run's files alone.
class AudioLog {
public:
    static constexpr size_t kMaxPendingLines = 4096;
    // Once the bytes written to one file exceed this, the log moves on to the
    // continuation file: the first file is 3 MiB and the limit line.
    static constexpr int64_t kSizeLimitBytes = 3145727;
    static constexpr std::string_view kLimitLine =
        "[LOG] limite de tamanho atingido, continua em quillo_audio_continuacao.log\n";

    enum class Writer {
        kThread,  // a writer thread of its own, joined by the destructor
        kNone,    // no thread: lines wait (at most kMaxPendingLines) until flush()
    };

    // An empty folder makes a log that discards its lines. When the writer
    // thread can't be created the log behaves as with Writer::kNone.
    AudioLog(std::filesystem::path folder, LineQueue& queue, Writer writer = Writer::kThread);
    ~AudioLog();
    AudioLog(const AudioLog&) = delete;
    AudioLog& operator=(const AudioLog&) = delete;

    // The process's log, over logFolderFromEnvironment() and audioLineQueue().
    // Created at the first call, never destroyed; its writer thread is detached
    // and runs until the process ends. Always usable.
    static AudioLog& instance();

    // Sets up this run's files, once; later calls do nothing.
    void openSession() noexcept;

    // Queues "hh:mm:ss.mmm " + text + "\n". Dropped without notice when
    // kMaxPendingLines lines are already waiting.
    void writeLine(std::string_view text) noexcept;

    // Returns once every line queued (here or in the LineQueue) before the call
    // has been written and the file flushed.
    void flush() noexcept;

    // The log folder as UTF-8 text; empty when unknown.
    const std::string& folderUtf8() const noexcept { return m_folderUtf8; }

private:
    struct DetachedTag {};
    AudioLog(std::filesystem::path folder, LineQueue& queue, DetachedTag);

    struct PendingLine {
        int64_t timeNs;
        std::string text;  // time stamp, text and line end
    };
    struct FileClose {
        void operator()(std::FILE* f) const noexcept { std::fclose(f); }
    };

    void startWriter(bool detached) noexcept;
    void writerLoop() noexcept;
    // Consumer side (the writer thread, or flush() without one).
    void writeBatch(std::vector<PendingLine>& taken);
    void appendToFile(std::string_view stamp, std::string_view text, std::string_view end);
    void openFile(const char* name);

    const std::filesystem::path m_folder;
    const std::string m_folderUtf8;
    LineQueue& m_queue;
    std::once_flag m_sessionOnce;

    // Consumer-only state.
    std::unique_ptr<std::FILE, FileClose> m_file;
    int64_t m_bytesWritten = 0;
    std::vector<LineQueue::Line> m_queued;
    std::mutex m_consumerMutex;  // without a thread, flush() callers take turns

    std::mutex m_mutex;  // guards the fields below
    std::condition_variable m_lineReady;
    std::condition_variable m_flushed;
    std::vector<PendingLine> m_pending;
    uint64_t m_flushRequested = 0;
    uint64_t m_flushCompleted = 0;
    bool m_stopping = false;
    bool m_hasWriter = false;
    std::thread m_writer;
};

}  // namespace quillo::dsp::platform

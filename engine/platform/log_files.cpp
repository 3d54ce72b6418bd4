/*
 * Holds the file-system side of the audio log: locating its folder from XDG_DATA_HOME or HOME,
 * formatting the local-time prefix of each line, and rotating a run's files. rotateLogFiles()
 * first calls archiveSessions(), which copies the current log and its continuation into a dated
 * archive and prunes the oldest copies, then renames the current log to the previous-run name and
 * deletes the continuation. Every file operation takes an error_code and ignores it, and both
 * public rotation steps catch all exceptions, so a failure there leaves the new log to open or
 * fail on its own.
 */
#include "log_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillo::dsp::platform {

namespace fs = std::filesystem;

fs::path logFolderFor(const char* xdgDataHome, const char* home)
{
    // Example: XDG_DATA_HOME unset and HOME "/home/u" give
    // "/home/u/.local/share/QUILLO/Tamiro/logs".
    fs::path dataHome;
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/')
        dataHome = xdgDataHome;
    else if (home != nullptr && home[0] != '\0')
        dataHome = fs::path(home) / ".local/share";
    else
        return {};
    return dataHome / "QUILLO" / "Tamiro" / "logs";
}

fs::path logFolderFromEnvironment()
{
    return logFolderFor(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

void formatTimeStamp(std::chrono::system_clock::time_point time, char (&out)[kTimeStampChars + 1]) noexcept
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(time.time_since_epoch()).count();
    // Floor division, so a time before the epoch still gets 0–999 ms.
    std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    // Example: -1500 ms truncates to -1 s and -500 ms, then becomes -2 s and 500 ms, which is the
    // same instant.
    long long millis = sinceEpoch % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    // `out` is a reference to an array, so sizeof gives all 14 bytes, room for the 13 characters
    // and the zero.
    std::snprintf(out, sizeof out, "%02u:%02u:%02u.%03u ", static_cast<unsigned>(local.tm_hour),
                  static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec),
                  static_cast<unsigned>(millis));
}

namespace {

bool isArchivedSession(std::string_view name)
{
    // 11 is the length of "sessao_" plus ".log", so a name needs at least one character between
    // them.
    return name.size() > 11 && name.starts_with("sessao_") && name.ends_with(".log");
}

void keepNewestSessions(const fs::path& archive)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A listing error ends the loop quietly; a file whose type can't be read is skipped.
    for (fs::directory_iterator it(archive, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        std::string name = it->path().filename().string();
        if (isArchivedSession(name)) names.push_back(std::move(name));
    }
    // Byte order of these names is their chronological order; a main copy sorts
    // before its continuation.
    std::sort(names.begin(), names.end());
    // Main copies and continuations count alike; with 302 names the two oldest are removed.
    const size_t excess = names.size() > kArchivedSessionsKept ? names.size() - kArchivedSessionsKept : 0;
    for (size_t i = 0; i < excess; ++i) fs::remove(archive / names[i], ec);
}

}  // namespace

void archiveSessions(const fs::path& folder) noexcept
{
    try {
        const fs::path current = folder / kLogFileName;
        struct stat status {};
        // stat() gives the last-write time used for the archive name; a missing log or a
        // non-regular file means there is no previous run to archive.
        if (::stat(current.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;

        const fs::path archive = folder / kArchiveFolderName;
        std::error_code ec;
        fs::create_directory(archive, ec);

        std::tm local{};
        // st_mtim is the POSIX nanosecond modification time; only whole seconds go into the name,
        // so two runs in the same second overwrite one archive name.
        const std::time_t written = status.st_mtim.tv_sec;
        localtime_r(&written, &local);
        char stem[64];
        std::snprintf(stem, sizeof stem, "sessao_%04u-%02u-%02u_%02u-%02u-%02u",
                      static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                      static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));

        fs::copy_file(current, archive / (std::string(stem) + ".log"), fs::copy_options::overwrite_existing, ec);
        const fs::path continuation = folder / kContinuationFileName;
        if (fs::is_regular_file(continuation, ec))
            fs::copy_file(continuation, archive / (std::string(stem) + "_continuacao.log"),
                          fs::copy_options::overwrite_existing, ec);

        keepNewestSessions(archive);
    } catch (...) {
        // Out of memory while listing: the archive is a convenience, the log is not.
    }
}

void rotateLogFiles(const fs::path& folder) noexcept
{
    try {
        std::error_code ec;
        fs::create_directories(folder, ec);
        archiveSessions(folder);
        // Runs after archiving, which copies from kLogFileName; renaming first would archive
        // nothing.
        fs::rename(folder / kLogFileName, folder / kPreviousLogFileName, ec);
        fs::remove(folder / kContinuationFileName, ec);
    } catch (...) {
        // Path building can only fail on memory; the new log simply won't open.
    }
}

}  // namespace quillo::dsp::platform

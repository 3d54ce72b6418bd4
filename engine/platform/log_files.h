#pragma once
// The audio log's files: where they live, how a run's files are rotated and
// archived, and the time stamp that begins every line. Control side only.
#include <chrono>
#include <cstddef>
#include <filesystem>

namespace quillo::dsp::platform {

inline constexpr const char* kLogFileName = "quillo_audio.log";
inline constexpr const char* kPreviousLogFileName = "quillo_audio_anterior.log";
inline constexpr const char* kContinuationFileName = "quillo_audio_continuacao.log";
inline constexpr const char* kArchiveFolderName = "testes_de_interface";
inline constexpr size_t kArchivedSessionsKept = 300;

// "<data home>/QUILLO/Tamiro/logs", where the data home is `xdgDataHome` when it
// is an absolute path (a relative one is ignored, as the XDG rules say), else
// `home` + "/.local/share". Empty when neither is usable. Either may be null.
std::filesystem::path logFolderFor(const char* xdgDataHome, const char* home);

// logFolderFor() with the process's XDG_DATA_HOME and HOME.
std::filesystem::path logFolderFromEnvironment();

// "hh:mm:ss.mmm " in local time: exactly 13 characters and a terminating zero.
inline constexpr size_t kTimeStampChars = 13;
void formatTimeStamp(std::chrono::system_clock::time_point time, char (&out)[kTimeStampChars + 1]) noexcept;

// Copies the previous run's log (and its continuation, when there is one) into
// the archive folder, named after the log's local last-write time, then keeps
// only the newest kArchivedSessionsKept copies. Nothing happens when there is no
// previous log. Failures are ignored: the log must start regardless.
void archiveSessions(const std::filesystem::path& folder) noexcept;

// A new run: archive the previous files, keep the previous log as
// kPreviousLogFileName, drop the old continuation. Creates the folder first.
// Failures are ignored; the caller then simply fails to open the new log.
void rotateLogFiles(const std::filesystem::path& folder) noexcept;

}  // namespace quillo::dsp::platform

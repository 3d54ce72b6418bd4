#pragma once
// Small fixtures for the audio log tests: temporary folders, a fixed time zone
// and plain readers of what the log wrote.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Sets TZ for the scope (local time conversions follow it), then restores it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::string m_previous;
    bool m_hadPrevious;
};

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, std::string_view bytes);

// The file's lines without their line ends; a last line without one is kept.
std::vector<std::string> readLines(const std::filesystem::path& file);

// True when `line` begins with "hh:mm:ss.mmm ".
bool hasTimeStamp(std::string_view line);

// The texts of a log file: each line checked for its time stamp, which is removed.
std::vector<std::string> logTexts(const std::filesystem::path& file);

void setLastWriteTime(const std::filesystem::path& file, std::time_t secondsSinceEpoch);

}  // namespace quillo::test

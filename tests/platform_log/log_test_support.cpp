/*
 * Implements the fixtures from log_test_support.h with POSIX calls: mkdtemp for a fresh temporary
 * folder, setenv and tzset to pin TZ and restore it, and utimensat to backdate a file. Binary
 * whole-file readers and writers complete the set. logTexts builds on readLines and hasTimeStamp.
 * It records a non-fatal test failure for each line missing its 13-byte stamp but still returns
 * that line's text.
 */
#include "log_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quillo::test {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern lives in a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / "quillo_log_test_XXXXXX").string();
    // Throwing means no test can run with an empty folder path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(m_path, ec);
}

ScopedTimeZone::ScopedTimeZone(const char* tz)
{
    // The old value is copied before setenv, because setenv may overwrite the string getenv
    // returned.
    const char* previous = std::getenv("TZ");
    m_hadPrevious = previous != nullptr;
    if (m_hadPrevious) m_previous = previous;
    ::setenv("TZ", tz, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    // An unset TZ is restored by unsetting it, not by setting it to an empty value, which the C
    // library could read differently.
    if (m_hadPrevious)
        ::setenv("TZ", m_previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& file, std::string_view bytes)
{
    // trunc replaces any existing content instead of appending to it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> readLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(file));
    // getline strips each '\n'. A trailing '\n' adds no empty last line, and a last line without
    // one is still kept.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool hasTimeStamp(std::string_view line)
{
    // Only the shape is checked: digits anywhere except ':' at 2 and 5, '.' at 8 and a space at
    // 12, so "99:99:99.999 " passes.
    if (line.size() < 13) return false;
    for (size_t i = 0; i < 12; ++i) {
        const char c = line[i];
        const bool separator = i == 2 || i == 5 || i == 8;
        if (separator ? c != (i == 8 ? '.' : ':') : (c < '0' || c > '9')) return false;
    }
    return line[12] == ' ';
}

std::vector<std::string> logTexts(const fs::path& file)
{
    std::vector<std::string> texts;
    for (const std::string& line : readLines(file)) {
        EXPECT_TRUE(hasTimeStamp(line)) << "line without its time stamp: " << line;
        // A line shorter than the stamp is kept whole, so the failure above still shows what was
        // found.
        texts.push_back(line.size() >= 13 ? line.substr(13) : line);
    }
    return texts;
}

void setLastWriteTime(const fs::path& file, std::time_t secondsSinceEpoch)
{
    // The access and modification times are both set to the same second.
    const timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

}  // namespace quillo::test

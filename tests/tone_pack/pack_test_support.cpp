/*
 * Test helpers that find and read fixture files under a folder given at build time, run shell
 * commands through popen and collect their standard output and exit status, pass an archive and
 * its expected listing to a Python verifier through a temporary folder, and list a folder tree as
 * sorted relative paths so that two snapshots can be compared. runCommand is the one route to the
 * shell: verifyWithPython and the tool tests build a command string from shellQuoted pieces and
 * hand it over, optionally with a working folder.
 */
#include "pack_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace quillo::test {

QString fixturePath(const QString& relative)
{
    // QUILLO_TONE_PACK_FIXTURES is a build-time string literal; an empty relative path gives the
    // fixture root with a trailing slash.
    return QStringLiteral(QUILLO_TONE_PACK_FIXTURES "/") + relative;
}

QByteArray readFixture(const QString& relative)
{
    QFile file(fixturePath(relative));
    // A missing fixture records a non-fatal failure and returns empty bytes, so the test goes on
    // and fails at its own checks.
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << relative.toStdString();
        return {};
    }
    return file.readAll();
}

// Wraps the UTF-8 bytes in single quotes and turns each embedded quote into '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string shellQuoted(const QString& text)
{
    std::string out = "'";
    for (const char c : text.toStdString()) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

CommandResult runCommand(const std::string& command, const QString& workingFolder)
{
    // The cd runs in the same shell as the command, and && keeps the command from running when the
    // cd fails.
    const std::string full = workingFolder.isEmpty() ? command : "cd " + shellQuoted(workingFolder) + " && " + command;
    CommandResult result;
    // popen captures standard output only; standard error passes through unless the command
    // redirects it, as verifyWithPython does with 2>&1.
    FILE* pipe = popen(full.c_str(), "r");
    // When the shell cannot start, the result keeps exit code -1 and empty output.
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A command ended by a signal gives -1 instead of an exit status.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

CommandResult verifyWithPython(const QByteArray& archive, const std::string& expectJson)
{
    // The folder and both files are removed when dir goes out of scope, after the command has
    // returned.
    QTemporaryDir dir;
    QFile zip(dir.filePath(QStringLiteral("ours.zip")));
    QFile expect(dir.filePath(QStringLiteral("ours.expect.json")));
    // Any failure to set up returns the default result with exit code -1, so a caller's check for
    // 0 fails.
    if (!dir.isValid() || !zip.open(QIODevice::WriteOnly) || !expect.open(QIODevice::WriteOnly)) return {};
    zip.write(archive);
    zip.close();
    expect.write(QByteArray::fromStdString(expectJson));
    expect.close();
    // Standard error is merged into the output so the verifier's complaints show up in the test's
    // failure message.
    return runCommand("/usr/bin/python3 " + shellQuoted(QStringLiteral(QUILLO_TONE_PACK_SCRIPT)) + " verify " +
                      shellQuoted(zip.fileName()) + " " + shellQuoted(expect.fileName()) + " 2>&1");
}

QStringList listTree(const QString& root)
{
    QStringList out;
    // Hidden and system entries are listed too, so a dot file created by a pack cannot escape the
    // comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) out << base.relativeFilePath(it.next());
    // Sorted so that iteration order, which the file system decides, does not affect comparisons.
    out.sort();
    return out;
}

}  // namespace quillo::test

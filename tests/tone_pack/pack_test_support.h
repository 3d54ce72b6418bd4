#pragma once
// Shared helpers of the tone pack tests: fixtures made by pack_fixtures.py,
// commands run through the shell, and a scratch folder of our own.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

namespace quillo::test {

QString fixturePath(const QString& relative);
QByteArray readFixture(const QString& relative);

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output
};
// Runs `command` through /bin/sh with the given working folder.
CommandResult runCommand(const std::string& command, const QString& workingFolder = {});
std::string shellQuoted(const QString& text);

// Python's zipfile, unzip -t and zipinfo -v check an archive of ours against
// `expect`: [{"name", "sha256", optional "method"}…] in order (pack_fixtures.py verify).
CommandResult verifyWithPython(const QByteArray& archive, const std::string& expectJson);

// Every path below `root`, relative, sorted: to show that nothing appeared.
QStringList listTree(const QString& root);

}  // namespace quillo::test

#pragma once
// Test helpers that build a library root's state on disk directly.
#include <QByteArray>
#include <QString>

namespace quillo::app::test {

void writeFile(const QString& path, const QByteArray& bytes);  // creates the parent folders
QByteArray readFile(const QString& path);                      // empty when missing
QString sha256Hex(const QByteArray& bytes);
// The standard tool's digest of a file, as an independent oracle.
QString sha256sum(const QString& path);

}  // namespace quillo::app::test

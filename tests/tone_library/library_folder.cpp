/*
 * Builds and inspects files on disk for library tests, hashing bytes in-process and also through
 * the external sha256sum tool as an independent check.
 */
#include "library_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace quillo::app::test {

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are created first, so a test can write deep paths into an empty root.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString sha256sum(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("sha256sum"), {path});
    EXPECT_TRUE(tool.waitForFinished(120000));
    // sha256sum prints the digest, then a space and the path, so only the first field is kept.
    return QString::fromLatin1(tool.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

}  // namespace quillo::app::test

/*
 * Resolves the application's standard folders through QStandardPaths, QDir and QCoreApplication;
 * only the application support folder is created.
 */
#include "shared/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace quillo::app {

QString AppFolders::applicationSupport()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // mkpath also creates missing parent folders; its result is ignored, so the path is returned
    // even when creation fails.
    QDir().mkpath(path);
    return path;
}

QString AppFolders::documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString AppFolders::temporary()
{
    return QDir::tempPath();
}

QString AppFolders::programFolder()
{
    // Needs the QCoreApplication object to exist.
    return QCoreApplication::applicationDirPath();
}

}  // namespace quillo::app

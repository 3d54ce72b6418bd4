/*
 * Shows a path in the desktop's file manager through the freedesktop FileManager1 ShowItems call
 * on the session bus. When that route is not available, it falls back to shellOpen on the
 * containing folder.
 */
#include "features/tone_library/infrastructure/tone_file_reveal.h"

#include "shared/shell_open.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace quillo::app {

void revealInFileManager(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        shellOpen(info.absoluteFilePath());
        return;
    }
    const QString folder = info.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        shellOpen(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    // The call is asynchronous; the watcher is parented to the application, opens the folder
    // instead when the call fails, and then deletes itself.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError()) shellOpen(folder);
        watcher->deleteLater();
    });
}

}  // namespace quillo::app

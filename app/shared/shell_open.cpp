/*
 * Turns the target into a URL and hands it to the desktop opener, refusing blank text.
 */
#include "shared/shell_open.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace quillo::app {

bool shellOpen(const QString& target)
{
    if (target.trimmed().isEmpty()) return false;
    QUrl url;
    if (QDir::isAbsolutePath(target)) {
        url = QUrl::fromLocalFile(target);
    } else {
        // Relative text is resolved against the working directory and, when ambiguous, taken as a
        // local file.
        url = QUrl::fromUserInput(target, QDir::currentPath(), QUrl::AssumeLocalFile);
        if (!url.isValid()) return false;
    }
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace quillo::app

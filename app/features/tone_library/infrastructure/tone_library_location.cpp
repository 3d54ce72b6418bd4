/*
 * Joins quillo_library onto the application-support folder to give the library root; nothing is
 * created.
 */
#include "features/tone_library/infrastructure/tone_library_location.h"

#include "shared/app_folders.h"

#include <QDir>

namespace quillo::app {

QString ToneLibraryLocation::defaultRoot()
{
    return QDir(AppFolders::applicationSupport()).filePath(QStringLiteral("quillo_library"));
}

}  // namespace quillo::app

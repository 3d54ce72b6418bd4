#pragma once
#include <QString>

namespace quillo::app {

// Opens a folder, or shows a file selected in the desktop's file manager
// (the folder is opened when no file manager answers). Returns at once.
void revealInFileManager(const QString& path);

}  // namespace quillo::app

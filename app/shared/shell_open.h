#pragma once
#include <QString>

namespace quillo::app {

// Asks the desktop to open a file, folder or address with its associated
// program. A local path (absolute, or a file: URL) that does not exist gives
// false without starting anything: the desktop opener would start detached and
// report success for it.
bool shellOpen(const QString& target);

}  // namespace quillo::app

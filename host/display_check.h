#pragma once
#include <QString>

#include <optional>

namespace quillo::host {

// Why no window can be made here, or nothing when one can. Checked before
// QApplication exists: Qt aborts the process when no platform plugin starts.
// An explicit QT_QPA_PLATFORM is trusted; otherwise a Wayland display, or an X
// display that accepts a connection, is needed.
std::optional<QString> missingDisplayReason();

}  // namespace quillo::host

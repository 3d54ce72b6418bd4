#include "shared/event_guard.h"

#include "shared/short_messages.h"

#include <QDebug>

namespace quillo::app {

void reportGuardedFailure(const char* prefix, const QString& message)
{
    try {
        qWarning().noquote() << prefix << message;
        ShortMessages::shared().show(message);
    } catch (...) {
        // Reporting must not throw from inside the guard.
    }
}

}  // namespace quillo::app

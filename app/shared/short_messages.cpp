/*
 * Queues the call on the application object's thread, so the snack bar is only touched from there.
 */
#include "shared/short_messages.h"

#include <QCoreApplication>
#include <QDebug>

namespace quillo::app {

void postShortMessage(const QString& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning().noquote() << text;
        return;
    }
    QMetaObject::invokeMethod(app, [text] { ShortMessages::shared().show(text); }, Qt::QueuedConnection);
}

}  // namespace quillo::app

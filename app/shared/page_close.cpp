/*
 * Keeps the close control as a dynamic property holding a QPointer, so a control deleted since
 * then reads back as null.
 */
#include "shared/page_close.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace quillo::app {
namespace {

constexpr const char* kProperty = "quilloPageCloseControl";

}  // namespace

void setPageCloseControl(QWidget* page, QAbstractButton* control)
{
    if (page) page->setProperty(kProperty, QVariant::fromValue(QPointer<QObject>(control)));
}

QAbstractButton* pageCloseControl(const QWidget* page)
{
    if (!page) return nullptr;
    // qobject_cast also gives null when the stored object is not a button.
    return qobject_cast<QAbstractButton*>(page->property(kProperty).value<QPointer<QObject>>().data());
}

}  // namespace quillo::app

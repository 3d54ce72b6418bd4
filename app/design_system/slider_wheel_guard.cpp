#include "design_system/slider_wheel_guard.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace quillo::app {
namespace {

class SliderWheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel) return false;
        auto* slider = qobject_cast<QAbstractSlider*>(watched);
        // A scroll bar is how the page scrolls: it keeps its wheel.
        if (!slider || slider->hasFocus() || qobject_cast<QScrollBar*>(slider)) return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Up the parents until one takes it (a scroll area's viewport does):
        // a copy sent by hand does not travel up by itself.
        const QPointF global = wheel->globalPosition();
        for (QWidget* w = slider->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            QWheelEvent copy(w->mapFromGlobal(global), global, wheel->pixelDelta(), wheel->angleDelta(),
                             wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
            copy.setAccepted(false);
            QCoreApplication::sendEvent(w, &copy);
            if (copy.isAccepted()) break;
        }
        event->accept();
        return true;
    }
};

}  // namespace

void guardSliderWheels()
{
    static QPointer<QObject> installed;
    if (installed || !qApp) return;
    installed = new SliderWheelGuard(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace quillo::app

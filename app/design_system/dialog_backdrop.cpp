/*
 * Dims the program's window while a dialog is shown. One filter on the application sees the Show
 * and Hide of every object, puts a veil over the window behind a dialog on Show, and schedules
 * that veil for deletion on Hide. The veil is stored on the dialog as a guarded pointer, so a
 * repeated Show adds none, and a veil that has been deleted reads as absent.
 */
#include "design_system/dialog_backdrop.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace quillo::app {
namespace {

constexpr const char* kBackdropName = "quilloDialogBackdrop";

// A dark veil over the whole window that follows the window's size.
class Backdrop final : public QWidget {
public:
    explicit Backdrop(QWidget* window) : QWidget(window)
    {
        setObjectName(QString::fromLatin1(kBackdropName));
        setAttribute(Qt::WA_StyledBackground);
        // The veil only darkens and never catches clicks meant for the window.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 150);"));
        setGeometry(window->rect());
        window->installEventFilter(this);
        show();
        // Raised above the window's other children, which means widgets added later can still sit
        // over it.
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // Returns false, so the window still handles its own resize.
        return false;
    }
};

class DialogBackdrops final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide) return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        // Only dialogs that are their own window and have a parent get a veil; dialogs embedded in
        // a page get none.
        if (!dialog || !dialog->isWindow() || !dialog->parentWidget()) return false;
        QWidget* window = dialog->parentWidget()->window();
        auto* existing = dialog->property(kBackdropName).value<QPointer<QObject>>().data();
        if (type == QEvent::Show && !existing) {
            auto* veil = new Backdrop(window);
            dialog->setProperty(kBackdropName, QVariant::fromValue(QPointer<QObject>(veil)));
            // A dialog deleted while shown takes its veil with it.
            QObject::connect(dialog, &QObject::destroyed, veil, &QObject::deleteLater);
        } else if (type == QEvent::Hide && existing) {
            existing->deleteLater();
            dialog->setProperty(kBackdropName, QVariant());
        }
        return false;
    }
};

}  // namespace

void installDialogBackdrops()
{
    static QPointer<QObject> installed;
    // The static guarded pointer turns a second call into a no-op, and nothing is installed before
    // a QApplication exists.
    if (installed || !qApp) return;
    installed = new DialogBackdrops(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace quillo::app

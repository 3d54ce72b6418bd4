#pragma once
// Empties a layout that is about to be drawn again. Its widgets are hidden at
// once (gone from the page now) and deleted at the next turn of the event loop,
// so a button whose click started the redraw is not deleted inside its click.
#include <QLayout>
#include <QWidget>

namespace quillo::app {

inline void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

}  // namespace quillo::app

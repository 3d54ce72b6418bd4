#pragma once
// The shell's tab icons, drawn as vector shapes so they are sharp at any scale.
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace quillo::app {

enum class QuilloIcon { lightning, equalizer, person, gear };

// Draws the icon filling `box` (a square works best) in `color`.
void paintQuilloIcon(QPainter& painter, QuilloIcon icon, const QRectF& box, const QColor& color);

// The icon as a QIcon of the given logical size.
QIcon quilloIcon(QuilloIcon icon, const QColor& color, int size = 24);

}  // namespace quillo::app

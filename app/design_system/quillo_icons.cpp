#include "design_system/quillo_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace quillo::app {
namespace {

// Shapes on a 24 x 24 grid.
QPainterPath lightningPath()
{
    QPainterPath p;
    p.addPolygon(QPolygonF({{7, 2}, {7, 13}, {10, 13}, {10, 22}, {17, 10}, {13, 10}, {17, 2}}));
    p.closeSubpath();
    return p;
}

QPainterPath equalizerPath()
{
    QPainterPath p;
    p.addRect(3, 10, 2, 4);
    p.addRect(7, 6, 2, 12);
    p.addRect(11, 2, 2, 20);
    p.addRect(15, 6, 2, 12);
    p.addRect(19, 10, 2, 4);
    return p;
}

QPainterPath personPath()
{
    QPainterPath p;
    p.addEllipse(QPointF(12, 8), 4, 4);
    QPainterPath body;
    body.moveTo(4, 20);
    body.lineTo(4, 18);
    body.cubicTo(4, 15.3, 9.3, 14, 12, 14);
    body.cubicTo(14.7, 14, 20, 15.3, 20, 18);
    body.lineTo(20, 20);
    body.closeSubpath();
    return p.united(body);
}

QPainterPath gearPath()
{
    QPainterPath gear;
    gear.addEllipse(QPointF(12, 12), 7, 7);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(10.4, 1.5, 3.2, 5), 0.8, 0.8);
        QTransform t;
        t.translate(12, 12);
        t.rotate(i * 45.0);
        t.translate(-12, -12);
        gear = gear.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(12, 12), 3, 3);
    return gear.subtracted(hole);
}

QPainterPath pathFor(QuilloIcon icon)
{
    switch (icon) {
    case QuilloIcon::lightning: return lightningPath();
    case QuilloIcon::equalizer: return equalizerPath();
    case QuilloIcon::person: return personPath();
    case QuilloIcon::gear: return gearPath();
    }
    return {};
}

}  // namespace

void paintQuilloIcon(QPainter& painter, QuilloIcon icon, const QRectF& box, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(pathFor(icon));
    painter.restore();
}

QIcon quilloIcon(QuilloIcon icon, const QColor& color, int size)
{
    QIcon result;
    for (int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paintQuilloIcon(painter, icon, QRectF(0, 0, size * scale, size * scale), color);
        }
        pixmap.setDevicePixelRatio(scale);
        result.addPixmap(pixmap);
    }
    return result;
}

}  // namespace quillo::app

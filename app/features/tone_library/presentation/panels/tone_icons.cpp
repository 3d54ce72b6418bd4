#include "features/tone_library/presentation/panels/tone_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace quillo::app {
namespace {

void circleOutline(QPainter& p) { p.drawEllipse(QPointF(12, 12), 9, 9); }


void questionMark(QPainter& p)
{
    QPainterPath q;
    q.moveTo(9, 9.5);
    q.cubicTo(9, 6.5, 15, 6.5, 15, 9.5);
    q.cubicTo(15, 11.5, 12, 11.5, 12, 14);
    p.drawPath(q);
}

}  // namespace

void paintToneIcon(QPainter& painter, ToneIcon icon, const QRectF& box, const QColor& color)
{
    QPainter& p = painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto fillDot = [&](QPointF at, double r = 1.3) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(at, r, r);
        p.restore();
    };
    switch (icon) {
    case ToneIcon::compare:  // two arrows, one each way
        p.drawLine(QPointF(4, 8), QPointF(19, 8));
        p.drawPolyline(QPolygonF({{15, 4}, {19, 8}, {15, 12}}));
        p.drawLine(QPointF(20, 16), QPointF(5, 16));
        p.drawPolyline(QPolygonF({{9, 12}, {5, 16}, {9, 20}}));
        break;
    case ToneIcon::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case ToneIcon::equalizer:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRect(QRectF(3, 10, 2.5, 8));
        p.drawRect(QRectF(8, 5, 2.5, 13));
        p.drawRect(QRectF(13, 8, 2.5, 10));
        p.drawRect(QRectF(18, 3, 2.5, 15));
        p.drawRect(QRectF(2, 19.5, 20, 1.5));
        break;
    case ToneIcon::warning:
    case ToneIcon::warningTriangle:
        p.drawPolygon(QPolygonF({{12, 3}, {22, 20}, {2, 20}}));
        p.drawLine(QPointF(12, 9), QPointF(12, 14));
        fillDot(QPointF(12, 17));
        break;
    case ToneIcon::tickCircle:
        circleOutline(p);
        p.drawPolyline(QPolygonF({{7.5, 12.5}, {10.5, 15.5}, {16.5, 9}}));
        break;
    case ToneIcon::exclamationCircle:
        circleOutline(p);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        fillDot(QPointF(12, 16.5));
        break;
    case ToneIcon::question:
        questionMark(p);
        fillDot(QPointF(12, 18));
        break;
    case ToneIcon::questionOutline:
        circleOutline(p);
        p.save();
        p.translate(0, 0.5);
        p.scale(1.0, 0.9);
        questionMark(p);
        p.restore();
        fillDot(QPointF(12, 16.8), 1.1);
        break;
    case ToneIcon::noEntry:
        circleOutline(p);
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        break;
    case ToneIcon::ampChip:  // an amplifier head: cabinet, grille, two knobs
        p.drawRoundedRect(QRectF(3, 6, 18, 13), 2, 2);
        p.drawLine(QPointF(3, 11), QPointF(21, 11));
        fillDot(QPointF(7, 8.5), 1.0);
        fillDot(QPointF(11, 8.5), 1.0);
        p.drawLine(QPointF(7, 14), QPointF(17, 14));
        p.drawLine(QPointF(7, 16.5), QPointF(17, 16.5));
        break;
    case ToneIcon::speaker:
        p.drawRoundedRect(QRectF(5, 2.5, 14, 19), 2, 2);
        p.drawEllipse(QPointF(12, 14.5), 4, 4);
        fillDot(QPointF(12, 6.5), 1.3);
        break;
    case ToneIcon::file:
        p.drawPolygon(QPolygonF({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}}));
        p.drawPolyline(QPolygonF({{14, 3}, {14, 8}, {19, 8}}));
        break;
    case ToneIcon::info:
        circleOutline(p);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        fillDot(QPointF(12, 7.5));
        break;
    case ToneIcon::science:  // a flask
        p.drawPolygon(QPolygonF({{9.5, 3}, {14.5, 3}, {14.5, 9}, {20, 20}, {4, 20}, {9.5, 9}}));
        p.drawLine(QPointF(7, 15), QPointF(17, 15));
        break;
    case ToneIcon::healing:  // a plaster across
        p.save();
        p.translate(12, 12);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-10, -4, 20, 8), 4, 4);
        p.drawRect(QRectF(-3, -4, 6, 8));
        p.restore();
        break;
    }
    p.restore();
}

QPixmap toneIconPixmap(ToneIcon icon, const QColor& color, int size, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintToneIcon(painter, icon, QRectF(0, 0, size, size), color);
    return pixmap;
}

}  // namespace quillo::app

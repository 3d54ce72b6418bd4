/*
 * Draws each ToneIcon as pen strokes and filled shapes on a 24 x 24 unit grid, scaled into
 * whatever box the caller gives and painted in one colour. paintToneIcon does all the drawing and
 * leaves the caller's painter as it found it. toneIconPixmap wraps it to render an icon into a
 * transparent pixmap at a chosen device pixel ratio. Some icons are built from shared pieces: the
 * circle outline, the question-mark hook and a filled dot. A few pairs differ only by their brush
 * or not at all.
 */
#include "features/tone_library/presentation/panels/tone_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace quillo::app {
namespace {

// A radius of 9 about the centre leaves a 3-unit margin, so with the 2-unit pen the stroke spans 2
// to 22 and stays inside the grid.
void circleOutline(QPainter& p) { p.drawEllipse(QPointF(12, 12), 9, 9); }


// Only the hook of the mark, ending at the stem's foot (12, 14). The dot is left to each caller,
// so questionOutline can squash the hook without squashing its dot.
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
    // Paired with the restore at the end, so the translate, scale, pen and brush set here never
    // reach the caller's painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // Grid units become box pixels. A 16 x 16 box gives a factor of 16/24 ≈ 0.67, which makes the
    // 2-unit pen about 1.3 px. A box that is not square stretches the icon.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Has its own save and restore, so the outline pen is back in place for any stroke drawn after
    // a dot.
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
        // Solid bars with no outline. The final restore puts the pen back for the next call.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRect(QRectF(3, 10, 2.5, 8));
        p.drawRect(QRectF(8, 5, 2.5, 13));
        p.drawRect(QRectF(13, 8, 2.5, 10));
        p.drawRect(QRectF(18, 3, 2.5, 15));
        p.drawRect(QRectF(2, 19.5, 20, 1.5));
        break;
    case ToneIcon::warning:
    // Both names draw the same triangle with an exclamation mark.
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
        // Shifted down half a unit and cut to 90 % height so the hook fits inside the circle. Its
        // dot is drawn after the restore, unscaled and a little smaller.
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
        // Rotated about the grid centre, so the plaster runs diagonally from lower left to upper
        // right.
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-10, -4, 20, 8), 4, 4);
        p.drawRect(QRectF(-3, -4, 6, 8));
        p.restore();
        break;
    case ToneIcon::pencil:
        p.drawPolygon(QPolygonF({{4, 20}, {5, 15}, {16, 4}, {20, 8}, {9, 19}}));
        p.drawLine(QPointF(13.5, 6.5), QPointF(17.5, 10.5));
        break;
    case ToneIcon::folder:
        p.drawPolygon(QPolygonF({{3, 6}, {9, 6}, {11, 8}, {21, 8}, {21, 19}, {3, 19}}));
        break;
    case ToneIcon::bin:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({{9, 6.5}, {9, 3.5}, {15, 3.5}, {15, 6.5}}));
        p.drawPolygon(QPolygonF({{6, 6.5}, {18, 6.5}, {17, 21}, {7, 21}}));
        p.drawLine(QPointF(10, 10), QPointF(10, 17.5));
        p.drawLine(QPointF(14, 10), QPointF(14, 17.5));
        break;
    case ToneIcon::headphones:
        // Qt arc angles are in sixteenths of a degree. 0 to 180 * 16 is the upper half of the
        // circle, counter-clockwise from 3 o'clock.
        p.drawArc(QRectF(4, 4, 16, 16), 0, 180 * 16);
        p.drawRoundedRect(QRectF(3, 12, 4, 8), 1.5, 1.5);
        p.drawRoundedRect(QRectF(17, 12, 4, 8), 1.5, 1.5);
        break;
    case ToneIcon::libraryAdd:  // a stack of sheets with a plus
        p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
        p.drawPolyline(QPolygonF({{3, 7}, {3, 21}, {17, 21}}));
        p.drawLine(QPointF(14, 6.5), QPointF(14, 13.5));
        p.drawLine(QPointF(10.5, 10), QPointF(17.5, 10));
        break;
    case ToneIcon::starOutline:
    case ToneIcon::starFilled: {
        QPolygonF star;
        // Ten points alternate between outer radius 9.5 and inner radius 4.2, stepping pi/5 (36°)
        // from straight up. For example, i = 0 lies at (12, 3) and i = 1 lies at -54°. The centre
        // sits at y 12.5 so the star looks balanced.
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 == 0 ? 9.5 : 4.2;
            const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            star << QPointF(12 + r * std::cos(angle), 12.5 + r * std::sin(angle));
        }
        // The only difference between the two star icons is this fill.
        if (icon == ToneIcon::starFilled) p.setBrush(color);
        p.drawPolygon(star);
        break;
    }
    case ToneIcon::lock:
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        // The shackle's half ellipse ends at y 10. The two short lines carry it down to the body's
        // top edge at y 11.
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 10), QPointF(8, 11));
        p.drawLine(QPointF(16, 10), QPointF(16, 11));
        fillDot(QPointF(12, 16), 1.5);
        break;
    case ToneIcon::download:  // an arrow down onto a tray
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        p.drawPolyline(QPolygonF({{7, 10}, {12, 15}, {17, 10}}));
        p.drawPolyline(QPolygonF({{4, 15}, {4, 20}, {20, 20}, {20, 15}}));
        break;
    case ToneIcon::search:
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    case ToneIcon::sort:  // three lines, shorter downwards
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(4, 12), QPointF(15, 12));
        p.drawLine(QPointF(4, 17), QPointF(10, 17));
        break;
    case ToneIcon::touch:  // a pointing finger over a tap ring
        p.drawArc(QRectF(5, 2, 10, 10), 0, 180 * 16);
        p.drawPolyline(QPolygonF({{10, 21}, {7, 16}, {7, 14}, {8.5, 13.5}, {10, 15}, {10, 7}, {11.5, 5.5}, {13, 7},
                                  {13, 12}, {18, 13}, {19, 15}, {18, 21}}));
        break;
    case ToneIcon::moreVertical:
        fillDot(QPointF(12, 5), 1.8);
        fillDot(QPointF(12, 12), 1.8);
        fillDot(QPointF(12, 19), 1.8);
        break;
    case ToneIcon::back:
        p.drawLine(QPointF(20, 12), QPointF(4, 12));
        p.drawPolyline(QPolygonF({{10, 6}, {4, 12}, {10, 18}}));
        break;
    }
    p.restore();
}

// The backing store is size × ratio device pixels, for example 24 at 2.0 gives 48 x 48. The device
// pixel ratio keeps its logical size at 24, so the icon is drawn in logical units.
QPixmap toneIconPixmap(ToneIcon icon, const QColor& color, int size, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap holds undefined content, so it is cleared to transparent before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintToneIcon(painter, icon, QRectF(0, 0, size, size), color);
    return pixmap;
}

}  // namespace quillo::app

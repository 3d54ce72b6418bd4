/*
 * Draws each icon as one filled path on a 24 by 24 grid. pathFor picks the shape, paintQuilloIcon
 * scales the grid to the target box and fills it in one colour with no pen, and quilloIcon renders
 * it into 1x and 2x pixmaps. Line-style shapes become filled outlines through stroked, so line
 * icons and solid icons are drawn the same way. Holes are cut with subtracted, and parts are
 * joined with united or with the winding fill rule so that overlaps do not cancel.
 */
#include "design_system/quillo_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QPolygonF>
#include <QTransform>

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace quillo::app {
namespace {

// Shapes on a 24 x 24 grid.
QPainterPath lightningPath()
{
    QPainterPath p;
    // One closed polygon: down the left edge to y 13, out to x 10 and down to the tip at y 22,
    // then back up the right side.
    p.addPolygon(QPolygonF({{7, 2}, {7, 13}, {10, 13}, {10, 22}, {17, 10}, {13, 10}, {17, 2}}));
    p.closeSubpath();
    return p;
}

QPainterPath equalizerPath()
{
    QPainterPath p;
    // Five bars centred on y 12, each 2 wide, with heights 4, 12, 20, 12 and 4.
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
    // The shoulders curve up from the sides to the neck at (12, 14), two units below the head's
    // bottom at y 12.
    body.cubicTo(4, 15.3, 9.3, 14, 12, 14);
    body.cubicTo(14.7, 14, 20, 15.3, 20, 18);
    body.lineTo(20, 20);
    body.closeSubpath();
    // united merges head and body into one outline for the fill.
    return p.united(body);
}

QPainterPath gearPath()
{
    QPainterPath gear;
    gear.addEllipse(QPointF(12, 12), 7, 7);
    // Eight teeth, one every 45 degrees.
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        // One tooth above the centre, 3.2 wide and running from y 1.5 to 6.5; it overlaps the rim,
        // which starts at y 5, so the union leaves no gap.
        tooth.addRoundedRect(QRectF(10.4, 1.5, 3.2, 5), 0.8, 0.8);
        QTransform t;
        // Translate, rotate, translate back: this turns the tooth about the icon centre (12, 12)
        // rather than the origin.
        t.translate(12, 12);
        t.rotate(i * 45.0);
        t.translate(-12, -12);
        gear = gear.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(12, 12), 3, 3);
    // The 3-unit hole is cut only after all the teeth are joined.
    return gear.subtracted(hole);
}

// A line drawn `width` wide, as a filled outline, so every icon fills alike.
QPainterPath stroked(const QPainterPath& line, double width = 2.0)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // simplified() merges the outline's overlapping parts into a single non-overlapping shape.
    return stroker.createStroke(line).simplified();
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath p;
    // Expects at least one point: the first one starts the path and each later one adds a segment.
    auto it = points.begin();
    p.moveTo(*it);
    for (++it; it != points.end(); ++it) p.lineTo(*it);
    return p;
}

QPainterPath wavesPath()
{
    QPainterPath lines;
    // Three S-shaped lines from x 3 to 21, each rising then falling 3 units about its baseline.
    for (double y : {7.0, 12.0, 17.0}) {
        lines.moveTo(3, y);
        lines.cubicTo(6, y - 3, 9, y - 3, 12, y);
        lines.cubicTo(15, y + 3, 18, y + 3, 21, y);
    }
    return stroked(lines);
}

QPainterPath flamePath()
{
    QPainterPath p;
    p.moveTo(12, 2);
    p.cubicTo(13, 6, 19, 9, 19, 15);
    p.cubicTo(19, 19, 16, 22, 12, 22);
    p.cubicTo(8, 22, 5, 19, 5, 15);
    // The left side dips in to (8, 9), then turns back through a notch at (10.5, 13.5) before
    // climbing to the tip, which forms the inner tongue.
    p.cubicTo(5, 12, 7, 10, 8, 9);
    p.cubicTo(8, 12, 9, 13, 10.5, 13.5);
    p.cubicTo(10, 9, 11, 5, 12, 2);
    p.closeSubpath();
    QPainterPath core;
    core.addEllipse(QPointF(12, 17.5), 2.2, 2.8);
    // The oval core near the base is cut out as a hole.
    return p.subtracted(core);
}

QPainterPath musicNotePath()
{
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);  // overlapping parts fill, not cancel
    p.addEllipse(QPointF(9, 17.5), 3.5, 3);
    p.addRect(11, 4, 2, 13.5);
    QPainterPath flag;
    flag.addPolygon(QPolygonF({{11, 3}, {19, 6}, {19, 9.5}, {13, 7.5}, {13, 3}}));
    // The flag overlaps the stem between x 11 and 13, so the union joins them.
    return p.united(flag);
}

QPainterPath cloudPath()
{
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);  // overlapping parts fill, not cancel
    p.addEllipse(QPointF(9, 14), 5, 5);
    p.addEllipse(QPointF(14, 11), 6, 6);
    p.addEllipse(QPointF(18.5, 15), 3.5, 3.5);
    // The rectangle fills the flat base under the three circles, from y 14 to 19.
    p.addRect(5, 14, 15, 5);
    return p.simplified();
}

QPainterPath starPolygon(QPointF centre, double outer, double inner, int points)
{
    QPolygonF polygon;
    // Alternates outer and inner radius, so 2n vertices give an n-pointed star.
    for (int i = 0; i < points * 2; ++i) {
        const double radius = i % 2 == 0 ? outer : inner;
        // Starts at -pi/2, which points straight up on a y-down screen, and steps pi/n per vertex.
        // Example: 5 points step 36 degrees, with outer tips at -90, -18, 54, 126 and 198.
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / points;
        polygon << QPointF(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    }
    QPainterPath p;
    p.addPolygon(polygon);
    p.closeSubpath();
    return p;
}

QPainterPath starPath() { return starPolygon({12, 12.5}, 10, 4.2, 5); }

QPainterPath sparklesPath()
{
    // One large four-pointed spark, with two smaller ones at the upper and lower right.
    QPainterPath p = starPolygon({10, 13}, 8, 2.2, 4);
    p = p.united(starPolygon({18.5, 5.5}, 4, 1.2, 4));
    return p.united(starPolygon({18.5, 18.5}, 3, 0.9, 4));
}

QPainterPath factoryPath()
{
    QPainterPath p;
    // A sawtooth roof of two slopes rises to the chimney, which spans x 18 to 21.
    p.addPolygon(QPolygonF({{2, 21}, {2, 10}, {8, 13}, {8, 10}, {14, 13}, {14, 10}, {18, 12}, {18, 3}, {21, 3}, {21, 21}}));
    p.closeSubpath();
    QPainterPath windows;
    // Three square windows cut out along y 16.
    for (double x : {5.0, 10.0, 15.0}) windows.addRect(x, 16, 2.5, 2.5);
    return p.subtracted(windows);
}

QPainterPath songListPath()
{
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);  // overlapping parts fill, not cancel
    p.addRect(3, 5, 12, 2);
    p.addRect(3, 9, 12, 2);
    p.addRect(3, 13, 8, 2);
    // The note head sits after the shortest line; its stem is at x 16.5, with the flag to the
    // right.
    p.addEllipse(QPointF(15.5, 18), 2.5, 2.2);
    p.addRect(16.5, 6, 1.8, 12);
    p.addRect(16.5, 6, 4.5, 2);
    return p.simplified();
}

QPainterPath listPath()
{
    QPainterPath p;
    for (double y : {6.0, 12.0, 18.0}) {
        p.addEllipse(QPointF(4.5, y), 1.5, 1.5);
        // Each bullet dot gets a 2-wide bar centred on the dot's y.
        p.addRect(8, y - 1, 13, 2);
    }
    return p;
}

QPainterPath musicLibraryPath()
{
    QPainterPath back;
    back.addRoundedRect(QRectF(7, 2, 15, 15), 1.5, 1.5);
    QPainterPath note;
    note.setFillRule(Qt::WindingFill);
    note.addEllipse(QPointF(13, 12.5), 2.4, 2);
    note.addRect(14.2, 5, 1.6, 7.5);
    note.addRect(14.2, 5, 4, 1.8);
    QPainterPath stack = stroked(polyline({{3, 6}, {3, 21}, {18, 21}}));
    // The note is cut out of the front square, then the stroked L below and to the left is joined
    // on as the stack behind it.
    return back.subtracted(note).united(stack);
}

QPainterPath bookmarksPath()
{
    QPainterPath front;
    front.addPolygon(QPolygonF({{5, 6}, {15, 6}, {15, 22}, {10, 18.5}, {5, 22}}));
    front.closeSubpath();
    // An outlined second bookmark at the upper right sits behind the filled front one.
    QPainterPath back = stroked(polyline({{9, 3}, {19, 3}, {19, 18}}));
    return front.united(back);
}

QPainterPath tuningSlidersPath()
{
    QPainterPath p = stroked(polyline({{3, 6}, {21, 6}}));
    p = p.united(stroked(polyline({{3, 12}, {21, 12}})));
    p = p.united(stroked(polyline({{3, 18}, {21, 18}})));
    QPainterPath knobs;
    // The knobs sit at different points along the three lines, with radius 2.8 over the 2-wide
    // strokes.
    knobs.addEllipse(QPointF(15, 6), 2.8, 2.8);
    knobs.addEllipse(QPointF(8, 12), 2.8, 2.8);
    knobs.addEllipse(QPointF(13, 18), 2.8, 2.8);
    return p.united(knobs);
}

QPainterPath mutedSpeakerPath()
{
    QPainterPath speaker;
    speaker.addPolygon(QPolygonF({{3, 9}, {7, 9}, {12, 4}, {12, 20}, {7, 15}, {3, 15}}));
    speaker.closeSubpath();
    // Two stroked diagonals form the cross to the right of the speaker.
    QPainterPath cross = stroked(polyline({{15, 9}, {21, 15}}));
    cross = cross.united(stroked(polyline({{21, 9}, {15, 15}})));
    return speaker.united(cross);
}

QPainterPath recordPath()
{
    QPainterPath p;
    p.addEllipse(QPointF(12, 12), 8, 8);
    return p;
}

QPainterPath chevronPath(double degrees)
{
    // Drawn pointing right with a 2.5-wide stroke; other directions are rotations about the
    // centre.
    QPainterPath right = stroked(polyline({{9, 5}, {16, 12}, {9, 19}}), 2.5);
    QTransform t;
    t.translate(12, 12);
    t.rotate(degrees);
    t.translate(-12, -12);
    return t.map(right);
}

QPainterPath checkPath() { return stroked(polyline({{4, 12.5}, {9.5, 18}, {20, 6.5}}), 2.5); }

QPainterPath foldPath()
{
    // Two chevrons pointing at a line between them: fold the section away.
    QPainterPath p = stroked(polyline({{7, 3}, {12, 8}, {17, 3}}));
    p = p.united(stroked(polyline({{7, 21}, {12, 16}, {17, 21}})));
    return p.united(stroked(polyline({{4, 12}, {20, 12}})));
}

QPainterPath plusPath()
{
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);  // overlapping parts fill, not cancel
    p.addRect(11, 4, 2, 16);
    p.addRect(4, 11, 16, 2);
    return p.simplified();
}

QPainterPath minusPath()
{
    QPainterPath p;
    p.addRect(4, 11, 16, 2);
    return p;
}

QPainterPath downloadPath()
{
    // An arrow down into a tray.
    QPainterPath p = stroked(polyline({{12, 3}, {12, 15}}));
    p = p.united(stroked(polyline({{7, 10}, {12, 15}, {17, 10}})));
    return p.united(stroked(polyline({{4, 16}, {4, 20}, {20, 20}, {20, 16}})));
}

QPainterPath historyPath()
{
    // A clock face drawn as an arrow turning back, with its two hands.
    QPainterPath arc;
    // arcMoveTo puts the start at 160 degrees; the negative sweep of 320 then runs clockwise and
    // leaves a 40-degree gap.
    arc.arcMoveTo(QRectF(4, 4, 16, 16), 160);
    arc.arcTo(QRectF(4, 4, 16, 16), 160, -320);
    QPainterPath p = stroked(arc);
    // The arrowhead sits at the arc's start on the left.
    p = p.united(stroked(polyline({{2.5, 8.5}, {4.5, 11.5}, {7.5, 9.5}})));
    // The hands run from the centre up to y 7.5 and down-right to (15, 14).
    return p.united(stroked(polyline({{12, 7.5}, {12, 12}, {15, 14}})));
}

QPainterPath sharePath()
{
    // Three joined points.
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    p.addEllipse(QPointF(18, 5), 3, 3);
    p.addEllipse(QPointF(6, 12), 3, 3);
    p.addEllipse(QPointF(18, 19), 3, 3);
    // The connecting lines are stroked from centre to centre and then united with the dots.
    p = p.united(stroked(polyline({{18, 5}, {6, 12}, {18, 19}})));
    return p.simplified();
}

QPainterPath pathFor(QuilloIcon icon)
{
    switch (icon) {
    case QuilloIcon::lightning: return lightningPath();
    case QuilloIcon::equalizer: return equalizerPath();
    case QuilloIcon::person: return personPath();
    case QuilloIcon::gear: return gearPath();
    case QuilloIcon::waves: return wavesPath();
    case QuilloIcon::flame: return flamePath();
    case QuilloIcon::musicNote: return musicNotePath();
    case QuilloIcon::cloud: return cloudPath();
    case QuilloIcon::star: return starPath();
    case QuilloIcon::sparkles: return sparklesPath();
    case QuilloIcon::factory: return factoryPath();
    case QuilloIcon::songList: return songListPath();
    case QuilloIcon::list: return listPath();
    case QuilloIcon::musicLibrary: return musicLibraryPath();
    case QuilloIcon::bookmarks: return bookmarksPath();
    case QuilloIcon::tuningSliders: return tuningSlidersPath();
    case QuilloIcon::mutedSpeaker: return mutedSpeakerPath();
    case QuilloIcon::record: return recordPath();
    // Positive rotation is clockwise on a y-down screen, so 90 points down and -90 points up.
    case QuilloIcon::chevronLeft: return chevronPath(180);
    case QuilloIcon::chevronRight: return chevronPath(0);
    case QuilloIcon::chevronUp: return chevronPath(-90);
    case QuilloIcon::chevronDown: return chevronPath(90);
    case QuilloIcon::check: return checkPath();
    case QuilloIcon::fold: return foldPath();
    case QuilloIcon::plus: return plusPath();
    case QuilloIcon::minus: return minusPath();
    case QuilloIcon::download: return downloadPath();
    case QuilloIcon::history: return historyPath();
    case QuilloIcon::share: return sharePath();
    }
    // Reached only for a value outside the listed enumerators; the empty path draws nothing.
    return {};
}

}  // namespace

void paintQuilloIcon(QPainter& painter, QuilloIcon icon, const QRectF& box, const QColor& color)
{
    // save and restore give the caller back its transform, pen and brush after drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // x and y are scaled separately, so a non-square box stretches the icon.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    painter.setPen(Qt::NoPen);
    // Fill only, with no outline: every shape above is already a filled area.
    painter.setBrush(color);
    painter.drawPath(pathFor(icon));
    painter.restore();
}

QIcon quilloIcon(QuilloIcon icon, const QColor& color, int size)
{
    QIcon result;
    for (int scale : {1, 2}) {
        // Each scale gets size times scale device pixels; with the ratio set, both pixmaps have
        // the same logical size and the icon can pick the sharper one on a high-density screen.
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

/*
 * Paints one of the four SongBoardSymbol glyphs as lines and paths on a transparent pixmap and
 * wraps it in a QIcon. Every coordinate is a fraction of size, so each glyph scales with the
 * requested size.
 */
#include "features/song_boards/song_board_icons.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quillo::app {

QIcon songBoardIcon(SongBoardSymbol symbol, const QColor& color, int size)
{
    // The pixmap has twice as many device pixels as its logical size: with size 24 it is 48×48
    // pixels shown as 24×24.
    const qreal ratio = 2.0;  // sharp on scaled screens
    QPixmap pixmap(static_cast<int>(size * ratio), static_cast<int>(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The stroke width scales with size: 2 for 24, 2.5 for 30. Round caps and joins soften the
    // line ends.
    QPen pen(color, s / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (symbol) {
    // The circle is inset by 8% on every side, and the triangle is filled because the brush is set
    // just before it is drawn.
    case SongBoardSymbol::playCircle: {
        p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        QPainterPath triangle;
        triangle.moveTo(s * 0.40, s * 0.30);
        triangle.lineTo(s * 0.72, s * 0.50);
        triangle.lineTo(s * 0.40, s * 0.70);
        triangle.closeSubpath();
        p.setBrush(color);
        p.drawPath(triangle);
        break;
    }
    // Two long parallel edges, the cap between them and two short lines meeting at the tip.
    case SongBoardSymbol::edit: {
        p.drawLine(QPointF(s * 0.22, s * 0.78), QPointF(s * 0.70, s * 0.30));
        p.drawLine(QPointF(s * 0.62, s * 0.22), QPointF(s * 0.78, s * 0.38));
        p.drawLine(QPointF(s * 0.16, s * 0.84), QPointF(s * 0.22, s * 0.66));
        p.drawLine(QPointF(s * 0.16, s * 0.84), QPointF(s * 0.34, s * 0.78));
        p.drawLine(QPointF(s * 0.22, s * 0.66), QPointF(s * 0.62, s * 0.22));
        p.drawLine(QPointF(s * 0.34, s * 0.78), QPointF(s * 0.78, s * 0.38));
        break;
    }
    // Two horizontal lines form the lid. The body path is left open at the top, and two lines
    // inside it mark the can.
    case SongBoardSymbol::remove: {
        p.drawLine(QPointF(s * 0.18, s * 0.26), QPointF(s * 0.82, s * 0.26));
        p.drawLine(QPointF(s * 0.40, s * 0.16), QPointF(s * 0.60, s * 0.16));
        QPainterPath can;
        can.moveTo(s * 0.26, s * 0.30);
        can.lineTo(s * 0.31, s * 0.86);
        can.lineTo(s * 0.69, s * 0.86);
        can.lineTo(s * 0.74, s * 0.30);
        p.drawPath(can);
        p.drawLine(QPointF(s * 0.43, s * 0.40), QPointF(s * 0.44, s * 0.74));
        p.drawLine(QPointF(s * 0.57, s * 0.40), QPointF(s * 0.56, s * 0.74));
        break;
    }
    // Two diagonals from 26% to 74% make an X.
    case SongBoardSymbol::clear:
        p.drawLine(QPointF(s * 0.26, s * 0.26), QPointF(s * 0.74, s * 0.74));
        p.drawLine(QPointF(s * 0.74, s * 0.26), QPointF(s * 0.26, s * 0.74));
        break;
    }
    // Ends painting before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

}  // namespace quillo::app

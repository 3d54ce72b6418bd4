#pragma once
// The small icons of the library screens, drawn as vector shapes on a 24 x 24
// grid in one colour.
#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace quillo::app {

enum class ToneIcon {
    compare,
    close,
    equalizer,
    warning,
    tickCircle,
    exclamationCircle,
    question,
    noEntry,
    ampChip,
    speaker,
    file,
    info,
    warningTriangle,
    questionOutline,
    science,
    healing,
    pencil,
    folder,
    bin,
    headphones,
    libraryAdd,
    starOutline,
    starFilled,
    lock,
    download,
    search,
    sort,
    touch,
    moreVertical,
    back,
};

void paintToneIcon(QPainter& painter, ToneIcon icon, const QRectF& box, const QColor& color);
QPixmap toneIconPixmap(ToneIcon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0);

}  // namespace quillo::app

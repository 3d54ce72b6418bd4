#pragma once
// The application's own icons, drawn as vector shapes on a 24 x 24 grid so they
// are sharp at any scale: the shell's tabs and the subjects the live screens
// show (card icons, sheet headings, buttons).
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace quillo::app {

enum class QuilloIcon {
    lightning,
    equalizer,
    person,
    gear,
    waves,
    flame,
    musicNote,
    cloud,
    star,
    sparkles,
    factory,
    songList,
    list,
    musicLibrary,
    bookmarks,
    tuningSliders,
    mutedSpeaker,
    record,
    chevronLeft,
    chevronRight,
    chevronUp,
    chevronDown,
    check,
    fold,
    plus,
    minus,
    download,
    history,
    share,
};

// Every icon, for tests and previews.
inline constexpr QuilloIcon kAllQuilloIcons[] = {
    QuilloIcon::lightning,    QuilloIcon::equalizer,   QuilloIcon::person,       QuilloIcon::gear,
    QuilloIcon::waves,        QuilloIcon::flame,       QuilloIcon::musicNote,    QuilloIcon::cloud,
    QuilloIcon::star,         QuilloIcon::sparkles,    QuilloIcon::factory,      QuilloIcon::songList,
    QuilloIcon::list,         QuilloIcon::musicLibrary, QuilloIcon::bookmarks,   QuilloIcon::tuningSliders,
    QuilloIcon::mutedSpeaker, QuilloIcon::record,      QuilloIcon::chevronLeft,  QuilloIcon::chevronRight,
    QuilloIcon::chevronUp,    QuilloIcon::chevronDown, QuilloIcon::check,        QuilloIcon::fold,
    QuilloIcon::plus,         QuilloIcon::minus,       QuilloIcon::download,     QuilloIcon::history,
    QuilloIcon::share,
};

// Draws the icon filling `box` (a square works best) in `color`.
void paintQuilloIcon(QPainter& painter, QuilloIcon icon, const QRectF& box, const QColor& color);

// The icon as a QIcon of the given logical size.
QIcon quilloIcon(QuilloIcon icon, const QColor& color, int size = 24);

}  // namespace quillo::app

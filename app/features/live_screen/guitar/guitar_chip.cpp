/*
 * Implements the guitar chip, a fixed-size button that shows the current guitar and pickup choice.
 * GuitarChipModel::of derives the name, the second line and the art to draw from the guitar
 * settings. The chip rebuilds that model on refresh and on every paint, and draws a frame, a strip
 * of guitar art through QuilloGuitarArt::paintArt, the name and the second line. It repaints when
 * the own-guitar photo changes, and a tap runs the given callback.
 */
#include "features/live_screen/guitar/guitar_chip.h"

#include "features/live_screen/guitar/guitar_art.h"
#include "features/rig/guitar_catalogue.h"
#include "features/rig/my_guitar_photo.h"
#include "shared/event_guard.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quillo::app {

GuitarChipModel GuitarChipModel::of(const QuilloGuitarSettings& settings)
{
    GuitarChipModel chip;
    // The own guitar counts as not chosen: it gets a grey frame, the line "ORIGINAL" and no lit
    // pickups.
    chip.chosen = settings.model != GuitarCatalogue::kOwnGuitar;
    const QuilloGuitarModel& entry = GuitarCatalogue::modelOrFirst(settings.model);
    const int count = static_cast<int>(entry.pickupOptions.size());
    chip.shortName = quilloGuitarShortName(settings.model);
    // The 1-based position is clamped to the model's options. With three options, position 0 shows
    // the first label and position 9 shows the third. A model with no options also shows
    // "ORIGINAL".
    chip.secondLine = chip.chosen && count > 0
                          ? entry.pickupOptions[static_cast<std::size_t>(std::clamp(settings.position - 1, 0, count - 1))].label
                          : QStringLiteral("ORIGINAL");
    chip.artModel = settings.model;
    if (chip.chosen) chip.artPosition = settings.position;
    return chip;
}

QuilloGuitarChip::QuilloGuitarChip(const QuilloGuitarSettings& settings, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("guitarChip"));
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Escolher o violão e a captação"));
    // Without a callback, the chip still clicks but nothing runs.
    if (onTap) connect(this, &QAbstractButton::clicked, this, guarded("QUILLO DEBUG:", std::move(onTap)));
    connect(&QuilloMyGuitarPhoto::instance(), &QuilloMyGuitarPhoto::fileChanged, this, [this] { update(); });
    refresh();
}

void QuilloGuitarChip::refresh()
{
    const GuitarChipModel chip = chipModel();
    // The button text joins both lines, while paintEvent draws from the model on its own.
    setText(chip.shortName + QLatin1Char(' ') + chip.secondLine);
    update();
}

void QuilloGuitarChip::paintEvent(QPaintEvent*)
{
    const GuitarChipModel chip = chipModel();
    const QColor amber = QColor::fromRgba(PickupGlowGeometry::kAmber);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 pixel so the 2-pixel chosen pen is not clipped at the edges.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    // When chosen, the fill is amber at 12% alpha with a 2-pixel amber pen; otherwise it is an
    // opaque dark fill with a 1-pixel grey pen.
    QColor fill = chip.chosen ? amber : QColor(0xFF1B2029u);
    if (chip.chosen) fill.setAlphaF(0.12f);
    painter.setBrush(fill);
    painter.setPen(chip.chosen ? QPen(amber, 2) : QPen(QColor(0xFF3A4250u), 1));
    painter.drawRoundedRect(frame, 12, 12);

    // A strip 28 pixels high with 4-pixel side margins; paintArt keeps 55:21 inside it, so the
    // picture is about 73 pixels wide (28 × 55 / 21) and centred.
    QuilloGuitarArt::paintArt(painter, QRectF(4, 3, width() - 8, 28), chip.artModel, chip.artPosition);

    QFont name = font();
    name.setPixelSize(11);
    name.setBold(true);
    painter.setFont(name);
    painter.setPen(chip.chosen ? amber : QColor(0xFFF5F6F8u));
    const QRectF nameBox(6, 31, width() - 12, 15);
    // Long names are cut with an ellipsis to fit the box width.
    painter.drawText(nameBox, Qt::AlignCenter, QFontMetrics(name).elidedText(chip.shortName, Qt::ElideRight,
                                                                              static_cast<int>(nameBox.width())));
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    painter.setPen(QColor(0xFF9AA3B2u));
    // The whole line, descenders and accents included, inside the frame.
    const QRectF lineBox(6, 46, width() - 12, QFontMetricsF(small).height() + 1);
    painter.drawText(lineBox, Qt::AlignCenter, QFontMetrics(small).elidedText(chip.secondLine, Qt::ElideRight,
                                                                               static_cast<int>(lineBox.width())));
}

}  // namespace quillo::app

/*
 * Paints an on/off switch as a rounded track with a round thumb, and wraps it in a row of title
 * and subtitle whose whole area flips it. The switch is a checkable QAbstractButton, so its own
 * click toggles it and emits clicked, which the tile forwards. A release elsewhere on the row is
 * handled by the tile, which toggles the switch and emits clicked with the new state. The tile's
 * setChecked goes straight to the switch and emits no clicked.
 */
#include "design_system/quillo_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quillo::app {

QuilloSwitch::QuilloSwitch(QColor accent, QWidget* parent) : QAbstractButton(parent), m_accent(accent)
{
    // Checkable so a click flips isChecked(), which paintEvent reads to choose the track, colours
    // and thumb side.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Fixed in both directions, so layouts keep the switch at its 52 x 32 sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QuilloSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset 2 px at the sides and 4 px at the top and bottom: at 52 x 32 the track is 48 x 24 with
    // radius 12, a pill.
    const QRectF track(2, 4, width() - 4, height() - 8);
    const double radius = track.height() / 2;
    QColor trackColour = isChecked() ? m_accent : QColor(0xFF2A3140u);
    // The checked track is the accent at alpha 110 of 255, so the solid accent thumb stands out on
    // it.
    if (isChecked()) trackColour.setAlpha(110);
    p.setPen(isChecked() ? Qt::NoPen : QPen(QColor(0xFF5C6370u), 1.5));
    p.setBrush(trackColour);
    p.drawRoundedRect(track, radius, radius);
    // A 3 px gap on every side of the thumb: at the hint size the thumb is 18 px, with x = 5 when
    // off and 50 - 3 - 18 = 29 when on.
    const double thumb = track.height() - 6;
    const double x = isChecked() ? track.right() - 3 - thumb : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? m_accent : QColor(0xFF9AA3B2u));
    p.drawEllipse(QRectF(x, track.top() + 3, thumb, thumb));
}

QuilloSwitchTile::QuilloSwitchTile(const QString& title, const QString& subtitle, QColor accent, QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setStyleSheet(QStringLiteral("color: #F5F6F8; font-size: 15px;"));
    texts->addWidget(m_title);
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setStyleSheet(QStringLiteral("color: #9AA3B2; font-size: 13px;"));
    // An empty subtitle hides its label so it takes no space in the column.
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_subtitle);
    // Stretch 1 gives the texts all spare width, which pushes the switch to the right edge.
    row->addLayout(texts, 1);
    m_switch = new QuilloSwitch(accent, this);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    connect(m_switch, &QuilloSwitch::clicked, this, &QuilloSwitchTile::clicked);
}

void QuilloSwitchTile::setChecked(bool checked) { m_switch->setChecked(checked); }
bool QuilloSwitchTile::isChecked() const { return m_switch->isChecked(); }

// Only a left release inside the row flips the switch. Other buttons, and releases outside the
// row, go to QWidget's default handling.
void QuilloSwitchTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_switch->toggle();
        emit clicked(m_switch->isChecked());
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace quillo::app

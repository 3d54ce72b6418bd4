/*
 * Draws the MORPH ring and turns touches on it into calls on the LiveMorphController. Painting and
 * refresh read buttonLook() fresh each time, and the controller's changed signal triggers refresh,
 * so the widget keeps no copy of morph state. A press starts a single-shot long-press timer and
 * forwards buttonPress. A release forwards buttonRelease and then buttonTap, unless the long press
 * already acted. Sliding off the button or hiding it forwards buttonCancel instead. m_pressed and
 * m_longPressActed keep a release that follows a cancel or a consumed long press from counting as
 * a tap.
 */
#include "features/live_screen/live_morph_button.h"

#include "design_system/quillo_icons.h"
#include "features/live_screen/live_morph_controller.h"
#include "shared/event_guard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace quillo::app {
namespace {

constexpr QRgb kRingTrack = 0xFF2A3140;
constexpr const char* kPrefix = "QUILLO MORPH:";

}  // namespace

LiveMorphButton::LiveMorphButton(LiveMorphController& morph, std::function<QColor()> color, QWidget* parent)
    : QWidget(parent), m_morph(morph), m_color(std::move(color))
{
    setObjectName(QStringLiteral("liveMorphButton"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // The size is fixed to the 76×76 hint, so the ring geometry in paintEvent and the corner
    // position of the edit button are the same at every window size.
    setFixedSize(sizeHint());
    m_edit = new QToolButton(this);
    m_edit->setObjectName(QStringLiteral("liveMorphEdit"));
    m_edit->setFocusPolicy(Qt::NoFocus);
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setToolTip(QStringLiteral("Editar o MORPH deste preset"));
    m_edit->setIcon(quilloIcon(QuilloIcon::gear, Qt::white, 14));
    m_edit->setIconSize(QSize(14, 14));
    m_edit->setFixedSize(22, 22);
    m_edit->setStyleSheet(QStringLiteral("QToolButton { color: white; background: #2A3140; border: 1px solid #0B0D12;"
                                         " border-radius: 11px; font-size: 10pt; padding: 0; }"));
    // The edit button is a child that takes its own mouse events, so clicking it opens the editor
    // without starting a press on the ring underneath.
    connect(m_edit, &QToolButton::clicked, this, guarded(kPrefix, [this] { m_morph.openEditor(); }));
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, guarded(kPrefix, [this] {
                // The timer only acts while the finger is still down. The controller's answer is
                // stored so the release that follows skips buttonTap when the long press already
                // opened the editor.
                if (m_pressed) m_longPressActed = m_morph.buttonLongPress();
            }));
    connect(&m_morph, &LiveMorphController::changed, this, &LiveMorphButton::refresh);
    refresh();
}

void LiveMorphButton::refresh()
{
    const LiveMorphButtonLook look = m_morph.buttonLook();
    setToolTip(look.toolTip);
    setAccessibleName(QStringLiteral("MORPH ") + look.letter);
    m_edit->setVisible(look.hasMorph);
    update();
}

// Pins the edit button to the top-right corner. On the 76-px widget the 22-px button lands at x =
// 54, y = 0.
void LiveMorphButton::resizeEvent(QResizeEvent*) { m_edit->move(width() - m_edit->width(), 0); }

void LiveMorphButton::paintEvent(QPaintEvent*)
{
    const LiveMorphButtonLook look = m_morph.buttonLook();
    const QColor color = m_color ? m_color() : QColor(Qt::white);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An 8-px inset turns the 76×76 widget into a 60×60 ring, which leaves room for the half of
    // the 5-px pen that falls outside the ellipse.
    const QRectF ring = QRectF(rect()).adjusted(8, 8, -8, -8);
    painter.setPen(QPen(QColor::fromRgba(kRingTrack), 5, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(QColor(0x0B, 0x0D, 0x12));
    painter.drawEllipse(ring);
    // A progress of 0 (side A at rest, or no morph) draws no arc. For 0.25 the span is
    // -0.25·360·16 = -1440 sixteenths of a degree, which is a quarter turn. Values above 1 are
    // clamped to a full circle.
    if (look.progress > 0.0) {
        painter.setPen(QPen(color, 5, Qt::SolidLine, Qt::RoundCap));
        // Clockwise from the top.
        painter.drawArc(ring, 90 * 16, -static_cast<int>(std::min(look.progress, 1.0) * 360.0 * 16.0));
    }
    QFont small = font();
    small.setPointSize(7);
    small.setBold(true);
    painter.setFont(small);
    painter.setPen(QColor(255, 255, 255, 150));
    // The label and the letter are placed as fractions of the ring. On the 60-px ring "MORPH"
    // takes a band 14.4 px high starting 10.8 px down, and the letter takes 30 px starting 21.6 px
    // down.
    const QRectF label(ring.left(), ring.top() + ring.height() * 0.18, ring.width(), ring.height() * 0.24);
    painter.drawText(label, Qt::AlignCenter, QStringLiteral("MORPH"));
    QFont big = font();
    big.setPointSize(17);
    big.setBold(true);
    painter.setFont(big);
    painter.setPen(look.letterInCardColor ? color : QColor(Qt::white));
    const QRectF letter(ring.left(), ring.top() + ring.height() * 0.36, ring.width(), ring.height() * 0.5);
    painter.drawText(letter, Qt::AlignCenter, look.letter);
}

void LiveMorphButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressed = true;
    // Cleared on every press so a long press on an earlier gesture cannot suppress this gesture's
    // tap.
    m_longPressActed = false;
    m_longPress.start();
    runGuarded(kPrefix, [this] { m_morph.buttonPress(); });
}

void LiveMorphButton::mouseMoveEvent(QMouseEvent* event)
{
    // Sliding the finger off the button cancels the press.
    if (m_pressed && !rect().contains(event->position().toPoint())) cancelPress();
}

void LiveMorphButton::mouseReleaseEvent(QMouseEvent* event)
{
    // After cancelPress has cleared m_pressed, the release is ignored, so sliding off and then
    // lifting sends neither a release nor a tap.
    if (event->button() != Qt::LeftButton || !m_pressed) return;
    m_pressed = false;
    // The timer is stopped before forwarding, so a long press can no longer fire for a gesture
    // that has already ended.
    m_longPress.stop();
    runGuarded(kPrefix, [this] {
        m_morph.buttonRelease();
        if (!m_longPressActed) m_morph.buttonTap();
    });
}

void LiveMorphButton::hideEvent(QHideEvent*)
{
    // A hidden widget gets no release, so without this a momentary morph would stay held on B.
    if (m_pressed) cancelPress();
}

void LiveMorphButton::cancelPress()
{
    m_pressed = false;
    m_longPress.stop();
    // Sends buttonCancel rather than the release path, so no tap can follow the cancel.
    runGuarded(kPrefix, [this] { m_morph.buttonCancel(); });
}

}  // namespace quillo::app

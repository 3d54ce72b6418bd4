/*
 * Turns a left press followed by a left release inside the frame into tapped(). Both events are
 * accepted, so they do not reach parent widgets.
 */
#include "design_system/tap_frame.h"

#include <QMouseEvent>

namespace quillo::app {

void TapFrame::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TapFrame::mouseReleaseEvent(QMouseEvent* event)
{
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap) emit tapped();
}

}  // namespace quillo::app

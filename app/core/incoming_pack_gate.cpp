/*
 * Wraps one child widget in a zero-margin layout and forwards focus to it; a null child becomes an
 * empty widget of zero size.
 */
#include "core/incoming_pack_gate.h"

#include <QVBoxLayout>

namespace quillo::app {

QuilloIncomingPackGate::QuilloIncomingPackGate(AppRouter& router, QWidget* child, QWidget* parent)
    : QWidget(parent), m_router(router), m_child(child ? child : new QWidget)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!child) m_child->setFixedSize(0, 0);
    layout->addWidget(m_child);
    setFocusProxy(m_child);
}

}  // namespace quillo::app

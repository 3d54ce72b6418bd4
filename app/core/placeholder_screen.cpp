/*
 * Builds a centred page for a screen that is not built yet: the brand mark at the top, a stretch,
 * the plain-text title and wrapped description, then a larger bottom stretch. addLink adds buttons
 * just above that last stretch, so links stack under the description in the order they are added.
 */
#include "core/placeholder_screen.h"

#include "design_system/quillo_brand_mark.h"
#include "design_system/quillo_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::app {

PlaceholderScreen::PlaceholderScreen(const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent), m_title(title)
{
    setObjectName(QStringLiteral("quilloPage"));
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);

    // The layout is kept in m_layout so addLink can insert into it after construction.
    auto* layout = m_layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(12);
    layout->addWidget(new QuilloBrandMark(26, this));
    layout->addStretch(1);

    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    setTextRole(heading, TextRole::displayLarge);
    layout->addWidget(heading);

    auto* body = new QLabel(description, this);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    setTextRole(body, TextRole::bodyMedium);
    layout->addWidget(body);
    layout->addStretch(2);
}

QPushButton* PlaceholderScreen::addLink(const QString& text)
{
    auto* button = makeRaisedButton(text, this);
    button->setMaximumWidth(480);
    // count() - 1 is the bottom stretch, so each button lands below the earlier ones. With mark,
    // stretch, title, body and stretch (5 items), the first link goes in at index 4.
    m_layout->insertWidget(m_layout->count() - 1, button, 0, Qt::AlignHCenter);
    return button;
}

}  // namespace quillo::app

/*
 * Turns a screen into a styled page holding a borderless scroll area. Inside it is a transparent
 * content widget with one vertical column, and that column is returned for the caller to fill.
 */
#include "features/settings/scrolling_page.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace quillo::app {

QVBoxLayout* makeScrollingPage(QWidget& screen)
{
    screen.setObjectName(QStringLiteral("quilloPage"));
    // The object name together with WA_StyledBackground lets a stylesheet rule for quilloPage
    // paint the screen's background.
    screen.setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(&screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&screen);
    // A resizable widget follows the area's width, and with the horizontal bar off, contents wrap
    // instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("scrollingPageColumn"));
    // The selector is scoped by object name, so child widgets do not inherit the transparent
    // background.
    page->setStyleSheet(QStringLiteral("QWidget#scrollingPageColumn { background: transparent; }"));
    scroll->setWidget(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(10);
    return column;
}

}  // namespace quillo::app

/*
 * Shared building blocks for the song-board pages. They provide a tappable row frame that exposes
 * its horizontal layout through row(), flat round buttons for the row ends, plain-text labels
 * styled by inline stylesheets, and the top bar. The top bar hands its back arrow out through an
 * out-parameter and registers it as the page's close control. Both the editor and the MÚSICAS
 * screen build their rows from these pieces.
 */
#include "features/song_boards/song_board_rows.h"

#include "design_system/quillo_icons.h"
#include "shared/page_close.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>

namespace quillo::app {

SongBoardRow::SongBoardRow(QWidget* parent) : TapFrame(parent)
{
    setObjectName(QStringLiteral("songBoardRow"));
    // The selector is scoped by object name so the labels and buttons inside do not take the
    // frame's border and background.
    setStyleSheet(QStringLiteral("QFrame#songBoardRow { background: #121821; border: 1px solid #1E2633;"
                                 " border-radius: 12px; }"));
    setCursor(Qt::PointingHandCursor);
    // Installed on the row itself; callers add their widgets through row().
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(14, 10, 10, 10);
    m_row->setSpacing(12);
}

// A 40×40 size with a 20px radius makes the pressed background a circle. NoFocus keeps a tap from
// taking keyboard focus.
QToolButton* songBoardRowButton(const QIcon& icon, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 40);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 20px; background: transparent; }"
                                         "QToolButton:pressed { background: #1C2533; }"));
    return button;
}

QLabel* songBoardText(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text, so a song name containing markup characters is shown as typed.
    label->setTextFormat(Qt::PlainText);
    // The colour is spelled out from its components so alpha survives: QColor(255,255,255,140)
    // becomes rgba(255,255,255,140).
    const QString rgba = QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;"
                                        " border: none;")
                             .arg(rgba)
                             .arg(pixelSize)
                             .arg(weight));
    return label;
}

// `back` must point to valid storage; the arrow is written through it just before returning.
QWidget* songBoardAppBar(const QString& title, QWidget* page, QToolButton** back)
{
    auto* bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("songBoardBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#songBoardBar { background: #10141B; }"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 8, 16, 8);
    row->setSpacing(8);
    auto* arrow = new QToolButton(bar);
    arrow->setIcon(quilloIcon(QuilloIcon::chevronLeft, Qt::white, 24));
    arrow->setIconSize(QSize(24, 24));
    arrow->setAutoRaise(true);
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setToolTip(QStringLiteral("Voltar"));
    row->addWidget(arrow);
    // The caller still connects the arrow's clicked signal to its own close action, as both
    // screens do.
    setPageCloseControl(page, arrow);
    auto* name = songBoardText(title, 17, 800, Qt::white, bar);
    row->addWidget(name, 1);
    *back = arrow;
    return bar;
}

}  // namespace quillo::app

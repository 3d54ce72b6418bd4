#include "features/song_engine/song_pages.h"

#include "design_system/plain_label.h"
#include "shared/page_close.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::app {

SongStandInPage::SongStandInPage(const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("songPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#songPage { background: #0B0D12; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->addWidget(plainLabel(title, this, 16, true, Qt::white));
    column->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("FECHAR"), this);
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QPushButton::clicked, this, &SongStandInPage::closeRequested);
    // Registers the button with the shared page-close helper after its click is already wired to
    // closeRequested.
    setPageCloseControl(this, close);
    column->addWidget(close);
}

SongPlaybackScreen::SongPlaybackScreen(QWidget* parent) : SongStandInPage(QStringLiteral("SONG"), parent) {}

}  // namespace quillo::app

#include "features/tone_match/presentation/tone_match_screen.h"

#include "shared/page_close.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::app {

ToneMatchScreen::ToneMatchScreen(ToneCloneImport importClone, QWidget* parent)
    : QWidget(parent), m_importClone(std::move(importClone))
{
    setObjectName(QStringLiteral("toneMatchScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#toneMatchScreen { background: #0B0E13; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    auto* title = new QLabel(QStringLiteral("CLONAR TOM"), this);
    title->setStyleSheet(QStringLiteral("color: #F5F6F8; font-size: 20px; font-weight: 700;"));
    column->addWidget(title);
    column->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("FECHAR"), this);
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QPushButton::clicked, this, &ToneMatchScreen::closeRequested);
    setPageCloseControl(this, close);
    column->addWidget(close);
    m_close = close;
}

}  // namespace quillo::app

#include "features/song_engine/song_pages.h"

#include "design_system/bottom_sheet.h"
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
    setPageCloseControl(this, close);
    column->addWidget(close);
}

SongPresetScreen::SongPresetScreen(QuilloEngineBridge& bridge, QuilloCabinetIrManager& cabinetIrs, SongBoardPlayer onPlay,
                                   QWidget* parent)
    : SongStandInPage(QStringLiteral("MÚSICAS"), parent), m_bridge(bridge), m_cabinetIrs(cabinetIrs), m_onPlay(std::move(onPlay))
{
}

ShowSongsSheet::ShowSongsSheet(std::optional<QDateTime> scheduledAt, std::int64_t showId, QString showName,
                               SongBoardPlayer onPlayNow, QWidget* parent)
    : QWidget(parent)
    , m_scheduledAt(std::move(scheduledAt))
    , m_showId(showId)
    , m_showName(std::move(showName))
    , m_onPlayNow(std::move(onPlayNow))
{
    setObjectName(QStringLiteral("showSongsSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(6);
    column->addWidget(plainLabel(m_showName, this, 16, true, Qt::white));
    if (m_scheduledAt)
        column->addWidget(plainLabel(m_scheduledAt->toString(QStringLiteral("dd/MM/yyyy")), this, 11, false,
                                QColor(255, 255, 255, 170)));
    column->addStretch(1);
}

ShowSongsSheet* showShowSongsSheet(QWidget* context, std::optional<QDateTime> scheduledAt, std::int64_t showId,
                                   const QString& showName, SongBoardPlayer onPlayNow)
{
    if (!context || !context->isVisible()) return nullptr;
    auto* content = new ShowSongsSheet(std::move(scheduledAt), showId, showName, std::move(onPlayNow));
    BottomSheetOptions options;
    options.initialFraction = 0.6;
    options.minFraction = 0.35;
    options.maxFraction = 0.9;
    BottomSheet::open(context, content, options);
    return content;
}

}  // namespace quillo::app

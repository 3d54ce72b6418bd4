/*
 * Draws a show's set list inside a bottom sheet and turns taps into controller calls.
 * `ShowSongsSheet` owns a `ShowSongsSheetController` and rebuilds every row from `rows()` each
 * time the controller emits `changed`. While the set list is loading, a single "…" stands in for
 * the rows. Each row has a preview button, wired only when the track has a local file, plus its
 * board's preset names and a "Tocar Agora" button. `playNow` asks the controller for an action;
 * with none, it shows the no-board notice. Otherwise it closes the enclosing bottom sheet before
 * the action runs. `showShowSongsSheet` builds the sheet from the program's sources and opens it.
 */
#include "features/profile/presentation/show_songs_sheet.h"

#include "design_system/clear_layout.h"
#include "design_system/plain_label.h"
#include "design_system/bottom_sheet.h"
#include "features/profile/domain/quillo_profile_format.h"
#include "l10n/quillo_strings.h"
#include "shared/event_guard.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillo::app {

namespace {

// The preview mark: an outlined play circle, or a filled pause circle while the song plays.
QIcon previewIcon(bool playing)
{
    // The 44×44 pixmap is painted at a 2× scale in a 22×22 space, which matches the 22×22 icon
    // size set on the preview button.
    QPixmap pixmap(44, 44);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    const QColor accent(0xFF6A2B), dim(0x8A93A6);
    if (playing) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(QRectF(1, 1, 20, 20));
        // The pause bars use the dark background colour, so they show as gaps cut into the filled
        // circle.
        p.setBrush(QColor(0x0B0D12));
        p.drawRect(QRectF(7.5, 6.5, 2.5, 9));
        p.drawRect(QRectF(12, 6.5, 2.5, 9));
    } else {
        p.setPen(QPen(dim, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.5, 1.5, 19, 19));
        p.setPen(Qt::NoPen);
        p.setBrush(dim);
        // The triangle's tip at x 15.5 sits right of the circle's centre at 11, pointing the play
        // mark to the right.
        p.drawPolygon(QPolygonF({QPointF(9, 6.5), QPointF(15.5, 11), QPointF(9, 15.5)}));
    }
    return QIcon(pixmap);
}

}  // namespace

void showNoSongBoardDialog(QWidget* parent)
{
    // The dialog lives on the stack and its labels and button are its children, so all of them go
    // away when this function returns.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Song Board não definido"));
    dialog.setStyleSheet(QStringLiteral("QDialog { background: #161A22; }"));
    auto* column = new QVBoxLayout(&dialog);
    column->setContentsMargins(20, 18, 20, 14);
    column->addWidget(plainLabel(QStringLiteral("Song Board não definido"),
                                 QStringLiteral("color: white; font-weight: 700; font-size: 16px;"), &dialog));
    auto* message = plainLabel(QStringLiteral("Esta música ainda não tem um Song Board associado. Vincule um em "
                                              "SONG → SETLIST antes de tocar."),
                               QStringLiteral("color: #C9CFDB; font-size: 13px;"), &dialog);
    message->setWordWrap(true);
    column->addWidget(message);
    auto* close = new QPushButton(QStringLiteral("Fechar"), &dialog);
    close->setStyleSheet(QStringLiteral("QPushButton { color: #FF6A2B; font-weight: 700; background: transparent; border: none; padding: 6px 10px; }"));
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    column->addWidget(close, 0, Qt::AlignRight);
    // Blocks until "Fechar" accepts the dialog or the user closes it.
    dialog.exec();
}

ShowSongsSheet::ShowSongsSheet(std::optional<QDateTime> scheduledAt, std::int64_t showId, QString showName,
                               SongBoardPlayer onPlayNow, ShowSongsSheetSources sources, QWidget* parent)
    : QWidget(parent),
      m_controller(new ShowSongsSheetController(showId, std::move(showName), std::move(scheduledAt), std::move(onPlayNow),
                                                std::move(sources), this)),
      m_noBoardNotice(&showNoSongBoardDialog)
{
    setObjectName(QStringLiteral("showSongsSheet"));
    // A plain QWidget paints a style-sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#showSongsSheet { background: #151922; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(4);
    m_name = plainLabel(QString(), QStringLiteral("color: white; font-weight: 800; font-size: 18px;"), this);
    m_date = plainLabel(QString(), QStringLiteral("color: #FF6A2B; font-weight: 600; font-size: 13px;"), this);
    m_hint = plainLabel(QString(), QStringLiteral("color: #8A93A6; font-size: 12px; font-style: italic;"), this);
    column->addWidget(m_name);
    column->addWidget(m_date);
    column->addWidget(m_hint);
    column->addSpacing(8);
    m_list = new QWidget(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    column->addWidget(m_list);
    column->addStretch(1);
    // Each `changed` from the controller (set list loaded, library tracks changed, locale changed,
    // preview started or stopped) rebuilds the whole sheet.
    connect(m_controller, &ShowSongsSheetController::changed, this, &ShowSongsSheet::redraw);
    redraw();
}

void ShowSongsSheet::redraw()
{
    const QuilloStrings& t = m_controller->strings();
    m_name->setText(m_controller->showName());
    // The date label is hidden when the show has no scheduled moment, so `visibleTexts` leaves it
    // out.
    m_date->setVisible(m_controller->scheduledAt().has_value());
    if (m_controller->scheduledAt()) m_date->setText(formatQuilloDate(*m_controller->scheduledAt()));
    m_hint->setText(t.tapSongToPreview);

    // The rows are rebuilt from scratch each time, so all per-row state comes from the
    // controller's `rows()`.
    clearLayout(m_listLayout);
    if (m_controller->itemsLoading()) {
        auto* wait = plainLabel(QStringLiteral("…"), QStringLiteral("color: #8A93A6; font-size: 18px;"), m_list);
        wait->setAlignment(Qt::AlignCenter);
        m_listLayout->addWidget(wait);
        // While the set list is loading, only the "…" mark is shown. A failed load gives an empty
        // `rows()`, which leaves the list blank.
        return;
    }
    const QList<ShowSongRow> rows = m_controller->rows();
    for (int i = 0; i < rows.size(); ++i) {
        const ShowSongRow& row = rows[i];
        auto* song = new QWidget(m_list);
        song->setObjectName(QStringLiteral("showSongRow"));
        song->setAttribute(Qt::WA_StyledBackground);
        // Every row but the last gets a bottom divider; with 3 rows, rows 0 and 1 have one.
        song->setStyleSheet(i + 1 < rows.size() ? QStringLiteral("QWidget#showSongRow { border-bottom: 1px solid #262C38; }")
                                                : QString());
        auto* grid = new QVBoxLayout(song);
        grid->setContentsMargins(0, 10, 0, 10);
        grid->setSpacing(4);
        auto* first = new QHBoxLayout;
        first->setSpacing(8);
        auto* number = plainLabel(QString::number(row.number), QStringLiteral("color: #8A93A6; font-weight: 700; font-size: 13px;"), song);
        number->setFixedWidth(22);
        first->addWidget(number);
        auto* preview = new QToolButton(song);
        preview->setObjectName(QStringLiteral("showSongPreview"));
        preview->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        preview->setIcon(previewIcon(row.previewing));
        preview->setIconSize(QSize(22, 22));
        preview->setText(row.title);
        preview->setAutoRaise(true);
        // A row without a local file path keeps its title visible in the disabled colour but
        // cannot be tapped for a preview.
        preview->setEnabled(row.path.has_value());
        preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        preview->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 14px; font-weight: 600; border: none; text-align: left; }"
                                              "QToolButton:disabled { color: #C9CFDB; }")
                                   .arg(row.previewing ? QStringLiteral("#FF6A2B") : QStringLiteral("white")));
        if (row.path)
            connect(preview, &QToolButton::clicked, this,
                    guarded("QUILLO PERFIL:", [this, id = row.trackId, path = *row.path] { m_controller->togglePreview(id, path); }));
        first->addWidget(preview, 1);
        grid->addLayout(first);
        // The same 38-pixel indent is used by the preset lines, the no-board note and the play
        // row, so they line up with each other.
        const int indent = 30 + 8;
        if (row.presetNames.isEmpty()) {
            auto* none = plainLabel(t.noSongBoardSet, QStringLiteral("color: #8A93A6; font-size: 12px; font-style: italic;"), song);
            none->setContentsMargins(indent, 0, 0, 0);
            grid->addWidget(none);
        } else {
            for (const QString& name : row.presetNames) {
                auto* line = plainLabel(QStringLiteral("•  ") + name, QStringLiteral("color: #C9CFDB; font-size: 12px;"), song);
                line->setContentsMargins(indent, 0, 0, 0);
                grid->addWidget(line);
            }
        }
        auto* play = new QPushButton(QStringLiteral("▶  Tocar Agora"), song);
        play->setObjectName(QStringLiteral("showSongPlayNow"));
        play->setCursor(Qt::PointingHandCursor);
        play->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,106,43,40); color: #FF8A55; font-weight: 700;"
                                           " font-size: 12px; border: none; border-radius: 14px; padding: 5px 14px; }"));
        // "Tocar Agora" is wired even when the row has no board; `playNow` then shows the no-board
        // notice.
        connect(play, &QPushButton::clicked, this,
                guarded("QUILLO PERFIL:", [this, board = row.board] { playNow(board); }));
        auto* playRow = new QHBoxLayout;
        playRow->setContentsMargins(indent, 2, 0, 0);
        playRow->addWidget(play);
        playRow->addStretch(1);
        grid->addLayout(playRow);
        m_listLayout->addWidget(song);
    }
}

void ShowSongsSheet::playNow(const std::optional<QuilloSongBoard>& board)
{
    // An empty action means the row has no board.
    std::function<void()> action = m_controller->playNowAction(board);
    if (!action) {
        // The notice is parented to the top-level window, not to the sheet.
        m_noBoardNotice(window());
        return;
    }
    // Close the sheet first; the board goes on once it has gone.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* sheet = qobject_cast<BottomSheet*>(w)) {
            sheet->closeThen(std::move(action));
            return;
        }
    action();
}

QStringList ShowSongsSheet::visibleTexts() const
{
    QStringList texts;
    // The name, date and hint are included only when they are shown and not empty.
    for (QLabel* label : {m_name, m_date, m_hint})
        if (!label->isHidden() && !label->text().isEmpty()) texts << label->text();
    for (int i = 0; i < m_listLayout->count(); ++i) {
        QWidget* row = m_listLayout->itemAt(i)->widget();
        if (!row) continue;
        // Only the children of each list item are read, so the loading "…", which is itself the
        // item's widget, adds no text.
        for (QWidget* child : row->findChildren<QWidget*>()) {
            if (auto* label = qobject_cast<QLabel*>(child)) texts << label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(child)) texts << button->text();
        }
    }
    return texts;
}

void ShowSongsSheet::tapPreview(int index)
{
    // `index` must name an existing row; the loading mark has no preview button, so a tap on it
    // does nothing.
    QWidget* row = m_listLayout->itemAt(index)->widget();
    if (auto* button = row->findChild<QToolButton*>(QStringLiteral("showSongPreview")); button && button->isEnabled())
        button->click();
}

void ShowSongsSheet::tapPlayNow(int index)
{
    // Clicks through the same guarded handler as a real tap, including the no-board notice.
    m_listLayout->itemAt(index)->widget()->findChild<QPushButton*>(QStringLiteral("showSongPlayNow"))->click();
}

ShowSongsSheet* showShowSongsSheet(QWidget* context, std::optional<QDateTime> scheduledAt, std::int64_t showId,
                                   const QString& showName, SongBoardPlayer onPlayNow)
{
    // A missing or hidden context opens nothing and returns null, so callers must check the
    // result.
    if (!context || !context->isVisible()) return nullptr;
    auto* content = new ShowSongsSheet(std::move(scheduledAt), showId, showName, std::move(onPlayNow),
                                       programShowSongsSheetSources());
    BottomSheetOptions options;
    options.initialFraction = 0.6;
    options.minFraction = 0.35;
    options.maxFraction = 0.9;
    BottomSheet::open(context, content, options);
    return content;
}

}  // namespace quillo::app

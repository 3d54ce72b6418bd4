/*
 * Builds the song board editor page: a top bar with the song's name, one help line and one
 * tappable row per controller slot, each with a number badge, a title, a subtitle, a plus symbol
 * and tune and clear buttons. The row widgets go into parallel lists indexed by slot, so refresh()
 * can update row i from the controller's slot i. Every change goes through
 * SongBoardEditorController, and its changed signal triggers refresh, which shows or hides each
 * row's parts by whether the slot is filled. Assigning opens the base preset picker. Fine-tuning
 * pushes the block editor page built by the pages' slotSetup and refreshes once that page closes.
 */
#include "features/song_boards/song_board_editor_screen.h"

#include "design_system/quillo_icons.h"
#include "features/song_boards/base_preset_picker.h"
#include "features/song_boards/song_board_icons.h"
#include "features/song_boards/song_board_rows.h"
#include "features/song_boards/song_preset_screen.h"
#include "shared/event_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

// The tag passed to guarded() for each user action on this page.
constexpr const char* kPrefix = "QUILLO DEBUG:";
const QColor kGreen(0xFF2BD991u);

}  // namespace

SongBoardEditorScreen::SongBoardEditorScreen(QuilloSongBoard board, QuilloEngineBridge& bridge,
                                             QuilloCabinetIrManager& cabinetIrs, SongBoardPages pages,
                                             PreferencesStore& preferences, QWidget* parent)
    : QWidget(parent),
      m_bridge(bridge),
      m_cabinetIrs(cabinetIrs),
      m_pages(songBoardPagesOrDefault(std::move(pages), this)),
      m_controller(new SongBoardEditorController(std::move(board), preferences, this))
{
    setObjectName(QStringLiteral("songBoardEditor"));
    // A plain QWidget paints a stylesheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#songBoardEditor { background: #0B0D12; }"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // songBoardAppBar writes its back arrow into m_back, so m_back is set before the connect
    // below.
    page->addWidget(songBoardAppBar(m_controller->songName(), this, &m_back));
    connect(m_back, &QToolButton::clicked, this, guarded(kPrefix, [this] { m_pages.close(this); }));

    auto* scroll = new QScrollArea(this);
    // Makes the slot column take the viewport's width instead of its own size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("songBoardSlots"));
    content->setStyleSheet(QStringLiteral("QWidget#songBoardSlots { background: #0B0D12; }"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 20);
    column->setSpacing(8);
    column->addWidget(songBoardText(QStringLiteral("Defina até 8 presets — um pra cada card do Live."), 13, 400,
                                    QColor(0xFF9AA3B2u), content));
    column->addSpacing(4);
    // Each list below gets exactly one entry per slot, in slot order, so index i in m_titles,
    // m_plus and the others always means slot i; refresh() depends on that.
    for (int i = 0; i < SongBoardEditorController::kSlots; ++i) {
        auto* row = new SongBoardRow(content);
        // The badge counts from one: slot 0 is labelled "1".
        auto* number = songBoardText(QString::number(i + 1), 14, 800, kGreen, row);
        number->setAlignment(Qt::AlignCenter);
        number->setFixedSize(34, 34);
        number->setStyleSheet(QStringLiteral("color: #2BD991; font-size: 14px; font-weight: 800; background: rgba(43,217,145,28);"
                                             " border: 2px solid rgba(43,217,145,150); border-radius: 17px;"));
        row->row()->addWidget(number);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Title and subtitle start empty; the refresh() at the end of the constructor fills them.
        auto* title = songBoardText(QString(), 15, 700, Qt::white, row);
        auto* subtitle = songBoardText(QString(), 12, 400, QColor(0xFF9AA3B2u), row);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->row()->addLayout(texts, 1);
        auto* plus = new QLabel(row);
        plus->setPixmap(quilloIcon(QuilloIcon::plus, QColor(255, 255, 255, 140), 22).pixmap(22, 22));
        plus->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        row->row()->addWidget(plus);
        auto* tune = songBoardRowButton(quilloIcon(QuilloIcon::tuningSliders, kGreen, 22), QStringLiteral("Ajustar parâmetros"),
                                        row);
        row->row()->addWidget(tune);
        auto* clear = songBoardRowButton(songBoardIcon(SongBoardSymbol::clear, QColor(0xFF9AA3B2u)),
                                         QStringLiteral("Limpar slot"), row);
        row->row()->addWidget(clear);
        // i is captured by value, so each row's handlers act on their own slot.
        connect(row, &SongBoardRow::tapped, this, guarded(kPrefix, [this, i] { assignSlot(i); }));
        connect(tune, &QToolButton::clicked, this, guarded(kPrefix, [this, i] { fineTuneSlot(i); }));
        // No refresh here; the page updates only through the controller's changed signal.
        connect(clear, &QToolButton::clicked, this, guarded(kPrefix, [this, i] { m_controller->clear(i); }));
        column->addWidget(row);
        m_rows << row;
        m_titles << title;
        m_subtitles << subtitle;
        m_plus << plus;
        m_fineTune << tune;
        m_clear << clear;
    }
    // Keeps the rows packed at the top when the viewport is taller than they are.
    column->addStretch(1);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);

    connect(m_controller, &SongBoardEditorController::changed, this, [this] { refresh(); });
    // First fill of texts and visibility, before any change signal arrives.
    refresh();
}

void SongBoardEditorScreen::assignSlot(int i)
{
    // The sheet is kept in a QPointer, so picker() becomes null once the sheet is destroyed. The
    // callback holds the controller through a QPointer too, so a choice that arrives after the
    // controller is gone is dropped. An empty choice leaves the slot as it was.
    m_picker = showBasePresetPicker(this, m_controller->preferences(),
                                    [c = QPointer<SongBoardEditorController>(m_controller), i](std::optional<BasePresetChoice> choice) {
                                        if (c && choice) c->assign(i, *choice);
                                    });
}

void SongBoardEditorScreen::fineTuneSlot(int i)
{
    // Without a slotSetup builder there is no block editor to open, and the throw reaches the
    // guarded handler of the tune button.
    if (!m_pages.slotSetup) throw std::runtime_error("o editor de blocos não está disponível aqui");
    // The controller supplies the SongSlotSetup for slot i.
    QWidget* setup = m_pages.slotSetup(m_bridge, m_cabinetIrs, m_controller->fineTune(i));
    m_setup = setup;
    // The close callback holds this page through a QPointer: if the page is gone before the block
    // editor closes, the refresh is skipped.
    m_pages.push(setup, [self = QPointer<SongBoardEditorScreen>(this)] {
        if (self) self->refresh();
    });
}

// Recomputes every row from the controller. A filled slot gets a white title, its subtitle and the
// tune and clear buttons. An empty slot gets a dimmer title and only the plus symbol. For example,
// after slot 2 is cleared, row 3 shows its title in #7C8594 and the plus symbol.
void SongBoardEditorScreen::refresh()
{
    for (int i = 0; i < SongBoardEditorController::kSlots; ++i) {
        const bool filled = m_controller->slotAt(i) != nullptr;
        m_titles[i]->setText(m_controller->slotTitle(i));
        // Replaces the whole stylesheet that songBoardText set, so the size and weight here must
        // match those used at creation (15, 700).
        m_titles[i]->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 700; background: transparent;"
                                                  " border: none;")
                                       .arg(filled ? QStringLiteral("#FFFFFF") : QStringLiteral("#7C8594")));
        m_subtitles[i]->setText(m_controller->slotSubtitle(i));
        m_subtitles[i]->setVisible(filled);
        m_plus[i]->setVisible(!filled);
        m_fineTune[i]->setVisible(filled);
        m_clear[i]->setVisible(filled);
    }
}

}  // namespace quillo::app

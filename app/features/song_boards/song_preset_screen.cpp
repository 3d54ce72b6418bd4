/*
 * Builds the MÚSICAS page: a top bar and a body holding three alternatives (spinner, empty block
 * and scrolling list), plus a NOVA MÚSICA button placed by hand in the bottom-right corner.
 * SongPresetController holds the data. Its changed signal rebuilds every row, and closeRequested
 * closes the page. NOVA MÚSICA asks for a name through the replaceable m_askSongName, stores the
 * board and pushes a SongBoardEditorScreen; the list is reloaded when that page closes.
 * songBoardPagesOrDefault fills in missing push and close functions with an overlay on the host's
 * window.
 */
#include "features/song_boards/song_preset_screen.h"

#include "design_system/quillo_dialogs.h"
#include "design_system/quillo_icons.h"
#include "features/song_boards/song_board_editor_screen.h"
#include "features/song_boards/song_board_icons.h"
#include "features/song_boards/song_board_rows.h"
#include "shared/event_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

constexpr const char* kPrefix = "QUILLO DEBUG:";

// An empty result, which askText may return, makes createNew stop before anything is stored.
std::optional<QString> askSongNameDialog(QWidget* parent)
{
    QuilloTextTexts texts;
    texts.title = QStringLiteral("NOVA MÚSICA");
    texts.hint = QStringLiteral("Nome da música (ex.: Sweet Child O' Mine)");
    texts.confirm = QStringLiteral("CONTINUAR");
    texts.cancel = QStringLiteral("CANCELAR");
    return askText(parent, texts);
}

}  // namespace

SongBoardSpinner::SongBoardSpinner(QWidget* parent) : QWidget(parent)
{
    setFixedSize(44, 44);
    // A tick every 16 ms, for the widget's whole life.
    startTimer(16);
}

void SongBoardSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xFFFF6A2Bu), 4, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree. The negated start moves the 270° arc clockwise as
    // m_angle grows, leaving a 90° gap.
    p.drawArc(QRectF(4, 4, 36, 36), -m_angle * 16, 270 * 16);
}

void SongBoardSpinner::timerEvent(QTimerEvent*)
{
    // While the spinner is hidden, the angle stays put and nothing is repainted.
    if (!isVisible()) return;
    // 8° per tick, wrapping at 360: 352 becomes 0.
    m_angle = (m_angle + 8) % 360;
    update();
}

SongPresetScreen::SongPresetScreen(QuilloEngineBridge& bridge, QuilloCabinetIrManager& cabinetIrs, SongBoardPlayer onPlay,
                                   SongBoardPages pages, PreferencesStore& preferences, QWidget* parent)
    : QWidget(parent),
      m_bridge(bridge),
      m_cabinetIrs(cabinetIrs),
      m_pages(songBoardPagesOrDefault(std::move(pages), this)),
      m_controller(new SongPresetController(preferences, std::move(onPlay), this)),
      m_askSongName([this] { return askSongNameDialog(this); })
{
    setObjectName(QStringLiteral("songPresetScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#songPresetScreen { background: #0B0D12; }"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(songBoardAppBar(QStringLiteral("MÚSICAS"), this, &m_back));
    connect(m_back, &QToolButton::clicked, this, guarded(kPrefix, [this] { m_pages.close(this); }));

    auto* body = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    page->addWidget(body, 1);

    // One of three fills the body: the spinner, the empty block or the list.
    m_spinner = new QWidget(body);
    auto* spinning = new QVBoxLayout(m_spinner);
    spinning->addWidget(new SongBoardSpinner(m_spinner), 0, Qt::AlignCenter);
    bodyColumn->addWidget(m_spinner, 1);

    m_empty = new QWidget(body);
    auto* empty = new QVBoxLayout(m_empty);
    empty->addStretch(1);
    empty->setSpacing(10);
    auto* symbol = new QLabel(m_empty);
    symbol->setPixmap(quilloIcon(QuilloIcon::bookmarks, QColor(255, 255, 255, 90), 56).pixmap(56, 56));
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    empty->addWidget(songBoardText(QStringLiteral("Nenhuma música ainda"), 17, 700, Qt::white, m_empty), 0,
                     Qt::AlignHCenter);
    auto* help = songBoardText(QStringLiteral("Toque em \"NOVA MÚSICA\", escolha um preset (Factory ou My\n"
                                              "Presets) pra cada card e depois toque na música pra\n"
                                              "carregar todos de uma vez no Live."),
                               13, 400, QColor(0xFF9AA3B2u), m_empty);
    help->setAlignment(Qt::AlignHCenter);
    empty->addWidget(help, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    bodyColumn->addWidget(m_empty, 1);

    auto* scroll = new QScrollArea(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_list = scroll;
    auto* listContent = new QWidget(scroll);
    listContent->setObjectName(QStringLiteral("songBoardList"));
    listContent->setStyleSheet(QStringLiteral("QWidget#songBoardList { background: #0B0D12; }"));
    m_listColumn = new QVBoxLayout(listContent);
    m_listColumn->setContentsMargins(16, 14, 16, 96);  // room for NOVA MÚSICA below the last row
    m_listColumn->setSpacing(10);
    // This stretch stays the last item; refresh() inserts each row before it.
    m_listColumn->addStretch(1);
    scroll->setWidget(listContent);
    bodyColumn->addWidget(scroll, 1);

    // Parented to the page but not added to any layout, so placeNewButton positions it.
    m_new = new QPushButton(quilloIcon(QuilloIcon::plus, Qt::black, 20), QStringLiteral("NOVA MÚSICA"), this);
    m_new->setObjectName(QStringLiteral("songBoardNew"));
    m_new->setFocusPolicy(Qt::NoFocus);
    m_new->setCursor(Qt::PointingHandCursor);
    m_new->setIconSize(QSize(20, 20));
    m_new->setFixedHeight(52);
    m_new->setStyleSheet(QStringLiteral("QPushButton#songBoardNew { color: black; background: #FF6A2B; border: none;"
                                        " border-radius: 16px; padding: 0 22px; font-size: 14px; font-weight: 800; }"
                                        "QPushButton#songBoardNew:pressed { background: #E05A20; }"));
    connect(m_new, &QPushButton::clicked, this, guarded(kPrefix, [this] { createNew(); }));

    connect(m_controller, &SongPresetController::changed, this, [this] { refresh(); });
    connect(m_controller, &SongPresetController::closeRequested, this, guarded(kPrefix, [this] { m_pages.close(this); }));
    // m_loading starts true, so this first refresh shows only the spinner. If the guarded reload
    // throws, nothing changes and the spinner stays.
    refresh();
    runGuarded(kPrefix, [this] { m_controller->reload(); });
}

void SongPresetScreen::createNew()
{
    // A cancelled dialog returns here. A blank name gives no board, so no editor opens.
    const std::optional<QString> answer = m_askSongName();
    if (!answer) return;
    const std::optional<QuilloSongBoard> board = m_controller->createNew(*answer);
    if (board) openEditor(*board);
}

void SongPresetScreen::openEditor(const QuilloSongBoard& board)
{
    // The editor gets the same page functions, so its back button and block editor use the
    // opener's push and close.
    auto* editor = new SongBoardEditorScreen(board, m_bridge, m_cabinetIrs, m_pages, m_controller->preferences());
    m_editor = editor;
    // The reload picks up what the editor stored. It is skipped if this screen was destroyed
    // first.
    m_pages.push(editor, [self = QPointer<SongPresetScreen>(this)] {
        if (self) runGuarded(kPrefix, [&] { self->m_controller->reload(); });
    });
}

SongBoardEditorScreen* SongPresetScreen::editorPage() const { return m_editor; }

QToolButton* SongPresetScreen::editButton(int row) const
{
    // Found by the object names refresh() gives the buttons.
    return m_rows.at(row)->findChild<QToolButton*>(QStringLiteral("songBoardEdit"));
}

QToolButton* SongPresetScreen::deleteButton(int row) const
{
    return m_rows.at(row)->findChild<QToolButton*>(QStringLiteral("songBoardDelete"));
}

// Shows exactly one of spinner, empty block and list, then rebuilds every row from scratch.
void SongPresetScreen::refresh()
{
    const bool loading = m_controller->isLoading();
    const auto& boards = m_controller->boards();
    m_spinner->setVisible(loading);
    m_empty->setVisible(!loading && boards.isEmpty());
    m_list->setVisible(!loading && !boards.isEmpty());

    // deleteLater, because this can run inside a row's own click handler (delete → reload →
    // changed → refresh), and deleting that row at once would destroy the sender mid-signal.
    for (QWidget* row : m_rows) row->deleteLater();
    m_rows.clear();
    for (const QuilloSongBoard& board : boards) {
        auto* row = new SongBoardRow(m_listColumn->parentWidget());
        auto* play = new QLabel(row);
        play->setPixmap(songBoardIcon(SongBoardSymbol::playCircle, QColor(0xFFFF6A2Bu), 30).pixmap(30, 30));
        play->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        row->row()->addWidget(play);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(songBoardText(board.songName, 15, 700, Qt::white, row));
        texts->addWidget(songBoardText(SongPresetController::rowSubtitle(board), 12, 400, QColor(0xFF9AA3B2u), row));
        row->row()->addLayout(texts, 1);
        auto* edit = songBoardRowButton(songBoardIcon(SongBoardSymbol::edit, QColor(0xFFF5F6F8u)),
                                        QStringLiteral("Editar slots"), row);
        edit->setObjectName(QStringLiteral("songBoardEdit"));
        row->row()->addWidget(edit);
        auto* remove = songBoardRowButton(songBoardIcon(SongBoardSymbol::remove, QColor(0xFFFF4D4Du)),
                                          QStringLiteral("Excluir"), row);
        remove->setObjectName(QStringLiteral("songBoardDelete"));
        row->row()->addWidget(remove);
        // Each handler captures its board by value, a copy taken at this refresh.
        connect(row, &SongBoardRow::tapped, this, guarded(kPrefix, [this, board] { m_controller->apply(board); }));
        connect(edit, &QToolButton::clicked, this, guarded(kPrefix, [this, board] { openEditor(board); }));
        connect(remove, &QToolButton::clicked, this, guarded(kPrefix, [this, board] { m_controller->remove(board); }));
        m_listColumn->insertWidget(m_listColumn->count() - 1, row);
        m_rows.append(row);
    }
    // Repositions and raises the button above the rows that were just rebuilt.
    placeNewButton();
}

void SongPresetScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the button pinned to the corner as the page resizes.
    placeNewButton();
}

void SongPresetScreen::placeNewButton()
{
    m_new->adjustSize();
    // 20px in from the right and bottom edges: with a 400px-wide page and a 180px-wide button, x
    // is 200.
    m_new->move(width() - m_new->width() - 20, height() - m_new->height() - 20);
    m_new->raise();
}

SongBoardPages songBoardPagesOrDefault(SongBoardPages pages, QWidget* host)
{
    // Only the missing functions are replaced; the ones the opener gave are kept.
    if (!pages.push)
        pages.push = [host = QPointer<QWidget>(host)](QWidget* page, std::function<void()> onClosed) {
            // The host is held through a QPointer, so a destroyed host or one with no window ends
            // in the logic_error below.
            QWidget* window = host ? host->window() : nullptr;
            if (!window) throw std::logic_error("no window to show the page over");
            page->setParent(window);
            // The page covers the window at push time; the geometry is not updated afterwards.
            page->setGeometry(window->rect());
            page->show();
            page->raise();
            // onClosed runs when the page is destroyed, for example by the default close's
            // deleteLater. The window is the context, so the connection drops if the window goes
            // first.
            QObject::connect(page, &QObject::destroyed, window, [onClosed = std::move(onClosed)] {
                if (onClosed) onClosed();
            });
        };
    if (!pages.close)
        pages.close = [](QWidget* page) {
            // Hides at once and deletes on the next event loop pass, which fires destroyed and so
            // the push's onClosed.
            page->hide();
            page->deleteLater();
        };
    return pages;
}

}  // namespace quillo::app

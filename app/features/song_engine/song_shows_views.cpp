/*
 * Builds the widgets of the shows page, the set list tab and the two bottom sheets on top of a
 * SongShowsController. The views read from the controller, send each tap to it through guarded
 * callbacks so that exceptions are reported with the song prefix, and redraw on its changed
 * signal. Both views keep a text fingerprint of what they last drew and rebuild their rows only
 * when it differs, so repeated changed emissions do not recreate the widgets. Dates are picked
 * through the injected AskDate callback, which returns nothing when the picker is dismissed.
 */
#include "features/song_engine/song_shows_views.h"

#include "design_system/bottom_sheet.h"
#include "design_system/quillo_icons.h"
#include "shared/event_guard.h"
#include "shared/future_result.h"

#include <QAbstractItemModel>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillo::app {
namespace {

constexpr const char* kPrefix = "QUILLO SONG:";
// kAccent marks a linked song board and kGrey an unlinked one, both for set list icons and for
// sheet marks.
const QColor kAccent(0xFF, 0x6A, 0x2B);
const QColor kGrey(0x9A, 0xA3, 0xB2);

QLabel* label(const QString& text, const char* name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    // Plain text keeps show, track and board names from being interpreted as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QToolButton* iconButton(QuilloIcon icon, const QColor& color, const char* name, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(quilloIcon(icon, color, 18));
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; min-width: 28px; min-height: 28px; }"));
    return b;
}

void clear(QVBoxLayout* layout)
{
    // Empties the layout by taking the first item until none is left, deleting each item together
    // with the widget it holds.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// A loading, failed or empty live list drawn in place of its rows; false when it has rows to draw.
template <typename T>
bool drawState(const LiveValue<QList<T>>& live, QVBoxLayout* into, QWidget* parent, const QString& empty)
{
    // The order matters: loading and error are checked before value() is dereferenced for the
    // empty test.
    if (live.isLoading()) {
        auto* spinner = new QProgressBar(parent);
        // A 0..0 range turns the bar into an indeterminate busy indicator.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        into->addWidget(spinner);
    } else if (live.error()) {
        auto* error = label(QStringLiteral("Erro: %1").arg(failureText(live.error())), "listError", parent);
        error->setAlignment(Qt::AlignCenter);
        error->setWordWrap(true);
        into->addWidget(error);
    } else if (live.value()->isEmpty()) {
        // A blank empty text draws nothing but still counts as drawn, so the caller adds no rows.
        if (!empty.isEmpty()) {
            auto* note = label(empty, "setlistNote", parent);
            note->setAlignment(Qt::AlignCenter);
            into->addWidget(note);
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

SongShowsPage::SongShowsPage(SongShowsController& shows, AskDate askDate, QWidget* parent)
    : QWidget(parent), m_shows(shows), m_askDate(std::move(askDate))
{
    setObjectName(QStringLiteral("showsPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    column->addWidget(label(QStringLiteral("Crie o cenário de músicas que você vai tocar"), "rowDetail", this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("showName"));
    m_name->setPlaceholderText(QStringLiteral("Nome do novo Show (ex.: Banda Alpha)"));
    column->addWidget(m_name);
    m_date = new QPushButton(this);
    m_date->setObjectName(QStringLiteral("showDate"));
    m_date->setIcon(quilloIcon(QuilloIcon::history, Qt::white, 18));
    // The picker opens at the date chosen so far, or at today when there is none; dismissing it
    // leaves the choice unchanged.
    connect(m_date, &QPushButton::clicked, this, guarded(kPrefix, [this] {
                const auto range = m_shows.dateRange(m_shows.chosenDate());
                if (const auto picked = m_askDate(this, range.initial, range.first, range.last))
                    m_shows.setChosenDate(*picked);
            }));
    column->addWidget(m_date);
    auto* create = new QPushButton(QStringLiteral("CRIAR SHOW"), this);
    create->setObjectName(QStringLiteral("createShow"));
    connect(create, &QPushButton::clicked, this, guarded(kPrefix, [this] {
                // The page closes only when the show was created. A blank name or a failed create
                // leaves it open with the typed name still in place.
                m_shows.createShow(m_name->text()).then(this, [this](bool created) {
                    if (created) emit closeRequested();
                });
            }));
    column->addWidget(create);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_listHost = new QWidget(scroll);
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(6);
    scroll->setWidget(m_listHost);
    column->addWidget(scroll, 1);

    // changed can come from any of the controller's live lists; refresh decides whether the rows
    // must be rebuilt.
    connect(&m_shows, &SongShowsController::changed, this, [this] { runGuarded(kPrefix, [this] { refresh(); }); });
    refresh();
}

void SongShowsPage::refresh()
{
    // The date button text is updated on every change, before the fingerprint check can return
    // early.
    m_date->setText(m_shows.chosenDateText());
    const auto shows = m_shows.shows();
    const auto active = m_shows.activeShowId();
    // The fingerprint combines the active id (-1 when there is none) with the list's deliveries()
    // value, so the rows are rebuilt only when either one moves; for example "7;3;" becomes "9;3;"
    // after another show is chosen.
    QString shown = QStringLiteral("%1;%2;").arg(active.value_or(-1)).arg(shows.deliveries());
    if (shown == m_shown) return;
    m_shown = shown;
    clear(m_list);
    if (!drawState(shows, m_list, m_listHost, QString())) {
        m_list->addWidget(label(QStringLiteral("SHOWS EXISTENTES"), "sectionTitle", m_listHost));
        for (const Show& show : *shows.value()) {
            auto* row = new QPushButton(m_listHost);
            row->setObjectName(QStringLiteral("showRow"));
            // The active property and the separate name object name let the style sheet highlight
            // the active show.
            row->setProperty("active", active && *active == show.id);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(12, 6, 4, 6);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(label(show.name, active && *active == show.id ? "activeShowName" : "rowTitle", row));
            if (show.scheduledAt)
                texts->addWidget(label(SongShowsController::formatDate(show.scheduledAt->date()), "rowDetail", row));
            line->addLayout(texts, 1);
            auto* more = new QToolButton(row);
            more->setObjectName(QStringLiteral("showMenu"));
            more->setText(QStringLiteral("⋮"));
            more->setPopupMode(QToolButton::InstantPopup);
            auto* menu = new QMenu(more);
            const std::int64_t id = show.id;
            const auto scheduled = show.scheduledAt ? std::optional<QDate>(show.scheduledAt->date()) : std::nullopt;
            // The picker opens at the show's scheduled date, or at today. The write is not awaited
            // here, because the controller's settle reports any failure.
            menu->addAction(QStringLiteral("Definir/mudar data"), this, guarded(kPrefix, [this, id, scheduled] {
                                const auto range = m_shows.dateRange(scheduled);
                                if (const auto picked = m_askDate(this, range.initial, range.first, range.last))
                                    m_shows.setScheduledDate(id, *picked);
                            }));
            menu->addAction(QStringLiteral("Duplicar"), this, guarded(kPrefix, [this, id] { m_shows.duplicateShow(id); }));
            more->setMenu(menu);
            line->addWidget(more);
            // The row is taller when a date line sits under the name.
            row->setMinimumHeight(show.scheduledAt ? 56 : 44);
            // Choosing a row makes that show active and closes the page.
            connect(row, &QPushButton::clicked, this, guarded(kPrefix, [this, id] {
                        m_shows.selectShow(id);
                        emit closeRequested();
                    }));
            m_list->addWidget(row);
        }
    }
    // The stretch keeps the rows, or the state widget, at the top of the scroll area.
    m_list->addStretch(1);
}

SetlistTab::SetlistTab(SongShowsController& shows, std::function<void(const LibraryTrack&)> play, QWidget* sheetHost,
                       QWidget* parent)
    : QWidget(parent), m_shows(shows), m_play(std::move(play)), m_sheetHost(sheetHost)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    auto* note = label(QStringLiteral("Selecione um Show para ver a Setlist"), "setlistNote", this);
    note->setAlignment(Qt::AlignCenter);
    // The note is shown only while no show is active, and the content only while one is.
    m_note = note;
    column->addWidget(m_note, 1);
    m_content = new QWidget(this);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    auto* orderRow = new QHBoxLayout;
    m_order = new QLineEdit(m_content);
    m_order->setObjectName(QStringLiteral("typedOrder"));
    m_order->setPlaceholderText(QStringLiteral("Nova ordem: 3,5,1,2,4"));
    // textEdited fires only for user edits, so the setText in refresh does not echo back into the
    // controller.
    connect(m_order, &QLineEdit::textEdited, this, [this](const QString& text) { m_shows.setTypedOrder(text); });
    orderRow->addWidget(m_order, 1);
    auto* apply = new QPushButton(QStringLiteral("Aplicar"), m_content);
    apply->setObjectName(QStringLiteral("applyOrder"));
    connect(apply, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_shows.applyTypedReorder(); }));
    orderRow->addWidget(apply);
    content->addLayout(orderRow);
    auto* error = label(QString(), "listError", m_content);
    error->setWordWrap(true);
    m_orderError = error;
    content->addWidget(m_orderError);
    m_list = new QListWidget(m_content);
    m_list->setObjectName(QStringLiteral("setlist"));
    // InternalMove lets the list move its own rows; the controller then writes the new order, and
    // the next rebuild draws the stored order.
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setSpacing(3);
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; }"
                                         "QListWidget::item { background: transparent; }"));
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
                runGuarded(kPrefix, [&] { m_shows.dragReorder(start, row); });
            });
    content->addWidget(m_list, 1);
    column->addWidget(m_content, 1);
    connect(&m_shows, &SongShowsController::changed, this, [this] { runGuarded(kPrefix, [this] { refresh(); }); });
    refresh();
}

void SetlistTab::refresh()
{
    const bool hasShow = m_shows.activeShowId().has_value();
    m_note->setVisible(!hasShow);
    m_content->setVisible(hasShow);
    // The text is set only when it differs, so the user's cursor is not reset while typing.
    if (m_order->text() != m_shows.typedOrder()) m_order->setText(m_shows.typedOrder());
    static_cast<QLabel*>(m_orderError)->setText(m_shows.typedOrderError());
    m_orderError->setVisible(!m_shows.typedOrderError().isEmpty());
    const auto items = m_shows.setlist();
    // The fingerprint holds deliveries plus each item's id, title, link id and linked board name,
    // so renaming a track or linking a board also forces a rebuild.
    QString shown = QStringLiteral("%1;").arg(items.deliveries());
    if (items.value())
        for (const SetlistItem& item : *items.value())
            shown += QStringLiteral("%1|%2|%3|%4;").arg(item.id).arg(m_shows.titleOf(item), item.presetId.value_or(QString()),
                                                         m_shows.songBoardOf(item) ? m_shows.songBoardOf(item)->songName : QString());
    if (shown == m_shown) return;
    m_shown = shown;
    m_list->clear();
    // The state widget is drawn into a temporary layout and host, then moved into a holder owned
    // by a single list entry. It must leave stateHost before that host is destroyed at the end of
    // the function.
    QVBoxLayout placeholder;
    QWidget stateHost;
    if (drawState(items, &placeholder, &stateHost, QStringLiteral("Setlist vazia"))) {
        auto* entry = new QListWidgetItem(m_list);
        // With only the enabled flag, the state entry cannot be selected or dragged.
        entry->setFlags(Qt::ItemIsEnabled);
        auto* holder = new QWidget;
        auto* holderColumn = new QVBoxLayout(holder);
        while (QLayoutItem* it = placeholder.takeAt(0)) {
            it->widget()->setParent(holder);
            holderColumn->addWidget(it->widget());
            delete it;
        }
        entry->setSizeHint(QSize(0, 48));
        m_list->setItemWidget(entry, holder);
        return;
    }
    int place = 0;
    for (const SetlistItem& item : *items.value()) {
        ++place;
        const auto track = m_shows.trackOf(item);
        const auto board = m_shows.songBoardOf(item);
        auto* entry = new QListWidgetItem(m_list);
        // The stored item id is how the click handler finds this item again.
        entry->setData(Qt::UserRole, qlonglong(item.id));
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("trackRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setProperty("itemId", qlonglong(item.id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 6, 6);
        line->addWidget(label(QString::number(place), "rowDetail", row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Without a track, the title falls back to the removed-track text in the detail style.
        texts->addWidget(label(m_shows.titleOf(item), track ? "rowTitle" : "rowDetail", row));
        if (board) texts->addWidget(label(board->songName, "boardName", row));
        line->addLayout(texts, 1);
        auto* link = iconButton(QuilloIcon::bookmarks, board ? kAccent : kGrey, board ? "boardLinked" : "boardButton",
                                QStringLiteral("Selecionar Song Board"), row);
        connect(link, &QToolButton::clicked, this,
                guarded(kPrefix, [this, item] { openSongBoardSheet(m_sheetHost, m_shows, item); }));
        line->addWidget(link);
        auto* more = new QToolButton(row);
        more->setObjectName(QStringLiteral("itemMenu"));
        more->setText(QStringLiteral("⋮"));
        more->setPopupMode(QToolButton::InstantPopup);
        more->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; min-width: 24px; }"));
        auto* menu = new QMenu(more);
        menu->addAction(QStringLiteral("Trocar música"), this,
                        guarded(kPrefix, [this, item] { openReplaceSheet(m_sheetHost, m_shows, item); }));
        menu->addAction(QStringLiteral("Remover"), this, guarded(kPrefix, [this, id = item.id] { m_shows.removeItem(id); }));
        more->setMenu(menu);
        line->addWidget(more);
        auto* handle = label(QStringLiteral("≡"), "dragHandle", row);
        line->addWidget(handle);
        // Rows that carry a board name line are taller.
        entry->setSizeHint(QSize(0, board ? 58 : 48));
        m_list->setItemWidget(entry, row);
    }
    // Removes every earlier click handler before adding the new one, so rebuilds do not stack
    // handlers.
    disconnect(m_list, &QListWidget::itemClicked, nullptr, nullptr);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* entry) {
        runGuarded(kPrefix, [&] {
            // Looks the id up in the current set list rather than the drawn one, so a stale row
            // whose item is gone plays nothing.
            const std::int64_t id = entry->data(Qt::UserRole).toLongLong();
            for (const SetlistItem& item : m_shows.setlist().value().value_or(QList<SetlistItem>()))
                if (item.id == id)
                    if (const auto track = m_shows.trackOf(item)) m_play(*track);  // a removed track cannot be tapped
        });
    });
}

// Callbacks capture shows by reference, so the controller must outlive the sheet.
void openReplaceSheet(QWidget* host, SongShowsController& shows, const SetlistItem& item)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("replaceSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 16, 16);
    column->addWidget(label(QStringLiteral("TROCAR MÚSICA"), "songTitle", content));
    auto* search = new QLineEdit(content);
    search->setObjectName(QStringLiteral("replaceSearch"));
    search->setPlaceholderText(QStringLiteral("Buscar na biblioteca"));
    column->addWidget(search);
    // At most 280 px of results: a longer list scrolls, its rows keep their height.
    auto* scroller = new QScrollArea(content);
    scroller->setObjectName(QStringLiteral("replaceScroll"));
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setMaximumHeight(280);
    scroller->setMinimumHeight(120);
    auto* results = new QWidget(scroller);
    results->setObjectName(QStringLiteral("replaceResults"));
    auto* list = new QVBoxLayout(results);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    list->addStretch(1);
    scroller->setWidget(results);
    column->addWidget(scroller);
    BottomSheet* sheet = BottomSheet::open(host, content);
    // A counter shared by the search callbacks. Each text change takes the next number, and only
    // the reply for the latest number is drawn; typing "a" then "ab" gives 1 and 2, and a late
    // reply for 1 is dropped. No search runs until the text first changes, so the list starts
    // empty.
    auto searchId = std::make_shared<int>(0);
    QObject::connect(search, &QLineEdit::textChanged, content, [&shows, list, scroller, results, sheet, searchId, itemId = item.id](const QString& text) {
        const int mine = ++*searchId;
        shows.searchReplacement(text).then(results, [&shows, list, scroller, results, sheet, searchId, mine, itemId](QFuture<QList<LibraryTrack>> found) {
            if (mine != *searchId) return;  // an older text's answer
            QList<LibraryTrack> tracks;
            // A failed search leaves the previous results in place.
            if (!runGuarded(kPrefix, [&] { tracks = takeResult(found); })) return;
            // Clearing also removes the stretch, which is added back after the rows.
            clear(list);
            for (const LibraryTrack& track : tracks) {
                auto* row = new QPushButton(results);
                row->setObjectName(QStringLiteral("replaceRow"));
                auto* texts = new QVBoxLayout(row);
                texts->setContentsMargins(10, 4, 10, 4);
                texts->setSpacing(0);
                texts->addWidget(label(track.title, "rowTitle", row));
                if (track.artist) texts->addWidget(label(*track.artist, "rowDetail", row));
                row->setMinimumHeight(track.artist ? 48 : 34);
                row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
                QObject::connect(row, &QPushButton::clicked, row, guarded(kPrefix, [&shows, sheet, itemId, id = track.id] {
                                     // settle's future finishes even when the replace fails, so
                                     // the sheet is dismissed either way, and the controller
                                     // reports the failure.
                                     shows.replaceTrack(itemId, id).then(sheet, [sheet] { sheet->dismiss(); });
                                 }));
                list->addWidget(row);
            }
            list->addStretch(1);
            // The sheet grows with the results up to the list's 280 px, then the list scrolls.
            int wanted = 0;
            for (const QPushButton* row : results->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
                wanted += row->minimumHeight() + list->spacing();
            // For example, three rows with an artist give 3 × (48 + 4) = 156 px; ten such rows
            // give 520 px, which is clamped to 280.
            scroller->setMinimumHeight(std::clamp(wanted, 120, 280));
            sheet->refit();
        });
    });
    search->setFocus();
}

void openSongBoardSheet(QWidget* host, SongShowsController& shows, const SetlistItem& item)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("boardSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(6);
    column->addWidget(label(QStringLiteral("SELECIONAR SONG BOARD"), "songTitle", content));
    BottomSheetOptions options;
    // A 700 px host gives 0.6, keeping the sheet near 420 px; a 400 px host gives 1.05, which is
    // capped at 0.92. max(1, …) avoids a division by zero for a host with no height.
    options.maxFraction = std::min(0.92, 420.0 / std::max(1, host->height()));
    auto* sheet = BottomSheet::open(host, content, options);
    // Each answer dismisses the sheet first and then sends the choice, so the controller's write
    // runs after the sheet is gone.
    const auto answer = [&shows, sheet, itemId = item.id](const QString& value) {
        return guarded(kPrefix, [&shows, sheet, itemId, value] {
            sheet->dismiss();
            shows.answerSongBoardSheet(itemId, value);
        });
    };
    // The remove choice appears only when the item already has a link.
    if (item.presetId) {
        auto* remove = new QPushButton(QStringLiteral("Remover associação"), content);
        remove->setObjectName(QStringLiteral("removeBoardLink"));
        remove->setIcon(quilloIcon(QuilloIcon::minus, QColor(0xFF, 0x4D, 0x4D), 18));
        QObject::connect(remove, &QPushButton::clicked, content, answer(QString::fromLatin1(SongShowsController::kRemoveSongBoard)));
        column->addWidget(remove);
    }
    // The boards are the ones last read by reloadSongBoards; a failed read also leads to this
    // note.
    if (shows.songBoards().isEmpty()) {
        auto* none = label(QStringLiteral("Nenhum Song Board criado ainda — crie um em Live → 🔖 → NOVA MÚSICA."), "listNote", content);
        none->setWordWrap(true);
        column->addWidget(none);
    }
    for (const QuilloSongBoard& board : shows.songBoards()) {
        // The currently linked board shows a check mark in the accent colour instead of the grey
        // bookmark.
        const bool linked = item.presetId && *item.presetId == board.id;
        auto* row = new QPushButton(content);
        row->setObjectName(QStringLiteral("boardRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 4, 10, 4);
        auto* mark = new QLabel(row);
        mark->setPixmap(quilloIcon(linked ? QuilloIcon::check : QuilloIcon::bookmarks, linked ? kAccent : kGrey, 18).pixmap(18, 18));
        line->addWidget(mark);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(label(board.songName, "rowTitle", row));
        texts->addWidget(label(SongShowsController::slotCountText(board), "rowDetail", row));
        line->addLayout(texts, 1);
        row->setMinimumHeight(48);
        QObject::connect(row, &QPushButton::clicked, content, answer(board.id));
        column->addWidget(row);
    }
    // Refit runs after every row is added, so the sheet sizes itself to its final content.
    sheet->refit();
}

}  // namespace quillo::app

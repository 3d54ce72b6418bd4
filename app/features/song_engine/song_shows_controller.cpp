/*
 * Backs the shows page and the set list tab with the song library's live lists and repositories.
 * The constructor mirrors the live track list into an id-keyed map and re-emits changed whenever
 * tracks, shows, set list items or the active show change, so the views redraw from a single
 * signal. Each write goes to a repository, and its future passes through settle, which reports
 * failures on the UI thread and returns a future that finishes either way. Reorders need an active
 * show, and the public callers check for one before reaching reorderTo.
 */
#include "features/song_engine/song_shows_controller.h"

#include "features/presets/preset_stores.h"
#include "shared/event_guard.h"
#include "shared/future_result.h"

#include <QPromise>

#include <type_traits>

namespace quillo::app {
namespace {

constexpr const char* kPrefix = "QUILLO SONG:";

// Runs `then` with the work's result on the UI thread; a failure is caught and
// reported there. The returned future finishes however it ends.
template <typename T, typename F>
QFuture<void> settle(QObject* context, QFuture<T> work, F then)
{
    // The promise gives the caller a future that does not depend on how the work ends: it is
    // finished after the guarded block, even when that block threw.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    work.then(context, [promise, then = std::move(then)](QFuture<T> finished) mutable {
        runGuarded(kPrefix, [&] {
            if constexpr (std::is_void_v<T>) {
                finished.waitForFinished();
                // A cancelled void future carries no failure of its own, so the cancellation is
                // turned into an exception that runGuarded reports like any other error.
                if (finished.isCanceled()) throw std::runtime_error("A operação foi cancelada.");
                then();
            } else {
                then(takeResult(finished));
            }
        });
        promise->finish();
    });
    return promise->future();
}

// Scheduled dates are stored as midnight of the chosen day, in local time.
QDateTime startOf(const QDate& date) { return QDateTime(date, QTime(0, 0)); }

}  // namespace

SongShowsController::SongShowsController(QObject* parent)
    : QObject(parent),
      m_today([] { return QDate::currentDate(); }),
      m_shows(songLibraryProviders().showsProvider.watch()),
      m_tracks(songLibraryProviders().libraryTracksProvider.watch()),
      m_active(songLibraryProviders().activeShowIdProvider.watch()),
      m_setlist(songLibraryProviders().activeShowSetlistProvider.watch()),
      m_showRepository(songLibraryProviders().showRepositoryProvider.watch()),
      m_setlists(songLibraryProviders().setlistRepositoryProvider.watch()),
      m_library(songLibraryProviders().songLibraryRepositoryProvider.watch())
{
    // Rebuilds the lookup used by trackOf and titleOf from scratch on every delivery, so a deleted
    // track drops out of the map.
    const auto takeTracks = [this] {
        m_trackById.clear();
        // A list that loads or failed reads as empty here.
        if (const auto& tracks = m_tracks->value(); tracks && !m_tracks->error())
            for (const LibraryTrack& track : *tracks) m_trackById.insert(track.id, track);
        emit changed();
    };
    takeTracks();
    connect(m_tracks->notifier(), &LiveSignal::changed, this, takeTracks);
    connect(m_shows->notifier(), &LiveSignal::changed, this, &SongShowsController::changed);
    connect(m_setlist->items().notifier(), &LiveSignal::changed, this, &SongShowsController::changed);
    connect(m_active.get(), &ActiveShowIdNotifier::changed, this, &SongShowsController::changed);
    reloadSongBoards();
}

SongShowsController::~SongShowsController() = default;

SongShowsController::DateRange SongShowsController::dateRange(std::optional<QDate> initial) const
{
    const QDate now = today();
    // For example, with today in year Y, first is 1 January of Y-1 and last is 730 days after
    // today.
    DateRange range{QDate(now.year() - 1, 1, 1), initial.value_or(now), now.addDays(730)};
    // A date outside the range, such as a show scheduled three years ago, is pulled to the nearer
    // end, so the picker opens inside its bounds.
    range.initial = std::clamp(range.initial, range.first, range.last);
    return range;
}

QString SongShowsController::formatDate(const QDate& date) { return date.toString(QStringLiteral("dd/MM/yyyy")); }

QString SongShowsController::chipText() const
{
    const auto active = activeShowId();
    // The placeholder text shows while the shows are loading, when they failed, or when the list
    // no longer holds the active id.
    if (active && m_shows->value() && !m_shows->error())
        for (const Show& show : *m_shows->value())
            if (show.id == *active) return show.name;
    return QStringLiteral("Selecionar Show");
}

void SongShowsController::setChosenDate(std::optional<QDate> date)
{
    m_chosenDate = date;
    emit changed();
}

QString SongShowsController::chosenDateText() const
{
    return m_chosenDate ? formatDate(*m_chosenDate) : QStringLiteral("Data do show (opcional)");
}

QFuture<bool> SongShowsController::createShow(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QtFuture::makeReadyFuture(false);
    std::optional<QDateTime> scheduled;
    if (m_chosenDate) scheduled = startOf(*m_chosenDate);
    // settle yields a void future, so success is carried out of the callback in this shared flag.
    // It stays false when the repository fails, and the last continuation turns it into the
    // result.
    auto created = std::make_shared<bool>(false);
    return settle(this, m_showRepository->createShow(trimmed, scheduled),
                  [this, created](const Show& show) {
                      m_active->select(show.id);
                      *created = true;
                  })
        .then([created] { return *created; });
}

void SongShowsController::selectShow(std::int64_t showId) { m_active->select(showId); }

QFuture<void> SongShowsController::setScheduledDate(std::int64_t showId, const QDate& date)
{
    return settle(this, m_showRepository->updateScheduledAt(showId, startOf(date)), [] {});
}

QFuture<void> SongShowsController::duplicateShow(std::int64_t showId)
{
    return settle(this, m_showRepository->duplicateShow(showId), [](const Show&) {});
}

void SongShowsController::reloadSongBoards()
{
    try {
        // Any exception while reading leaves the list empty rather than keeping the previously
        // read boards.
        m_boards = *quilloSongBoardsProvider().read();
    } catch (...) {
        m_boards.clear();  // the sheet then offers none
    }
    emit changed();
}

std::optional<LibraryTrack> SongShowsController::trackOf(const SetlistItem& item) const
{
    // The track is missing while the track list is loading or has failed, or when the track was
    // deleted; titleOf then shows the removed-track text.
    const auto found = m_trackById.constFind(item.trackId);
    if (found == m_trackById.constEnd()) return std::nullopt;
    return *found;
}

std::optional<QuilloSongBoard> SongShowsController::songBoardOf(const SetlistItem& item) const
{
    if (!item.presetId) return std::nullopt;
    // Linear search by id. An item without a link gives nullopt, and so does a link whose board no
    // longer exists.
    for (const QuilloSongBoard& board : m_boards)
        if (board.id == *item.presetId) return board;
    return std::nullopt;
}

QString SongShowsController::titleOf(const SetlistItem& item) const
{
    const auto track = trackOf(item);
    return track ? track->title : QStringLiteral("(música removida)");
}

QString SongShowsController::slotCountText(const QuilloSongBoard& board)
{
    // For example, a board with 3 of its 8 slots filled reads "3/8 presets".
    const auto filled = std::count_if(board.songSlots.begin(), board.songSlots.end(),
                                      [](const auto& slot) { return slot.has_value(); });
    return QStringLiteral("%1/%2 presets").arg(filled).arg(board.songSlots.size());
}

void SongShowsController::setTypedOrder(const QString& text)
{
    m_typedOrder = text;
    emit changed();
}

QFuture<void> SongShowsController::reorderTo(std::vector<std::int64_t> ids, bool clearTyped)
{
    // The active id is dereferenced without a check, and both callers return early when there is
    // none. After a successful typed reorder the typed text and its error are cleared, while a
    // drag keeps them. On failure the callback is skipped, so the typed text stays for correction.
    return settle(this, m_setlists->reorder(*activeShowId(), std::move(ids)), [this, clearTyped] {
        if (clearTyped) {
            m_typedOrderError.clear();
            m_typedOrder.clear();
        }
        emit changed();
    });
}

QFuture<void> SongShowsController::dragReorder(int oldIndex, int dropIndex)
{
    if (!activeShowId()) return QtFuture::makeReadyFuture();
    // Works on the current snapshot of the live list. While that list is loading or has failed it
    // is empty, so every index is rejected.
    QList<SetlistItem> items = setlist().value().value_or(QList<SetlistItem>());
    // dropIndex may equal the size, which means after the last item.
    if (oldIndex < 0 || oldIndex >= items.size() || dropIndex < 0 || dropIndex > items.size())
        return QtFuture::makeReadyFuture();
    const SetlistItem moved = items.takeAt(oldIndex);
    // The drop index counts the moved item, so a drop after its old place shifts by one: [A,B,C,D]
    // with oldIndex 0 and dropIndex 3 becomes [B,C,D], then [B,C,A,D].
    items.insert(dropIndex > oldIndex ? dropIndex - 1 : dropIndex, moved);
    std::vector<std::int64_t> ids;
    for (const SetlistItem& item : items) ids.push_back(item.id);
    return reorderTo(std::move(ids), false);
}

QFuture<void> SongShowsController::applyTypedReorder()
{
    if (!activeShowId()) return QtFuture::makeReadyFuture();
    // For an invalid typed sequence the parser returns none; the error text is then stored for the
    // tab and nothing is written.
    const auto ids =
        SetlistRepository::parseReorderSequence(m_typedOrder, setlist().value().value_or(QList<SetlistItem>()));
    if (!ids) {
        m_typedOrderError =
            QStringLiteral("Sequência inválida — confira números repetidos, fora do intervalo ou faltando.");
        emit changed();
        return QtFuture::makeReadyFuture();
    }
    return reorderTo(*ids, true);
}

QFuture<void> SongShowsController::removeItem(std::int64_t itemId)
{
    return settle(this, m_setlists->removeItem(itemId), [](std::int64_t) {});
}

QFuture<QList<LibraryTrack>> SongShowsController::searchReplacement(const QString& text)
{
    // A blank text becomes an empty query. Any other text is passed exactly as typed, without
    // trimming.
    return m_library->searchTracks(text.trimmed().isEmpty() ? QString() : text);
}

QFuture<void> SongShowsController::replaceTrack(std::int64_t itemId, std::int64_t trackId)
{
    return settle(this, m_setlists->replaceTrackAt(itemId, trackId), [](std::int64_t) {});
}

QFuture<void> SongShowsController::answerSongBoardSheet(std::int64_t itemId, const std::optional<QString>& answer)
{
    // A dismissed sheet gives no answer and changes nothing.
    if (!answer) return QtFuture::makeReadyFuture();
    std::optional<QString> boardId;
    // The sentinel leaves boardId empty, which clears the link; any other answer is stored as the
    // board id.
    if (*answer != QLatin1String(kRemoveSongBoard)) boardId = *answer;
    return settle(this, m_setlists->setSongBoardId(itemId, boardId), [](std::int64_t) {});
}

}  // namespace quillo::app

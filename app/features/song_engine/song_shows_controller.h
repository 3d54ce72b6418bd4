#pragma once
// The shows and the set list of the SONG screen, without widgets: the show
// chip, the "SHOWS" page (create, choose, date, duplicate) and the "SETLIST"
// tab (drag and typed reorder, remove, replace the track, link a song board).
// The lists are the song library's live queries; the song boards are read
// once each time the set list is shown. UI thread only.
#include "features/presets/user_preset.h"
#include "features/song_library/application/song_library_providers.h"

#include <QDate>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillo::app {

class SongShowsController : public QObject {
    Q_OBJECT
public:
    using Today = std::function<QDate()>;
    // The answer of the song board sheet that removes the link.
    static constexpr const char* kRemoveSongBoard = "__remove_song_board__";

    struct DateRange {
        QDate first;
        QDate initial;
        QDate last;
    };

    explicit SongShowsController(QObject* parent = nullptr);
    ~SongShowsController() override;

    void setToday(Today today) { m_today = std::move(today); }
    QDate today() const { return m_today(); }
    // From 1 January of last year to today plus 730 days; `initial` is the given date or today.
    DateRange dateRange(std::optional<QDate> initial) const;
    // day/month/year, day and month with two digits.
    static QString formatDate(const QDate& date);

    // The chip.
    LiveValue<QList<Show>> shows() const { return *m_shows; }
    std::optional<std::int64_t> activeShowId() const { return m_active->value(); }
    QString chipText() const;

    // The "SHOWS" page: the date chosen for the next new show.
    std::optional<QDate> chosenDate() const { return m_chosenDate; }
    void setChosenDate(std::optional<QDate> date);
    QString chosenDateText() const;
    // Creates the show from the trimmed name, makes it active; gives false
    // (and creates nothing) for a blank name, the page then stays open.
    QFuture<bool> createShow(const QString& name);
    void selectShow(std::int64_t showId);
    QFuture<void> setScheduledDate(std::int64_t showId, const QDate& date);
    QFuture<void> duplicateShow(std::int64_t showId);

    // The "SETLIST" tab.
    LiveValue<QList<SetlistItem>> setlist() const { return m_setlist->items(); }
    // Reads the song boards again (each time the tab is shown); none when they cannot be read.
    void reloadSongBoards();
    const QList<QuilloSongBoard>& songBoards() const { return m_boards; }
    std::optional<LibraryTrack> trackOf(const SetlistItem& item) const;
    std::optional<QuilloSongBoard> songBoardOf(const SetlistItem& item) const;
    // The title, or "(música removida)".
    QString titleOf(const SetlistItem& item) const;
    static QString slotCountText(const QuilloSongBoard& board);

    QString typedOrder() const { return m_typedOrder; }
    void setTypedOrder(const QString& text);
    QString typedOrderError() const { return m_typedOrderError; }
    // Moves the item at `oldIndex` to `dropIndex`, counted in the list before removal.
    QFuture<void> dragReorder(int oldIndex, int dropIndex);
    QFuture<void> applyTypedReorder();
    QFuture<void> removeItem(std::int64_t itemId);
    // The replace sheet's list for its field's text: every track for a blank text.
    QFuture<QList<LibraryTrack>> searchReplacement(const QString& text);
    QFuture<void> replaceTrack(std::int64_t itemId, std::int64_t trackId);
    // A board id stores the link, kRemoveSongBoard removes it, none changes nothing.
    QFuture<void> answerSongBoardSheet(std::int64_t itemId, const std::optional<QString>& answer);

signals:
    void changed();

private:
    QFuture<void> guarded(QFuture<void> work);
    QFuture<void> reorderTo(std::vector<std::int64_t> ids, bool clearTyped);

    Today m_today;
    SharedProvider<LiveValue<QList<Show>>>::Lease m_shows;
    SharedProvider<LiveValue<QList<LibraryTrack>>>::Lease m_tracks;
    SharedProvider<ActiveShowIdNotifier>::Lease m_active;
    SharedProvider<ActiveShowSetlist>::Lease m_setlist;
    SharedProvider<ShowRepository>::Lease m_showRepository;
    SharedProvider<SetlistRepository>::Lease m_setlists;
    SharedProvider<SongLibraryRepository>::Lease m_library;
    QHash<std::int64_t, LibraryTrack> m_trackById;
    QList<QuilloSongBoard> m_boards;
    std::optional<QDate> m_chosenDate;
    QString m_typedOrder;
    QString m_typedOrderError;
};

}  // namespace quillo::app

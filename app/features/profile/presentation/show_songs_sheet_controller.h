#pragma once
// The show songs sheet's logic: the show's set list (read once), each song's
// track (following the library) and song board (read once), one preview at a
// time through the library's track player, and "Tocar Agora": the board into
// the live cards through `onPlayNow` when the live screen opened the sheet,
// else to the route "/live" with a LiveSongBoardRequest. UI thread only.
#include "core/live_song_board_request.h"
#include "features/presets/user_preset.h"
#include "features/song_library/domain/song_library_records.h"
#include "features/song_library/infrastructure/live_value.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillo::app {

class LibraryTrackPlayer;
class QuilloLocaleNotifier;
class SetlistRepository;
struct QuilloStrings;

using SongBoardPlayer = std::function<void(const QuilloSongBoard&)>;

struct ShowSongsSheetSources {
    std::shared_ptr<SetlistRepository> setlists;
    std::shared_ptr<LiveValue<QList<LibraryTrack>>> tracks;
    std::function<QList<QuilloSongBoard>()> boards;  // read once, when the sheet opens
    std::shared_ptr<LibraryTrackPlayer> player;
    std::shared_ptr<void> keepAlive;  // what keeps the providers above alive while the sheet is shown
    QuilloLocaleNotifier* locale = nullptr;
    std::function<void(const LiveSongBoardRequest&)> goLive;
};

// The program's: the song library's providers, the stored boards, the one
// track player and the router.
ShowSongsSheetSources programShowSongsSheetSources();

struct ShowSongRow {
    int number = 0;                      // 1-based place in the set list
    std::int64_t trackId = 0;
    QString title;                       // the track's, or "#<id>"
    std::optional<QString> path;         // none: no preview
    std::optional<QuilloSongBoard> board;
    QStringList presetNames;             // the board's present slots, in slot order
    bool previewing = false;
};

class ShowSongsSheetController : public QObject {
    Q_OBJECT
public:
    ShowSongsSheetController(std::int64_t showId, QString showName, std::optional<QDateTime> scheduledAt,
                             SongBoardPlayer onPlayNow, ShowSongsSheetSources sources, QObject* parent = nullptr);
    ~ShowSongsSheetController() override;

    std::int64_t showId() const { return m_showId; }
    const QString& showName() const { return m_showName; }
    const std::optional<QDateTime>& scheduledAt() const { return m_scheduledAt; }
    const SongBoardPlayer& onPlayNow() const { return m_onPlayNow; }
    const QuilloStrings& strings() const;

    bool itemsLoading() const { return !m_items && !m_itemsFailed; }
    bool itemsFailed() const { return m_itemsFailed; }
    QList<ShowSongRow> rows() const;
    std::optional<std::int64_t> previewedTrackId() const { return m_previewed; }

    // Stops the song being previewed, or moves the preview to this one;
    // failures are silent and change nothing.
    void togglePreview(std::int64_t trackId, const QString& path);

    // What "Tocar Agora" does with this board, to run once the sheet has
    // closed: onPlayNow, else the route "/live". Empty without a board (the
    // view then says so and the sheet stays).
    std::function<void()> playNowAction(const std::optional<QuilloSongBoard>& board) const;

signals:
    void changed();

private:
    std::int64_t m_showId;
    QString m_showName;
    std::optional<QDateTime> m_scheduledAt;
    SongBoardPlayer m_onPlayNow;
    ShowSongsSheetSources m_sources;
    std::optional<QList<SetlistItem>> m_items;
    bool m_itemsFailed = false;
    QList<QuilloSongBoard> m_boards;
    std::optional<std::int64_t> m_previewed;
    std::uint64_t m_previewRequest = 0;
};

}  // namespace quillo::app

/*
 * Holds the data behind the show songs sheet: it reads the set list once (asynchronously) and the
 * song boards once at construction. Each `rows()` call joins them with the library's current
 * tracks. The controller emits `changed` whenever the set list arrives, the library's tracks or
 * the locale change, or a preview starts or stops. Previews run through the shared track player,
 * and a request counter makes sure only the latest tap starts playback. `playNowAction` builds the
 * closure the view runs after the sheet closes.
 */
#include "features/profile/presentation/show_songs_sheet_controller.h"

#include "core/app_router.h"
#include "design_system/snack_bar.h"
#include "features/presets/preset_stores.h"
#include "features/song_audio/library_track_player.h"
#include "features/song_library/application/song_library_providers.h"
#include "l10n/quillo_locale_notifier.h"

#include <QDebug>

namespace quillo::app {

ShowSongsSheetSources programShowSongsSheetSources()
{
    SongLibraryProviders& library = songLibraryProviders();
    // The provider lease is kept in a shared_ptr and stored in `keepAlive`, so the player stays
    // leased for as long as any copy of these sources exists.
    auto player = std::make_shared<SharedProvider<LibraryTrackPlayer>::Lease>(libraryTrackPlayerProvider().watch());
    ShowSongsSheetSources sources;
    sources.setlists = library.setlistRepositoryProvider.read();
    sources.tracks = library.libraryTracksProvider.read();
    // Reads every stored board each time it is called; the controller calls it once, at
    // construction.
    sources.boards = [] { return QuilloSongPresetStore().loadAll(); };
    sources.player = player->value();
    sources.keepAlive = player;
    sources.locale = &QuilloLocaleNotifier::shared();
    sources.goLive = [](const LiveSongBoardRequest& request) {
        AppRouter::current().go(QStringLiteral("/live"), QVariant::fromValue(request));
    };
    return sources;
}

ShowSongsSheetController::ShowSongsSheetController(std::int64_t showId, QString showName,
                                                   std::optional<QDateTime> scheduledAt, SongBoardPlayer onPlayNow,
                                                   ShowSongsSheetSources sources, QObject* parent)
    : QObject(parent),
      m_showId(showId),
      m_showName(std::move(showName)),
      m_scheduledAt(std::move(scheduledAt)),
      m_onPlayNow(std::move(onPlayNow)),
      m_sources(std::move(sources))
{
    try {
        // An unreadable board store leaves `m_boards` empty, so every row shows the no-board note
        // and "Tocar Agora" shows the notice.
        m_boards = m_sources.boards ? m_sources.boards() : QList<QuilloSongBoard>();
    } catch (const std::exception& e) {
        qWarning().noquote() << "QUILLO PERFIL: song boards ilegíveis:" << e.what();  // the rows say "no board"
    }
    if (m_sources.tracks)
        connect(m_sources.tracks->notifier(), &LiveSignal::changed, this, &ShowSongsSheetController::changed);
    if (m_sources.locale)
        connect(m_sources.locale, &QuilloLocaleNotifier::localeChanged, this, &ShowSongsSheetController::changed);
    // `setlists` must not be null; it is used without a check.
    m_sources.setlists->itemsForShow(m_showId).then(this, [this](QFuture<QList<SetlistItem>> done) {
        try {
            // `result()` rethrows a failed load. `m_items` then stays empty while `m_itemsFailed`
            // turns true, so `itemsLoading()` turns false and `rows()` is empty.
            m_items = done.result();
        } catch (const std::exception& e) {
            qWarning().noquote() << "QUILLO PERFIL: setlist ilegível:" << e.what();
            m_itemsFailed = true;
        }
        emit changed();
    });
}

ShowSongsSheetController::~ShowSongsSheetController() = default;

const QuilloStrings& ShowSongsSheetController::strings() const
{
    // Without a locale notifier, the Portuguese strings are used.
    return m_sources.locale ? m_sources.locale->strings() : quilloStringsFor(QuilloLocale::pt);
}

QList<ShowSongRow> ShowSongsSheetController::rows() const
{
    QList<ShowSongRow> rows;
    // Before the set list arrives, or after it failed, there are no rows.
    if (!m_items) return rows;
    // A missing, pending or failed track list leaves every row titled "#<id>" with no path, and so
    // with no preview.
    const bool tracksReady = m_sources.tracks && m_sources.tracks->value() && !m_sources.tracks->error();
    for (qsizetype i = 0; i < m_items->size(); ++i) {
        const SetlistItem& item = m_items->at(i);
        ShowSongRow row;
        row.number = static_cast<int>(i + 1);
        row.trackId = item.trackId;
        row.title = QStringLiteral("#") + QString::number(item.trackId);
        if (tracksReady)
            for (const LibraryTrack& track : *m_sources.tracks->value())
                if (track.id == item.trackId) {
                    row.title = track.title;
                    row.path = track.localFilePath;
                    break;
                }
        if (item.presetId)
            for (const QuilloSongBoard& board : m_boards)
                if (board.id == *item.presetId) {
                    row.board = board;
                    for (const auto& slot : board.songSlots)
                        if (slot) row.presetNames << slot->basePresetName;
                    break;
                }
        row.previewing = m_previewed == item.trackId;
        rows << row;
    }
    return rows;
}

void ShowSongsSheetController::togglePreview(std::int64_t trackId, const QString& path)
{
    LibraryTrackPlayer& player = *m_sources.player;
    // Every tap bumps the counter, a stop included, so any load still pending from an earlier tap
    // is ignored when it finishes.
    const std::uint64_t request = ++m_previewRequest;
    if (m_previewed == trackId) {
        try {
            player.unload();  // a stopped preview gives its decoded track back
            // If `unload()` throws, the song stays marked as previewed.
            m_previewed.reset();
            emit changed();
        } catch (const std::exception& e) {
            qWarning().noquote() << "QUILLO PERFIL: prévia não parou:" << e.what();
        }
        return;
    }
    QFuture<void> loading;
    try {
        // A synchronous failure leaves the current preview state as it was.
        loading = player.load(path);
    } catch (const std::exception& e) {
        qWarning().noquote() << "QUILLO PERFIL: prévia não carregou:" << e.what();
        return;
    }
    // The continuation keeps its own reference to the player, so the player outlives a pending
    // load. Example: tapping song 1 takes request 1, and tapping song 2 before it loads takes
    // request 2; song 1's continuation then sees 1 ≠ 2 and does not play.
    loading.then(this, [this, request, trackId, player = m_sources.player](QFuture<void> loaded) {
        if (request != m_previewRequest) return;  // another song was tapped meanwhile
        try {
            loaded.waitForFinished();
            player->play();
            // The song is marked as previewed only after `play()` succeeds.
            m_previewed = trackId;
            emit changed();
        } catch (const AudioPlaybackError& e) {
            // The sound output itself failed: a silent preview would look like a broken track.
            qWarning().noquote() << "QUILLO PERFIL: prévia não tocou:" << e.what();
            SnackBar::shared().show(QStringLiteral("Não foi possível tocar a prévia: %1").arg(QString::fromUtf8(e.what())));
        } catch (const std::exception& e) {
            qWarning().noquote() << "QUILLO PERFIL: prévia não tocou:" << e.what();
        }
    });
}

std::function<void()> ShowSongsSheetController::playNowAction(const std::optional<QuilloSongBoard>& board) const
{
    // Without a board, the action is empty.
    if (!board) return {};
    // The callback and the board are copied into the closure, so it still works after the sheet
    // and this controller are deleted on close.
    if (m_onPlayNow) return [onPlayNow = m_onPlayNow, board = *board] { onPlayNow(board); };
    return [goLive = m_sources.goLive,
            request = LiveSongBoardRequest{m_showId, m_showName, m_scheduledAt, std::make_shared<const QuilloSongBoard>(*board)}] {
        goLive(request);
    };
}

}  // namespace quillo::app

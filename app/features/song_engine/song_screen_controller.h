#pragma once
// What the SONG screen shows and does, without widgets: the library list with
// its search, the import, the selected track with its preview transport, and
// the guitar-reduction transport over the song playback controller. The view
// draws it; the tests drive it. UI thread only.
#include "features/song_audio/library_track_player.h"
#include "features/song_import/import_track_use_case.h"
#include "features/song_library/application/song_library_providers.h"
#include "features/song_playback/song_playback_controller.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillo::app {

class SongScreenController : public QObject {
    Q_OBJECT
public:
    // Returns the chosen file, or an empty text when the choice was dismissed.
    using ChooseFile = std::function<QString()>;

    explicit SongScreenController(ChooseFile chooseFile = {}, QObject* parent = nullptr);
    ~SongScreenController() override;

    // The file dialog's filter: the six extensions, in lower and upper case.
    static QString importFilter();
    // "--:--", or whole seconds (halves away from zero) as m:ss with unpadded minutes.
    static QString formatDuration(std::optional<double> seconds);
    static QString statusText(SongProcessingStatus status);
    // "GUITAR REDUCTION: <n>%".
    static QString intensityText(double intensity);
    // The part after the last "/" or "\".
    static QString fileNameOf(const QString& path);

    int tab() const { return m_tab; }
    void setTab(int tab);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    LiveValue<QList<LibraryTrack>> tracks() const;
    std::optional<LibraryTrack> selectedTrack() const { return m_selected; }
    bool previewPlaying() const { return m_previewPlaying; }
    bool importing() const { return m_importing; }
    bool reductionMode() const { return m_reductionMode; }
    const SongPlaybackState& playback() const { return m_playback->state(); }
    SongPlaybackController& playbackController() const { return *m_playback; }
    LibraryTrackPlayer& previewPlayer() const { return *m_player; }
    std::optional<std::int64_t> activeShowId() const { return m_activeShow->value(); }
    QString showChipText() const { return QStringLiteral("Selecionar Show"); }

    // Each returns when its waits are over; failures are shown, never thrown.
    // Loads the track into the preview player (it does not play) and selects it.
    QFuture<void> selectTrackForPlayback(const LibraryTrack& track);
    // Without an active show, asks for the "SHOWS" page and adds nothing.
    QFuture<void> addTrackToActiveShow(const LibraryTrack& track);
    QFuture<void> importMusic();
    QFuture<void> toggleNormalPlayback();
    void stopNormalPlayback();
    QFuture<void> startGuitarReduction();
    void backToNormalPlayback();
    void toggleReductionPlayback();
    void stopReduction();
    void toggleLoop();
    void setReductionIntensity(double value);

signals:
    void changed();
    void showsRequested();

private:
    void show(const QString& text) const;
    template <typename F>
    void guardedStep(F&& step);

    ChooseFile m_chooseFile;
    SharedProvider<LibraryTrackPlayer>::Lease m_player;
    SharedProvider<SongPlaybackController>::Lease m_playback;
    SharedProvider<LibrarySearchQuery>::Lease m_query;
    SharedProvider<LibrarySearchResults>::Lease m_results;
    SharedProvider<ActiveShowIdNotifier>::Lease m_activeShow;
    SharedProvider<SetlistRepository>::Lease m_setlists;
    SharedProvider<ImportTrackUseCase>::Lease m_import;
    int m_tab = 0;
    QString m_searchText;
    std::optional<LibraryTrack> m_selected;
    bool m_previewPlaying = false;
    bool m_importing = false;
    bool m_reductionMode = false;
};

}  // namespace quillo::app

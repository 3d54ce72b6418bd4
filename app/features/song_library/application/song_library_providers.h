#pragma once
// The song library as the screens share it: one database, its three
// repositories, the live lists of shows and tracks, the active show and its
// set list, and the library search.
#include "features/song_library/application/active_show_id_notifier.h"
#include "features/song_library/application/setlist_repository.h"
#include "features/song_library/application/show_repository.h"
#include "features/song_library/application/song_library_repository.h"
#include "shared/preferences_store.h"
#include "shared/shared_provider.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace quillo::app {

// The set list of the active show: one empty list while none is active; it
// follows the new show whenever the active id changes.
class ActiveShowSetlist {
public:
    ActiveShowSetlist(std::shared_ptr<ActiveShowIdNotifier> active, std::shared_ptr<SetlistRepository> setlists);
    LiveValue<QList<SetlistItem>> items() const { return m_items; }

private:
    void follow();

    std::shared_ptr<ActiveShowIdNotifier> m_active;
    std::shared_ptr<SetlistRepository> m_setlists;
    LiveValue<QList<SetlistItem>> m_items;
    LiveValue<QList<SetlistItem>> m_source;
    QObject m_context;  // ends the connections with this object
    QMetaObject::Connection m_sourceConnection;
};

class LibrarySearchQuery : public QObject {
    Q_OBJECT
public:
    QString text() const { return m_text; }
    void setText(const QString& text);
signals:
    void changed();
private:
    QString m_text;
};

// The tracks found for the trimmed search text; all tracks, newest first, while it is blank.
class LibrarySearchResults {
public:
    LibrarySearchResults(std::shared_ptr<LibrarySearchQuery> query, std::shared_ptr<SongLibraryRepository> tracks,
                         std::shared_ptr<LiveValue<QList<LibraryTrack>>> allTracks);
    LiveValue<QList<LibraryTrack>> results() const { return m_results; }

private:
    void recompute();
    void takeAllTracks();

    std::shared_ptr<LibrarySearchQuery> m_query;
    std::shared_ptr<SongLibraryRepository> m_tracks;
    std::shared_ptr<LiveValue<QList<LibraryTrack>>> m_allTracks;
    LiveValue<QList<LibraryTrack>> m_results;
    QObject m_context;
    std::uint64_t m_search = 0;  // a late answer to an older text is dropped
};

class SongLibraryProviders {
public:
    explicit SongLibraryProviders(PreferencesStore& preferences, SongLibraryDatabase::Options options = {});

    // Declared in the order they depend on each other: the last made goes first.
    SharedProvider<SongLibraryDatabase> songLibraryDatabaseProvider;  // closes the database when disposed
    SharedProvider<SongLibraryRepository> songLibraryRepositoryProvider;
    SharedProvider<ShowRepository> showRepositoryProvider;
    SharedProvider<SetlistRepository> setlistRepositoryProvider;
    SharedProvider<LiveValue<QList<Show>>> showsProvider;
    SharedProvider<LiveValue<QList<LibraryTrack>>> libraryTracksProvider;
    SharedProvider<ActiveShowIdNotifier> activeShowIdProvider;
    SharedProvider<ActiveShowSetlist> activeShowSetlistProvider;
    SharedProvider<LibrarySearchQuery> librarySearchQueryProvider;
    SharedProvider<LibrarySearchResults> librarySearchResultsProvider;  // only while a screen watches it
};

// The application's, on the shared preferences and <application support>.
SongLibraryProviders& songLibraryProviders();

}  // namespace quillo::app

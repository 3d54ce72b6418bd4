/*
 * Wires the song library's shared objects. SongLibraryProviders holds one lazy SharedProvider per
 * object, and each factory reads the providers it depends on, so all three repositories get the
 * one database and a write through any of them reruns the live lists. ActiveShowSetlist
 * resubscribes to a show's set list whenever the active id changes. LibrarySearchResults turns
 * each search text into a database search, or into the live track list while the text is blank,
 * and drops answers to older texts.
 */
#include "features/song_library/application/song_library_providers.h"

#include <QFutureWatcher>

namespace quillo::app {

ActiveShowSetlist::ActiveShowSetlist(std::shared_ptr<ActiveShowIdNotifier> active, std::shared_ptr<SetlistRepository> setlists)
    : m_active(std::move(active)), m_setlists(std::move(setlists))
{
    // With m_context as receiver, the connection ends when this object goes; the direct follow()
    // picks up the id that is active at construction.
    QObject::connect(m_active.get(), &ActiveShowIdNotifier::changed, &m_context, [this] { follow(); });
    follow();
}

void ActiveShowSetlist::follow()
{
    // The previous show is cut off first so its later deliveries cannot overwrite the new show's
    // list. Until the new source delivers, m_items still holds the previous list.
    QObject::disconnect(m_sourceConnection);
    const auto showId = m_active->value();
    if (!showId) {
        m_source = LiveValue<QList<SetlistItem>>();
        m_items.deliver({});
        return;
    }
    m_source = m_setlists->watchItemsForShow(*showId);
    m_sourceConnection = QObject::connect(m_source.notifier(), &LiveSignal::changed, &m_context, [this] {
        if (m_source.error()) m_items.fail(m_source.error());
        else if (m_source.value()) m_items.deliver(*m_source.value());
    });
}

void LibrarySearchQuery::setText(const QString& text)
{
    // The comparison is untrimmed: adding a trailing space emits and starts a new search even
    // though the trimmed text is unchanged.
    if (text == m_text) return;
    m_text = text;
    emit changed();
}

LibrarySearchResults::LibrarySearchResults(std::shared_ptr<LibrarySearchQuery> query,
                                           std::shared_ptr<SongLibraryRepository> tracks,
                                           std::shared_ptr<LiveValue<QList<LibraryTrack>>> allTracks)
    : m_query(std::move(query)), m_tracks(std::move(tracks)), m_allTracks(std::move(allTracks))
{
    QObject::connect(m_query.get(), &LibrarySearchQuery::changed, &m_context, [this] { recompute(); });
    QObject::connect(m_allTracks->notifier(), &LiveSignal::changed, &m_context, [this] {
        // Changes to the full list only matter while the text is blank; during a search they are
        // ignored until the next text change.
        if (m_query->text().trimmed().isEmpty()) takeAllTracks();
    });
    recompute();
}

void LibrarySearchResults::recompute()
{
    // The counter moves on for blank text too, so a search still running when the field is cleared
    // is dropped when it arrives.
    const std::uint64_t search = ++m_search;
    const QString text = m_query->text().trimmed();
    if (text.isEmpty()) {
        takeAllTracks();
        return;
    }
    // Parented to m_context, so a watcher still pending is deleted with this object, and its
    // finished connection with it.
    auto* watcher = new QFutureWatcher<QList<LibraryTrack>>(&m_context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, &m_context, [this, watcher, search] {
        watcher->deleteLater();
        if (search != m_search) return;  // a newer text was typed meanwhile
        try {
            // result() throws when the search failed, and that exception becomes the error of the
            // results.
            m_results.deliver(watcher->future().result());
        } catch (...) {
            m_results.fail(std::current_exception());
        }
    });
    // The future is set only after the connection exists, so its finish cannot be missed.
    watcher->setFuture(m_tracks->searchTracks(text));
}

void LibrarySearchResults::takeAllTracks()
{
    // While the list is loading or has failed, nothing is found.
    m_results.deliver(m_allTracks->value() && !m_allTracks->error() ? *m_allTracks->value() : QList<LibraryTrack>());
}

SongLibraryProviders::SongLibraryProviders(PreferencesStore& preferences, SongLibraryDatabase::Options options)
    : songLibraryDatabaseProvider(
          [options](SharedProvider<SongLibraryDatabase>::Ref& ref) {
              auto database = std::make_shared<SongLibraryDatabase>(options);
              // A weak hold, so the disposal hook does not keep the database alive; it closes it
              // only if it is still held elsewhere.
              ref.onDispose([weak = std::weak_ptr<SongLibraryDatabase>(database)] {
                  if (auto held = weak.lock()) held->close();
              });
              return database;
          },
          SharedProvider<SongLibraryDatabase>::Disposal::Never),
      songLibraryRepositoryProvider(
          [this](auto&) { return std::make_shared<SongLibraryRepository>(songLibraryDatabaseProvider.read()); },
          SharedProvider<SongLibraryRepository>::Disposal::Never),
      showRepositoryProvider([this](auto&) { return std::make_shared<ShowRepository>(songLibraryDatabaseProvider.read()); },
                             SharedProvider<ShowRepository>::Disposal::Never),
      setlistRepositoryProvider(
          [this](auto&) { return std::make_shared<SetlistRepository>(songLibraryDatabaseProvider.read()); },
          SharedProvider<SetlistRepository>::Disposal::Never),
      showsProvider(
          [this](auto&) { return std::make_shared<LiveValue<QList<Show>>>(showRepositoryProvider.read()->watchAllShows()); },
          SharedProvider<LiveValue<QList<Show>>>::Disposal::Never),
      libraryTracksProvider(
          [this](auto&) {
              return std::make_shared<LiveValue<QList<LibraryTrack>>>(songLibraryRepositoryProvider.read()->watchAllTracks());
          },
          SharedProvider<LiveValue<QList<LibraryTrack>>>::Disposal::Never),
      activeShowIdProvider([&preferences](auto&) { return std::make_shared<ActiveShowIdNotifier>(preferences); },
                           SharedProvider<ActiveShowIdNotifier>::Disposal::Never),
      activeShowSetlistProvider(
          [this](auto&) {
              return std::make_shared<ActiveShowSetlist>(activeShowIdProvider.read(), setlistRepositoryProvider.read());
          },
          SharedProvider<ActiveShowSetlist>::Disposal::Never),
      librarySearchQueryProvider([](auto&) { return std::make_shared<LibrarySearchQuery>(); },
                                 SharedProvider<LibrarySearchQuery>::Disposal::Never),
      librarySearchResultsProvider([this](auto&) {
          return std::make_shared<LibrarySearchResults>(librarySearchQueryProvider.read(),
                                                        songLibraryRepositoryProvider.read(), libraryTracksProvider.read());
      })
{
}

SongLibraryProviders& songLibraryProviders()
{
    // Built on the first call; the shared preferences store backs the active show id.
    static SongLibraryProviders providers(PreferencesStore::shared());
    return providers;
}

}  // namespace quillo::app

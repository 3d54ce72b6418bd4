/*
 * Wires the profile's providers: each SharedProvider gets a factory that builds its object on
 * demand from the preferences, the song library's providers and the options. The stores, the name,
 * photo and favourites notifiers and the backup service use the never-disposed setting. The
 * presets list, next show, backup status and check-up use the provider's default setting. The
 * check-up holds a lease on the backup status for its own lifetime, and a restore refreshes the
 * presets list only if one exists.
 */
#include "features/profile/application/state/profile_providers.h"

#include "engine_bridge/engine_bridge_provider.h"
#include "l10n/quillo_locale_notifier.h"
#include "shared/asset_bundle.h"

namespace quillo::app {

namespace {

// Shorthand for the never-disposed setting, written once for each provider type.
template <typename T>
constexpr auto kept = SharedProvider<T>::Disposal::Never;

// The program's bridge, kept alive while the check-up that asked for it lives.
std::function<std::shared_ptr<QuilloEngineBridge>()> programBridge()
{
    // The lease is created on the first call and then kept in the lambda. The bridge provider is
    // therefore watched only once the check-up asks for a bridge, and for as long as this function
    // object lives.
    std::shared_ptr<EngineBridgeProvider::Lease> lease;
    return [lease]() mutable {
        if (!lease) lease = std::make_shared<EngineBridgeProvider::Lease>(quilloEngineBridgeProvider().watch());
        return lease->value();
    };
}

}  // namespace

ProfileProviders::ProfileProviders(PreferencesStore& preferences, SongLibraryProviders& songLibrary,
                                   ProfileProvidersOptions options)
    : musicianProfileStoreProvider(
          [this](auto&) {
              // The factories read m_preferences, m_songLibrary and m_options, which are
              // initialised after the provider members, so no factory may run during construction.
              return std::make_shared<QuilloMusicianProfileStore>(m_preferences, m_options.photoFolder, m_options.now);
          },
          kept<QuilloMusicianProfileStore>),
      musicianNameProvider(
          [this](auto&) { return std::make_shared<QuilloMusicianNameNotifier>(musicianProfileStoreProvider.read()); },
          kept<QuilloMusicianNameNotifier>),
      musicianPhotoProvider(
          [this](auto&) { return std::make_shared<QuilloMusicianPhotoNotifier>(musicianProfileStoreProvider.read()); },
          kept<QuilloMusicianPhotoNotifier>),
      favoritePresetStoreProvider([this](auto&) { return std::make_shared<QuilloFavoritePresetStore>(m_preferences); },
                                  kept<QuilloFavoritePresetStore>),
      favoritePresetsProvider(
          [this](auto&) { return std::make_shared<QuilloFavoritesNotifier>(favoritePresetStoreProvider.read()); },
          kept<QuilloFavoritesNotifier>),
      songPresetStoreProvider([this](auto&) { return std::make_shared<QuilloSongPresetStore>(m_preferences); },
                              kept<QuilloSongPresetStore>),
      myPresetsSortedProvider([this](auto&) {
          // Each reload builds a fresh user preset store on the preferences, so a restore written
          // there is seen by the next invalidate.
          return std::make_shared<QuilloMyPresetsSorted>([this] { return QuilloUserPresetStore(m_preferences).loadAll(); });
      }),
      nextShowProvider([this](auto&) {
          return std::make_shared<LiveValue<std::optional<Show>>>(
              m_songLibrary.showRepositoryProvider.read()->watchNextShow());
      }),
      backupServiceProvider(
          [this](auto&) { return std::make_shared<QuilloBackupService>(m_preferences, m_options.backup); },
          kept<QuilloBackupService>),
      backupStatusProvider([this](auto&) {
          // The reader keeps its own reference to the backup service and asks it afresh on each
          // invalidate.
          return std::make_shared<QuilloBackupStatus>(
              [service = backupServiceProvider.read()] { return service->lastBackupAt(); });
      }),
      checkupReportProvider([this](SharedProvider<QuilloCheckupReportModel>::Ref& ref) {
          // The lease keeps the backup status alive while the report lives, and it is released
          // when the report is disposed.
          auto status = std::make_shared<SharedProvider<QuilloBackupStatus>::Lease>(backupStatusProvider.watch());
          ref.onDispose([status] { status->release(); });
          QuilloCheckupSources sources;
          // Each option overrides its source; otherwise the program's bridge, the shared asset
          // bundle and the shared locale notifier are used.
          sources.bridge = m_options.checkupBridge ? m_options.checkupBridge : programBridge();
          sources.preferences = &m_preferences;
          sources.assets = m_options.assets ? m_options.assets : &AssetBundle::shared();
          sources.cabinetFolder = m_options.cabinetFolder;
          sources.locale = m_options.locale ? m_options.locale : &QuilloLocaleNotifier::shared();
          sources.activeShow = m_songLibrary.activeShowIdProvider.read();
          sources.setlists = m_songLibrary.setlistRepositoryProvider.read();
          sources.backupStatus = status->value();
          return std::make_shared<QuilloCheckupReportModel>(std::move(sources));
      }),
      m_preferences(preferences),
      m_songLibrary(songLibrary),
      m_options(std::move(options))
{
}

QFuture<int> ProfileProviders::showSongCount(std::int64_t showId)
{
    // Launch::Sync runs the count in the thread that completes the repository's future; twelve
    // set-list items give 12.
    return m_songLibrary.setlistRepositoryProvider.read()->itemsForShow(showId).then(
        QtFuture::Launch::Sync, [](const QList<SetlistItem>& items) { return static_cast<int>(items.size()); });
}

QuilloBackupTargets ProfileProviders::backupTargets()
{
    return {std::make_shared<QuilloUserPresetStore>(m_preferences), m_songLibrary.setlistRepositoryProvider.read(),
            m_songLibrary.showRepositoryProvider.read(), songPresetStoreProvider.read(),
            m_songLibrary.songLibraryRepositoryProvider.read()};
}

void ProfileProviders::invalidateAfterRestore()
{
    // peek does not build a list. When none exists, one created later still loads the restored
    // presets, because its constructor calls invalidate.
    if (auto presets = myPresetsSortedProvider.peek()) presets->invalidate();
    // The next show follows the show list by itself while it is watched.
}

ProfileProviders& profileProviders()
{
    // A function-local static, built on the first call with default options and living until the
    // program exits.
    static ProfileProviders providers(PreferencesStore::shared(), songLibraryProviders());
    return providers;
}

}  // namespace quillo::app

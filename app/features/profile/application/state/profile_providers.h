#pragma once
// What the profile's screens and the backup share: its stores and states, the
// song boards store, the user presets newest first, the next show, the song
// count of a show, the backup service and status, and the check-up report.
// Shared objects and states live to the end of the application; the
// asynchronous ones (user presets, next show, backup status, check-up) only
// while a shown screen watches them.
#include "features/presets/preset_stores.h"
#include "features/profile/application/state/profile_notifiers.h"
#include "features/profile/application/state/quillo_checkup_report_model.h"
#include "features/profile/infrastructure/quillo_backup_service.h"
#include "features/song_library/application/song_library_providers.h"
#include "shared/shared_provider.h"

#include <QFuture>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillo::app {

class AssetBundle;
class QuilloLocaleNotifier;

struct ProfileProvidersOptions {
    QString photoFolder;                  // empty: <application support>/quillo_profile_photo
    QuilloBackupService::Options backup;  // the documents folder and the clock
    QuilloProfileClock now;
    // The check-up's bridge and what it reads; the program's own by default.
    std::function<std::shared_ptr<QuilloEngineBridge>()> checkupBridge;
    const AssetBundle* assets = nullptr;
    QuilloLocaleNotifier* locale = nullptr;
    QString cabinetFolder;
};

class ProfileProviders {
public:
    ProfileProviders(PreferencesStore& preferences, SongLibraryProviders& songLibrary, ProfileProvidersOptions options = {});

    SharedProvider<QuilloMusicianProfileStore> musicianProfileStoreProvider;
    SharedProvider<QuilloMusicianNameNotifier> musicianNameProvider;
    SharedProvider<QuilloMusicianPhotoNotifier> musicianPhotoProvider;
    SharedProvider<QuilloFavoritePresetStore> favoritePresetStoreProvider;
    SharedProvider<QuilloFavoritesNotifier> favoritePresetsProvider;
    SharedProvider<QuilloSongPresetStore> songPresetStoreProvider;
    SharedProvider<QuilloMyPresetsSorted> myPresetsSortedProvider;
    SharedProvider<LiveValue<std::optional<Show>>> nextShowProvider;
    SharedProvider<QuilloBackupService> backupServiceProvider;
    SharedProvider<QuilloBackupStatus> backupStatusProvider;
    SharedProvider<QuilloCheckupReportModel> checkupReportProvider;

    // The number of set-list entries of a show, read once.
    QFuture<int> showSongCount(std::int64_t showId);

    // A new user preset store and the shared boards store and repositories.
    QuilloBackupTargets backupTargets();

    // After a restore: the presets list and the next show are read again.
    void invalidateAfterRestore();

    PreferencesStore& preferences() { return m_preferences; }
    SongLibraryProviders& songLibrary() { return m_songLibrary; }

private:
    PreferencesStore& m_preferences;
    SongLibraryProviders& m_songLibrary;
    ProfileProvidersOptions m_options;
};

// The application's, on the shared preferences and song library.
ProfileProviders& profileProviders();

}  // namespace quillo::app

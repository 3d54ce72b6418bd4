#pragma once
// The localised texts of the settings and profile screens, one constant set per
// language. Every set answers every key; texts equal across languages ("MIDI")
// are still present in each set.
#include "l10n/quillo_locale.h"

#include <QString>

#include <span>

namespace quillo::app {

struct QuilloStrings {
    QString aboutItem;
    QString appearanceItem;
    QString audioItem;
    QString backupCardTitle;
    QString backupDone;
    QString backupFailed;
    QString backupNowAction;
    QString backupTitle;
    QString buffer;
    QString cancel;
    QString checkupAudioConfiguration;
    QString checkupBackupStatus;
    QString checkupCabinetIrAvailable;
    QString checkupEngineReady;
    QString checkupInputAvailable;
    QString checkupInterfaceConnected;
    QString checkupInterfaceNotFound;
    QString checkupNotCheckable;
    QString checkupOutputAvailable;
    QString checkupResolve;
    QString checkupSetlistComplete;
    QString checkupTitle;
    QString comingSoon;
    QString configure;
    QString confirm;
    QString crossDeviceSyncSoon;
    QString editName;
    QString equipmentConfigured;
    QString favorites;
    QString guitaristRole;
    QString interfaceLabel;
    QString languageItem;
    QString lastBackup;
    QString lastPreset;
    QString lastSetlist;
    QString liveBehaviorItem;
    QString makeBackup;
    QString midiItem;
    QString mySetlists;
    QString mySetup;
    QString myTones;
    QString nextShow;
    QString noBackupYet;
    QString noFavoritesYet;
    QString noRecentYet;
    QString noSetlistsYet;
    QString noShowScheduled;
    QString noSongBoardSet;
    QString noneYet;
    QString notDetected;
    QString open;
    QString output;
    QString prepareForShow;
    QString presetsAvailable;
    QString quickAccess;
    QString recent;
    QString restore;
    QString restoreConfirmBody;
    QString restoreConfirmTitle;
    QString restoreDone;
    QString restoreFailed;
    QString sampleRate;
    QString save;
    QString scheduleDate;
    QString setlistAvailable;
    QString settingsTitle;
    QString songsLabel;
    QString statusAppReady;
    QString statusAttention;
    QString statusProblem;
    QString statusSystemReady;
    QString tapSongToPreview;
    QString today;
    QString updatesItem;
    QString viewAll;
    QString viewFavorites;
    QString yourName;
};

// One key of the table: its name and the member that holds it.
struct QuilloStringKey {
    const char* name;
    QString QuilloStrings::*member;
};

// Every key, in name order.
std::span<const QuilloStringKey> quilloStringKeys();

// The constant set of a language; built once, never again.
const QuilloStrings& quilloStringsFor(QuilloLocale locale);

}  // namespace quillo::app

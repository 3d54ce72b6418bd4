#pragma once
// The musician's name and profile photo, kept in the preferences; the photo
// also as a copy in <application support>/quillo_profile_photo. No state of its
// own: every operation reads the preferences or the disk anew.
#include "features/profile/domain/quillo_profile_format.h"

#include <QString>

#include <optional>

namespace quillo::app {

class PreferencesStore;

class QuilloMusicianProfileStore {
public:
    static constexpr const char* kNameKey = "quillo_musician_name_v1";
    static constexpr const char* kPhotoPathKey = "quillo_musician_photo_path_v1";
    static constexpr const char* kPhotoFolderName = "quillo_profile_photo";
    static constexpr const char* kDefaultName = "Guitarrista";

    // `photoFolder` empty: <application support>/quillo_profile_photo, looked up when needed.
    QuilloMusicianProfileStore(PreferencesStore& preferences, QString photoFolder = QString(),
                               QuilloProfileClock now = {});

    // The stored name, or "Guitarrista" when none or blank. Throws when the key holds another type.
    QString loadName() const;
    // Stored trimmed; blank removes the key.
    void saveName(const QString& name);

    // Copies the picked image into the photo folder as avatar_<ms><.ext> (the
    // picked file is left as it is), deletes the previous copy and stores the
    // new path. Throws with the reason when the copy fails; the previous photo
    // and the key are then unchanged.
    QString savePhoto(const QString& sourcePath);
    // The stored path when its file exists. Throws when the key holds another type.
    std::optional<QString> loadPhotoPath() const;
    // Removes the key, then the file (a failed deletion is ignored).
    void removePhoto();

    QString photoFolder() const;

private:
    PreferencesStore& m_preferences;
    QString m_photoFolder;
    QuilloProfileClock m_now;
};

}  // namespace quillo::app

#pragma once
// The observable states of the profile: the musician's name and photo, the
// favourite presets, the time of the last backup and the user presets newest
// first. Each publishes every new state through `changed`. The first three
// start with their initial state ("Guitarrista", no photo, no favourites) and
// read their store once the event loop turns; a read that fails keeps it.
// UI thread only.
#include "features/presets/user_preset.h"
#include "features/profile/infrastructure/quillo_favorite_preset_store.h"
#include "features/profile/infrastructure/quillo_musician_profile_store.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quillo::app {

class QuilloBackupService;

class QuilloMusicianNameNotifier : public QObject {
    Q_OBJECT
public:
    explicit QuilloMusicianNameNotifier(std::shared_ptr<QuilloMusicianProfileStore> store);
    QString name() const { return m_name; }
    // Stored trimmed (blank: the default name returns), then read back.
    void setName(const QString& name);
signals:
    void changed();
private:
    std::shared_ptr<QuilloMusicianProfileStore> m_store;
    QString m_name = QString::fromLatin1(QuilloMusicianProfileStore::kDefaultName);
};

class QuilloMusicianPhotoNotifier : public QObject {
    Q_OBJECT
public:
    explicit QuilloMusicianPhotoNotifier(std::shared_ptr<QuilloMusicianProfileStore> store);
    std::optional<QString> path() const { return m_path; }
    // Throws when the copy fails; the state is then unchanged.
    void setPhoto(const QString& sourcePath);
    void removePhoto();
signals:
    void changed();
private:
    std::shared_ptr<QuilloMusicianProfileStore> m_store;
    std::optional<QString> m_path;
};

class QuilloFavoritesNotifier : public QObject {
    Q_OBJECT
public:
    explicit QuilloFavoritesNotifier(std::shared_ptr<QuilloFavoritePresetStore> store);
    // In the order added.
    QStringList ids() const { return m_ids; }
    bool contains(const QString& id) const { return m_ids.contains(id); }
    void toggle(const QString& presetId);
signals:
    void changed();
private:
    std::shared_ptr<QuilloFavoritePresetStore> m_store;
    QStringList m_ids;
};

// The time of the last backup as the service reads it; read again on invalidate().
class QuilloBackupStatus : public QObject {
    Q_OBJECT
public:
    explicit QuilloBackupStatus(std::function<std::optional<QDateTime>()> read);
    std::optional<QDateTime> lastBackupAt() const { return m_value; }
    void invalidate();
signals:
    void changed();
private:
    std::function<std::optional<QDateTime>()> m_read;
    std::optional<QDateTime> m_value;
};

// The user presets by id read as a decimal integer, largest (newest) first;
// an id that is not an integer counts as 0. Equal keys keep their order.
QList<QuilloUserPreset> sortUserPresetsNewestFirst(QList<QuilloUserPreset> presets);

// The sorted user presets, read afresh on invalidate(); an unreadable list is an error.
class QuilloMyPresetsSorted : public QObject {
    Q_OBJECT
public:
    explicit QuilloMyPresetsSorted(std::function<QList<QuilloUserPreset>()> load);
    const QList<QuilloUserPreset>& presets() const { return m_presets; }
    QString error() const { return m_error; }
    void invalidate();
signals:
    void changed();
private:
    std::function<QList<QuilloUserPreset>()> m_load;
    QList<QuilloUserPreset> m_presets;
    QString m_error;
};

}  // namespace quillo::app

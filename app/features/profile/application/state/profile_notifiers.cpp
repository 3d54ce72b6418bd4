/*
 * Implements the profile notifiers. Each one caches a value from its store or reader function,
 * writes a change through the store first and then emits changed. The store-backed notifiers defer
 * their first read with loadSoon. The backup status and the sorted presets read synchronously in
 * their constructors.
 */
#include "features/profile/application/state/profile_notifiers.h"


#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace quillo::app {

namespace {

// Runs `read` once the event loop turns; a failure is printed and the state kept.
template <typename F>
void loadSoon(QObject* owner, F read)
{
    // Passing owner as the context makes Qt drop the call if the notifier is destroyed before the
    // event loop turns, so the captured this is not used after it dies.
    QTimer::singleShot(0, owner, [read = std::move(read)]() mutable {
        try {
            read();
        } catch (const std::exception& e) {
            qWarning().noquote() << "QUILLO PERFIL:" << e.what();
        }
    });
}

}  // namespace

QuilloMusicianNameNotifier::QuilloMusicianNameNotifier(std::shared_ptr<QuilloMusicianProfileStore> store)
    : m_store(std::move(store))
{
    loadSoon(this, [this] {
        m_name = m_store->loadName();
        emit changed();
    });
}

void QuilloMusicianNameNotifier::setName(const QString& name)
{
    m_store->saveName(name);
    // Reading the name back makes m_name what the store kept, not the argument as typed.
    m_name = m_store->loadName();
    emit changed();
}

QuilloMusicianPhotoNotifier::QuilloMusicianPhotoNotifier(std::shared_ptr<QuilloMusicianProfileStore> store)
    : m_store(std::move(store))
{
    loadSoon(this, [this] {
        m_path = m_store->loadPhotoPath();
        emit changed();
    });
}

void QuilloMusicianPhotoNotifier::setPhoto(const QString& sourcePath)
{
    m_path = m_store->savePhoto(sourcePath);
    emit changed();
}

void QuilloMusicianPhotoNotifier::removePhoto()
{
    // The store is cleared first; if that throws, the path is kept and no signal goes out.
    m_store->removePhoto();
    m_path.reset();
    emit changed();
}

QuilloFavoritesNotifier::QuilloFavoritesNotifier(std::shared_ptr<QuilloFavoritePresetStore> store)
    : m_store(std::move(store))
{
    loadSoon(this, [this] {
        m_ids = m_store->loadAll();
        emit changed();
    });
}

void QuilloFavoritesNotifier::toggle(const QString& presetId)
{
    const bool added = m_store->toggle(presetId);
    QStringList next = m_ids;
    // Removing before the optional append avoids duplicates and puts a re-added id at the end:
    // from [a, b], adding c gives [a, b, c] and removing a gives [b].
    next.removeAll(presetId);
    if (added) next.push_back(presetId);
    m_ids = next;
    emit changed();
}

QuilloBackupStatus::QuilloBackupStatus(std::function<std::optional<QDateTime>()> read) : m_read(std::move(read))
{
    // No changed is emitted here, because nothing can be connected yet.
    m_value = m_read();
}

void QuilloBackupStatus::invalidate()
{
    m_value = m_read();
    emit changed();
}

QList<QuilloUserPreset> sortUserPresetsNewestFirst(QList<QuilloUserPreset> presets)
{
    auto key = [](const QuilloUserPreset& p) {
        bool ok = false;
        const qlonglong n = p.id.toLongLong(&ok);
        // For example, the ids "1800", "x" and "1700" sort as 1800, 1700, then "x" with key 0.
        return ok ? n : 0;
    };
    std::stable_sort(presets.begin(), presets.end(),
                     [&](const QuilloUserPreset& a, const QuilloUserPreset& b) { return key(a) > key(b); });
    return presets;
}

QuilloMyPresetsSorted::QuilloMyPresetsSorted(std::function<QList<QuilloUserPreset>()> load) : m_load(std::move(load))
{
    invalidate();
}

void QuilloMyPresetsSorted::invalidate()
{
    try {
        // A throwing load clears the list and keeps the message; a later successful load clears
        // the error again.
        m_presets = sortUserPresetsNewestFirst(m_load());
        m_error.clear();
    } catch (const std::exception& e) {
        m_presets.clear();
        m_error = QString::fromUtf8(e.what());
    }
    emit changed();
}

}  // namespace quillo::app

/*
 * Keeps the musician's name and photo path in the preferences and the photo copy on disk. The name
 * is trimmed on save, and on load it falls back to the default when missing or blank. A photo is
 * copied in chunks to a dot-prefixed temporary file and renamed into place. Only then is the
 * previous copy deleted and the key rewritten, so a failed copy leaves the stored photo untouched.
 * A stored path whose file is gone reads as no photo.
 */
#include "features/profile/infrastructure/quillo_musician_profile_store.h"

#include "shared/app_folders.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace quillo::app {

namespace {

// The text under `key`; nothing when absent; throws when it holds another type.
std::optional<QString> storedText(const PreferencesStore& preferences, const char* key)
{
    const QString name = QString::fromLatin1(key);
    if (!preferences.contains(name)) return std::nullopt;
    const auto text = preferences.getString(name);
    // A key that is present but holds another type throws instead of being treated as absent.
    if (!text) throw std::runtime_error(std::string(key) + ": esperado um texto");
    return text;
}

}  // namespace

QuilloMusicianProfileStore::QuilloMusicianProfileStore(PreferencesStore& preferences, QString photoFolder,
                                                       QuilloProfileClock now)
    : m_preferences(preferences), m_photoFolder(std::move(photoFolder)), m_now(quilloProfileClockOrSystem(std::move(now)))
{
}

QString QuilloMusicianProfileStore::photoFolder() const
{
    // A folder given at construction wins. Otherwise application support is looked up again on
    // each call.
    if (!m_photoFolder.isEmpty()) return m_photoFolder;
    return AppFolders::applicationSupport() + QLatin1Char('/') + QString::fromLatin1(kPhotoFolderName);
}

QString QuilloMusicianProfileStore::loadName() const
{
    const auto stored = storedText(m_preferences, kNameKey);
    // A name made only of spaces also reads as the default.
    if (!stored || stored->trimmed().isEmpty()) return QString::fromLatin1(kDefaultName);
    return *stored;
}

void QuilloMusicianProfileStore::saveName(const QString& name)
{
    const QString trimmed = name.trimmed();
    // A blank name removes the key instead of storing an empty text; loadName shows the default
    // either way.
    if (trimmed.isEmpty()) m_preferences.remove(QString::fromLatin1(kNameKey));
    else if (!m_preferences.setString(QString::fromLatin1(kNameKey), trimmed))
        throw std::runtime_error("as preferências não foram gravadas");
}

QString QuilloMusicianProfileStore::savePhoto(const QString& sourcePath)
{
    const QString folder = photoFolder();
    if (!QDir().mkpath(folder)) throw std::runtime_error("a pasta da foto não pôde ser criada: " + folder.toStdString());
    // The suffix is lower-cased and kept. For example, Foto.JPG picked at 1234 ms becomes
    // avatar_1234.jpg, and a file with no suffix gets no dot.
    const QString suffix = QFileInfo(sourcePath).suffix().toLower();
    const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    const QString stamp = QString::number(m_now().toMSecsSinceEpoch());
    // The leading dot keeps the half-written copy apart from the avatar names until the rename.
    const QString temporary = folder + QStringLiteral("/.tmp-avatar_") + stamp + ext;
    const QString target = folder + QStringLiteral("/avatar_") + stamp + ext;

    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error("a foto não pôde ser lida: " + source.errorString().toStdString());
    QFile copy(temporary);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("a cópia da foto não pôde ser criada: " + copy.errorString().toStdString());
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 16);
        // An empty chunk with no error just loops until atEnd; only an empty chunk with an error
        // stops the copy.
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            throw std::runtime_error("a foto não pôde ser lida: " + source.errorString().toStdString());
        if (copy.write(chunk) != chunk.size())
            throw std::runtime_error("a cópia da foto não pôde ser gravada: " + copy.errorString().toStdString());
    }
    if (!copy.flush()) throw std::runtime_error("a cópia da foto não pôde ser gravada: " + copy.errorString().toStdString());
    copy.close();
    // QFile::rename does not replace an existing file, so a target left by a save in the same
    // millisecond is removed first.
    QFile::remove(target);
    if (!QFile::rename(temporary, target)) throw std::runtime_error("a cópia da foto não pôde ser renomeada");

    std::optional<QString> previous;
    // Read only after the new copy is in place, so any failure above leaves the old photo and key
    // as they were.
    try {
        previous = loadPhotoPath();
    } catch (const std::exception&) {
        // A key of the wrong type names no file; the new path replaces it.
    }
    // The comparison with target keeps a save in the same millisecond from deleting the file it
    // just made.
    if (previous && *previous != target) QFile::remove(*previous);
    if (!m_preferences.setString(QString::fromLatin1(kPhotoPathKey), target))
        throw std::runtime_error("as preferências não foram gravadas");
    return target;
}

std::optional<QString> QuilloMusicianProfileStore::loadPhotoPath() const
{
    const auto stored = storedText(m_preferences, kPhotoPathKey);
    // An empty text, or a path that is not an existing regular file, reads as no photo.
    if (!stored || stored->isEmpty() || !QFileInfo(*stored).isFile()) return std::nullopt;
    return stored;
}

void QuilloMusicianProfileStore::removePhoto()
{
    std::optional<QString> path;
    try {
        path = loadPhotoPath();
    } catch (const std::exception&) {
        // A key of the wrong type has no file to delete; it goes all the same.
    }
    // The key goes first, and the result of the file deletion is not checked.
    m_preferences.remove(QString::fromLatin1(kPhotoPathKey));
    if (path) QFile::remove(*path);
}

}  // namespace quillo::app

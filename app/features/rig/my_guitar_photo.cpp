/*
 * Keeps one photo of the player's own guitar in a folder and tracks it for the whole program.
 * MyGuitarPhotoStore does the file work: it names copies by clock time, lists saved photos newest
 * first, and stores a chosen file by checking it is an image, writing it under a temporary name,
 * renaming it into place and only then deleting the older ones; failures are thrown as
 * MyGuitarPhotoError. QuilloMyGuitarPhoto is a single instance holding the current path and
 * emitting fileChanged when it changes; it builds a fresh store from its folder and clock on each
 * use, loads the newest saved photo once, and lets tests swap the folder, clock and dialog.
 */
#include "features/rig/my_guitar_photo.h"

#include "shared/app_folders.h"
#include "shared/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace quillo::app {
namespace {

// Written first under a name that is not a saved photo's, so a copy cut short
// is never taken for the photo.
const QString kIncoming = QStringLiteral(".nova_foto.tmp");

// Milliseconds since the epoch, the number in each photo's name.
qint64 systemClock() { return QDateTime::currentMSecsSinceEpoch(); }

std::optional<QString> systemImageDialog()
{
    // The player's pictures, else home: never the folder the program was started from.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    const QString path = QFileDialog::getOpenFileName(
        nullptr, QStringLiteral("Foto do seu violão"), folder,
        QStringLiteral("Imagens (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

[[noreturn]] void fail(const QString& message) { throw MyGuitarPhotoError(message.toStdString()); }

}  // namespace

// An empty clock falls back to the system clock.
MyGuitarPhotoStore::MyGuitarPhotoStore(QString folder, Clock clock)
    : m_folder(std::move(folder)), m_clock(clock ? std::move(clock) : Clock(systemClock))
{
}

QString MyGuitarPhotoStore::defaultFolder()
{
    return AppFolders::documents() + QStringLiteral("/QUILLO Tamiro/Meu violao");
}

QString MyGuitarPhotoStore::photoName(const QString& source, qint64 ms)
{
    const QString name = QFileInfo(source).fileName();
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    // Example: "/x/Foto.JPG" at 1700 ms gives the prefix, "_1700" and ".jpg"; a name with its only
    // dot first, such as ".png", gets no extension.
    const QString extension = dot > 0 ? name.mid(dot).toLower() : QString();
    return QLatin1String(kNamePrefix) + QLatin1Char('_') + QString::number(ms) + extension;
}

QStringList MyGuitarPhotoStore::savedPhotos() const
{
    QFileInfoList entries = QDir(m_folder).entryInfoList({QLatin1String(kNamePrefix) + QLatin1Char('*')},
                                                          QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    // Newest first, so the front entry is the current photo; equal times keep the order QDir
    // listed them in.
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    QStringList paths;
    for (const QFileInfo& entry : entries) paths << entry.absoluteFilePath();
    return paths;
}

QString MyGuitarPhotoStore::store(const QString& source) const
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) fail(QStringLiteral("não foi possível ler o arquivo (%1)").arg(in.errorString()));
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        fail(QStringLiteral("não foi possível ler o arquivo (%1)").arg(in.errorString()));
    // The bytes are decoded before anything is written, so a non-image never reaches the folder.
    if (QImage::fromData(bytes).isNull()) fail(QStringLiteral("o arquivo escolhido não é uma imagem"));

    if (!QDir().mkpath(m_folder)) fail(QStringLiteral("não foi possível criar a pasta %1").arg(m_folder));
    const QDir folder(m_folder);
    // Listed before the copy exists; the delete loop still skips `target` in case a name repeats.
    const QStringList older = savedPhotos();

    // Two photos taken in the same millisecond still get names of their own.
    const QString name = photoName(source, m_clock());
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    QString target = folder.filePath(name);
    // Example: if "..._1700.jpg" exists, "..._1700_2.jpg" is tried, then "_3", until a free name
    // is found.
    for (int n = 2; QFileInfo::exists(target); ++n) target = folder.filePath(stem + QStringLiteral("_%1").arg(n) + extension);

    const QString incoming = folder.filePath(kIncoming);
    QString error;
    if (!writeFileAndSync(incoming, bytes, &error)) {
        // Only a file is removed, in case the write failed before creating one.
        if (QFileInfo(incoming).isFile()) QFile::remove(incoming);
        fail(QStringLiteral("não foi possível gravar a cópia (%1)").arg(error));
    }
    if (!QFile::rename(incoming, target)) {
        QFile::remove(incoming);
        fail(QStringLiteral("não foi possível gravar a cópia em %1").arg(target));
    }
    syncFolderOf(target);
    // The copy is the newest photo whatever time the source file carried.
    QFile copy(target);
    if (copy.open(QIODevice::ReadWrite)) copy.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);

    // Only now that the new photo is safe do the older ones go. One that
    // resists stays behind and goes with the next pick or reset; the new photo
    // is still the newest.
    for (const QString& old : older)
        if (old != target && !QFile::remove(old))
            std::fprintf(stderr, "QUILLO DEBUG: foto antiga não apagada: %s\n", old.toUtf8().constData());
    return target;
}

void MyGuitarPhotoStore::removeAll() const
{
    // Stops at the first photo that will not go; the ones before it are already deleted.
    for (const QString& photo : savedPhotos()) {
        QFile file(photo);
        if (!file.remove()) fail(QStringLiteral("não foi possível apagar %1 (%2)").arg(photo, file.errorString()));
    }
}

// --- The process-wide photo ------------------------------------------------------

QuilloMyGuitarPhoto::QuilloMyGuitarPhoto() : m_clock(systemClock), m_dialog(systemImageDialog) {}

QuilloMyGuitarPhoto& QuilloMyGuitarPhoto::instance()
{
    // Built on first use and kept until the program ends.
    static QuilloMyGuitarPhoto photo;
    return photo;
}

MyGuitarPhotoStore QuilloMyGuitarPhoto::store() const
{
    // A new store on each call, so a folder or clock set by resetForTests takes effect on the next
    // use.
    return MyGuitarPhotoStore(m_folder.value_or(MyGuitarPhotoStore::defaultFolder()), m_clock);
}

void QuilloMyGuitarPhoto::setFile(std::optional<QString> file)
{
    // The same path again emits nothing.
    if (m_file == file) return;
    m_file = std::move(file);
    emit fileChanged();
}

std::optional<QString> QuilloMyGuitarPhoto::file() { return instance().m_file; }

void QuilloMyGuitarPhoto::ensureLoaded()
{
    QuilloMyGuitarPhoto& self = instance();
    if (self.m_loaded) return;
    // Set before the work, so an unreadable folder is not retried; only resetForTests clears it.
    self.m_loaded = true;
    try {
        const MyGuitarPhotoStore photos = self.store();
        if (!QFileInfo(photos.folder()).isDir()) return;
        const QStringList saved = photos.savedPhotos();
        if (!saved.isEmpty()) self.setFile(saved.front());
    } catch (...) {
        // A folder that cannot be read leaves the default picture.
    }
}

bool QuilloMyGuitarPhoto::pick()
{
    QuilloMyGuitarPhoto& self = instance();
    // With no dialog installed, picking counts as cancelled.
    const std::optional<QString> chosen = self.m_dialog ? self.m_dialog() : std::nullopt;
    if (!chosen || chosen->isEmpty()) return false;
    // A MyGuitarPhotoError from store() reaches the caller and the current file stays unchanged.
    self.setFile(self.store().store(*chosen));
    return true;
}

void QuilloMyGuitarPhoto::reset()
{
    QuilloMyGuitarPhoto& self = instance();
    const MyGuitarPhotoStore photos = self.store();
    // If removeAll throws, setFile is not reached and the old path stays set.
    if (QFileInfo(photos.folder()).isDir()) photos.removeAll();
    self.setFile(std::nullopt);
}

void QuilloMyGuitarPhoto::setFileDialog(ImageFileDialog dialog) { instance().m_dialog = std::move(dialog); }

void QuilloMyGuitarPhoto::resetForTests(QString folder, MyGuitarPhotoStore::Clock clock, ImageFileDialog dialog)
{
    QuilloMyGuitarPhoto& self = instance();
    self.m_loaded = false;
    self.m_folder = std::move(folder);
    // The same fallback as the store's constructor.
    self.m_clock = clock ? std::move(clock) : MyGuitarPhotoStore::Clock(systemClock);
    self.m_dialog = std::move(dialog);
    // Emits fileChanged only when a file was set.
    self.setFile(std::nullopt);
}

}  // namespace quillo::app

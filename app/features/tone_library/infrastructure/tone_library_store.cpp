/*
 * Implements the store's path layout, its exclusive lock and its crash-tolerant writes. Every
 * write goes to a temporary or staging name and is flushed. It then reaches its final name through
 * replace(), which renames and syncs the containing folder. openAndLock() is meant to come before
 * writes, and the destructor's close() releases the lock. Reads of the index, sidecars and whole
 * files go through the size-limited reader and treat unreadable or undecodable content as absent.
 */
#include "features/tone_library/infrastructure/tone_library_store.h"

#include "shared/json_nesting.h"
#include "features/tone_library/infrastructure/sha256_stream.h"
#include "features/tone_library/infrastructure/tone_library_file_error.h"
#include "shared/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillo::app {
namespace {

// A sidecar is one flat object; anything deeper is not ours.
constexpr int kMaxSidecarDepth = 8;

// A regular file within the stored-file limit: a link to an endless device or
// a huge file counts as unreadable rather than filling the memory.
std::optional<QByteArray> readWholeFile(const QString& path)
{
    return readStoredFile(path);
}

// Gives nothing when the file is unreadable or does not decode as an index.
std::optional<ToneIndexDecoded> readIndexFile(const QString& path)
{
    const auto bytes = readWholeFile(path);
    if (!bytes) return std::nullopt;
    return decodeToneIndex(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
}

// The bytes are flushed to disk before this returns, so a later rename never exposes unsynced
// content. A failure throws with the writer's message.
void writeSynced(const QString& path, const QByteArray& bytes)
{
    QString error;
    if (!writeFileAndSync(path, bytes, &error)) throw ToneLibraryFileError(error.toStdString());
}

}  // namespace

ToneLibraryStore::ToneLibraryStore(QString root) : m_root(std::move(root)) {}

ToneLibraryStore::~ToneLibraryStore()
{
    close();
}

QString ToneLibraryStore::indexFile() const { return m_root + QStringLiteral("/library.json"); }
QString ToneLibraryStore::backupFile() const { return m_root + QStringLiteral("/library.json.bak"); }
QString ToneLibraryStore::tmpIndexFile() const { return m_root + QStringLiteral("/library.json.tmp"); }
QString ToneLibraryStore::lockFile() const { return m_root + QStringLiteral("/library.lock"); }
QString ToneLibraryStore::originals() const { return m_root + QStringLiteral("/originais"); }
QString ToneLibraryStore::staging() const { return m_root + QStringLiteral("/preparo"); }
QString ToneLibraryStore::removed() const { return m_root + QStringLiteral("/removidos"); }
QString ToneLibraryStore::converted() const { return m_root + QStringLiteral("/convertidos"); }
QString ToneLibraryStore::storedFile(const QString& name) const { return originals() + QLatin1Char('/') + name; }
QString ToneLibraryStore::sidecarFile(const QString& id) const { return originals() + QLatin1Char('/') + id + QStringLiteral(".json"); }
QString ToneLibraryStore::convertedFile(const QString& name) const { return converted() + QLatin1Char('/') + name; }

void ToneLibraryStore::fault(std::string_view step) const
{
    if (m_faultHook) m_faultHook(step);
}

void ToneLibraryStore::openAndLock()
{
    // The root must exist before the lock file can be created inside it.
    if (!QDir().mkpath(m_root)) throw ToneLibraryFileError::fromErrno("mkdir", m_root);
    const QByteArray path = QFile::encodeName(lockFile());
    // Not truncated: a library held by another window is left exactly as it is.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw ToneLibraryFileError::fromErrno("open", lockFile());
    // flock belongs to the open file description: a second store in this very
    // process is refused too, unlike with fcntl locks.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        // LOCK_NB makes a held lock fail at once here instead of waiting for it.
        throw ToneLibraryBusyException();
    }
    // Folders are made only once the lock is held. A failure closes the descriptor so the lock is
    // not kept.
    for (const QString& folder : {originals(), staging(), removed(), converted()})
        if (!QDir().mkpath(folder)) {
            ::close(fd);
            throw ToneLibraryFileError::fromErrno("mkdir", folder);
        }
    if (m_lockFd >= 0) ::close(m_lockFd);
    m_lockFd = fd;
}

void ToneLibraryStore::close()
{
    // The field is cleared before any system call, so a second close() finds -1 and returns at
    // once.
    const int fd = m_lockFd;
    m_lockFd = -1;
    if (fd < 0) return;
    ::flock(fd, LOCK_UN);  // a failure here changes nothing: closing releases it as well
    ::close(fd);
}

ToneIndexLoad ToneLibraryStore::loadIndex() const
{
    // A main copy that is missing, unreadable or undecodable falls through to the backup. The
    // returned source tells callers which copy was used.
    if (auto main = readIndexFile(indexFile()))
        return {std::move(main->items), ToneIndexSource::main, main->skipped};
    if (auto backup = readIndexFile(backupFile()))
        return {std::move(backup->items), ToneIndexSource::backup, backup->skipped};
    return {{}, ToneIndexSource::none, 0};
}

void ToneLibraryStore::saveIndex(const std::vector<ToneLibraryItem>& items)
{
    // Encoding happens before any file is touched, stamped with the time from the settable clock.
    const std::string text = encodeToneIndex(items, m_clock());
    writeSynced(tmpIndexFile(), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    fault("saveIndex:tmpWritten");
    // Crash points: after the tmp write, library.json is still the old index. After the backup
    // copy, both library.json and .bak hold the old index. Only the final rename switches to the
    // new one.
    if (const auto current = readWholeFile(indexFile())) {
        const std::string_view bytes(current->constData(), static_cast<std::size_t>(current->size()));
        // As a new file renamed over the old backup: a disk that fills up part
        // way leaves the previous backup whole, never an empty one.
        if (decodeToneIndex(bytes)) {
            const QString partial = backupFile() + QStringLiteral(".tmp");
            writeSynced(partial, *current);
            replace(partial, backupFile());
        }
    }
    fault("saveIndex:backupCopied");
    replace(tmpIndexFile(), indexFile());
}

void ToneLibraryStore::replace(const QString& from, const QString& to) const
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // A ToneLibraryFileError from the hook counts as a failed attempt; any other exception from
    // the hook propagates out of replace().
    const auto attempt = [&] {
        try {
            fault("replace:rename");
        } catch (const ToneLibraryFileError&) {
            return false;
        }
        return ::rename(source.constData(), target.constData()) == 0;
    };
    // When the first rename fails, an existing target is deleted and the rename is tried once
    // more. A failed deletion throws before the retry.
    if (!attempt()) {
        if (QFileInfo::exists(to) && ::unlink(target.constData()) != 0)
            throw ToneLibraryFileError::fromErrno("unlink", to);
        if (!attempt()) throw ToneLibraryFileError::fromErrno("rename", from);
    }
    // Syncing the folder makes the new directory entry durable, not only the file contents.
    syncFolderOf(to);
}

void ToneLibraryStore::writeSidecar(const QString& id, const ToneJson& object)
{
    const std::string text = object.dump();
    // Each id has its own part name, so sidecars of different ids never share a staging file.
    const QString part = staging() + QLatin1Char('/') + id + QStringLiteral(".json.part");
    writeSynced(part, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    replace(part, sidecarFile(id));
}

std::optional<ToneJson> ToneLibraryStore::readSidecar(const QString& id) const
{
    const auto bytes = readWholeFile(sidecarFile(id));
    if (!bytes) return std::nullopt;
    const std::string_view text(bytes->constData(), static_cast<std::size_t>(bytes->size()));
    // Depth is checked on the raw text, so deeply nested input never reaches the parser.
    if (!jsonNestingWithin(text, kMaxSidecarDepth)) return std::nullopt;
    ToneJson parsed = ToneJson::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

QStringList ToneLibraryStore::sidecarIds() const
{
    QStringList ids;
    // QDir::Files follows links: a link to a file counts, a link to a folder does not.
    const QFileInfoList entries =
        QDir(originals()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // 69 characters are 64 for the id plus ".json". Only the length and the suffix are tested,
        // and the first 64 characters are returned as they are.
        if (name.size() == 69 && name.endsWith(QStringLiteral(".json"))) ids << name.left(64);
    }
    return ids;
}

int ToneLibraryStore::cleanStaging()
{
    int deleted = 0;
    // Hidden and system entries are listed too, so no leftover file in staging is missed.
    const QFileInfoList entries = QDir(staging()).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile()) continue;  // folders (and links to them) stay
        if (QFile::remove(entry.filePath())) ++deleted;
    }
    // The partial index and the partial backup are removed as well, but they are not counted in
    // the result.
    for (const QString& partial : {tmpIndexFile(), backupFile() + QStringLiteral(".tmp")})
        if (QFileInfo::exists(partial)) QFile::remove(partial);
    return deleted;
}

QString ToneLibraryStore::copyAndHash(const QString& source, const QString& destination)
{
    return copyAndSha256(source, destination);
}

QString ToneLibraryStore::hashFile(const QString& file)
{
    return sha256OfFile(file);
}

}  // namespace quillo::app

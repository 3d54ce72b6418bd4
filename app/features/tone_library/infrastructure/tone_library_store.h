#pragma once
// The folder layout of one library root and how each file in it is written:
// every file that matters reaches its final name by a rename from staging or
// from library.json.tmp, so a crash never leaves half a file under a final
// name. One writer per root, across processes and within one process, through
// flock on library.lock (the kernel drops it when a process dies).
//
//   library.json(.bak/.tmp)  the index, its previous copy, the one being written
//   library.lock             empty; its lock marks the library as open
//   originais/               stored originals <id>.nam / <id>.wav, sidecars <id>.json
//   preparo/                 files being written, always *.part
//   removidos/               files of removed items
//   convertidos/             engine copies of impulse responses, <id>.wav
//
// Not thread-safe: one thread uses a store at a time (the library's worker).
// loadIndex() may run in any thread or process while another saves.
#include "features/tone_library/domain/tone_json.h"
#include "features/tone_library/domain/tone_records.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace quillo::app {

class ToneLibraryStore {
public:
    // Called at named steps of the writes ("saveIndex:tmpWritten",
    // "saveIndex:backupCopied", "replace:rename"); tests throw from it to stop
    // a write there, as a crash or a failing disk would. A ToneLibraryFileError
    // thrown at "replace:rename" counts as a failed rename.
    using FaultHook = std::function<void(std::string_view step)>;

    explicit ToneLibraryStore(QString root);  // no input or output
    ~ToneLibraryStore();
    ToneLibraryStore(const ToneLibraryStore&) = delete;
    ToneLibraryStore& operator=(const ToneLibraryStore&) = delete;

    const QString& root() const { return m_root; }
    QString indexFile() const;
    QString backupFile() const;
    QString tmpIndexFile() const;
    QString lockFile() const;
    QString originals() const;
    QString staging() const;
    QString removed() const;
    QString converted() const;
    QString storedFile(const QString& name) const;  // originais/<name>
    QString sidecarFile(const QString& id) const;   // originais/<id>.json
    QString convertedFile(const QString& name) const;  // convertidos/<name>

    // Creates the folders and takes the lock. Throws ToneLibraryBusyException
    // when the lock is held elsewhere (also by another store of this process),
    // ToneLibraryFileError when a folder or the lock file cannot be made.
    void openAndLock();
    // Releases the lock; safe when not locked and more than once.
    void close();
    bool isLocked() const { return m_lockFd >= 0; }

    // library.json, else library.json.bak, else nothing. Never fails for
    // damaged content; entries that cannot be read are counted as skipped.
    ToneIndexLoad loadIndex() const;
    // Writes the items, in order, as the new index: library.json.tmp flushed,
    // the current main copied to .bak only when it reads as an index (a
    // damaged main never replaces the good backup), then renamed onto
    // library.json. Throws ToneJsonWriteError before touching any file when an
    // item cannot be written; ToneLibraryFileError on a file-system failure.
    void saveIndex(const std::vector<ToneLibraryItem>& items);

    // Compact JSON through preparo/<id>.json.part onto originais/<id>.json.
    void writeSidecar(const QString& id, const ToneJson& object);
    // The sidecar's object; nothing when missing, unreadable or not an object.
    std::optional<ToneJson> readSidecar(const QString& id) const;
    // The ids of originais/*.json whose names are exactly 64 + 5 characters, by name.
    QStringList sidecarIds() const;

    // Deletes the files in preparo/ (sub-folders stay) and a leftover
    // library.json.tmp; returns how many staging files went.
    int cleanStaging();

    // See sha256_stream.h; both throw ToneLibraryFileError.
    static QString copyAndHash(const QString& source, const QString& destination);
    static QString hashFile(const QString& file);

    // Renames `from` onto `to`, replacing it. When the rename fails, deletes
    // `to` and renames again; a second failure throws ToneLibraryFileError.
    void replace(const QString& from, const QString& to) const;

    void setClock(ToneClock clock) { m_clock = std::move(clock); }
    void setFaultHook(FaultHook hook) { m_faultHook = std::move(hook); }

private:
    void fault(std::string_view step) const;

    QString m_root;
    int m_lockFd = -1;
    ToneClock m_clock = &toneSystemNow;
    FaultHook m_faultHook;
};

}  // namespace quillo::app

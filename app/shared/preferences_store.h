#pragma once
// The small typed key-value store of the application: text, integer, real,
// bool and list of texts, kept in one JSON file and written at the moment of
// each change (or, for a change made during play, on the store's own writer
// thread: see Write). A value keeps its type: an integer written is read back as an
// integer, 10.0 as a real. Keys are used exactly as given.
//
// Writing is atomic: the new content goes to <file>.tmp (flushed to disk), the
// previous good file is copied to <file>.bak, then the temporary file is
// renamed over the target, so the target exists and is whole at every moment.
// Reading falls back to <file>.bak when the main file is missing or damaged
// (not a regular file, over the stored-file limit, not a JSON object, nested
// deeper than 64 levels); a leftover .tmp is never read. The first write after
// that renames the damaged file to <file>.damaged instead of replacing it.
//
// The store never writes what it would not read back: a change that would take
// the file past its size limit is refused whole and leaves memory and disk as
// they were.
//
// Safe to use from several threads (the preset vault restores on a worker). A
// reader never waits on the disk: values are read from memory, and the file is
// written outside their lock.
#include "shared/atomic_file.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace quillo::app {

class PreferencesStore {
public:
    static constexpr const char* kFileName = "quillo_preferences.json";

    // Said when a change is refused because the file would grow past what it reads back.
    static constexpr const char* kTooLargeMessage =
        "as preferências ficariam maiores do que o programa consegue ler de volta; nada foi alterado.";

    enum class Outcome {
        written,
        notWritten,  // the disk refused: the change is kept in memory and written with the next one
        tooLarge,    // refused: nothing changed, in memory or on disk
    };

    // Opens the store kept in `filePath`, reading what is there (or its .bak)
    // when it is at most `sizeLimit` bytes; it never writes more than that.
    explicit PreferencesStore(QString filePath, qint64 sizeLimit = kPresetStoreFileLimit);

    // Writes what background changes are still waiting.
    ~PreferencesStore();

    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    // The store of the application, in <application support>/quillo_preferences.json.
    static PreferencesStore& shared();

    QString filePath() const { return m_filePath; }
    // A number no other store of this run has (an address may be reused): what
    // a caller derived from one store's values is not taken for another's.
    std::uint64_t serial() const { return m_serial; }

    // Each getter gives nothing when the key is absent or holds another type.
    // getDouble also accepts an integer.
    std::optional<QString> getString(const QString& key) const;
    // The same text as UTF-8, as stored: no conversion (the preset lists run to megabytes).
    std::optional<std::string> getUtf8(const QString& key) const;
    std::optional<std::int64_t> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;

    // Each setter changes the value at once and writes the file; false when the
    // file could not be written (the value is kept and written with the next change).
    // A non-finite real is refused and changes nothing.
    bool setString(const QString& key, const QString& value);
    bool setInt(const QString& key, std::int64_t value);
    bool setDouble(const QString& key, double value);
    bool setBool(const QString& key, bool value);
    bool setStringList(const QString& key, const QStringList& value);
    bool remove(const QString& key);
    // Several texts changed together in one write: all of them, or none when
    // the file would pass its size limit.
    Outcome setStrings(const std::vector<std::pair<QString, QString>>& values);
    // Whether setStrings(values) would fit within the size limit; nothing changes.
    bool wouldFit(const std::vector<std::pair<QString, QString>>& values);

    // A change made during play (a card tap) whose caller must not wait on the
    // disk: the value changes in memory at once and the file is written on the
    // store's writer thread, in order with every other write (the file always
    // ends with the latest values). A failed background write is logged and
    // retried with the next change, as for the setters.
    void setStringListInBackground(const QString& key, const QStringList& value);
    // Returns once every background change so far is on disk (or failed).
    void flush();

private:
    using Json = nlohmann::ordered_json;

    bool store(const QString& key, Json value);
    // Makes the changes in memory unless the file would then pass its limit;
    // the text to write and the change count it holds, or nothing (refused, unchanged).
    // With `tryOnly`, everything is put back afterwards and nothing is counted.
    // Without `wantText` (the writer thread dumps later) the text may come back empty.
    std::optional<std::pair<std::string, std::uint64_t>> change(std::vector<std::pair<std::string, Json>> values,
                                                                 bool tryOnly = false, bool wantText = true);
    bool writeLatest();
    bool writeText(const std::string& text, std::uint64_t changes);
    void writerLoop();
    const Json* findLocked(const QString& key) const;

    const QString m_filePath;
    const qint64 m_sizeLimit;
    const std::uint64_t m_serial;
    mutable std::mutex m_mutex;                // the values
    Json m_values = Json::object();
    std::uint64_t m_changes = 0;               // changes made so far
    // At least the size the values dump to (exact after each dump); unknown at first.
    std::uint64_t m_sizeBound = std::numeric_limits<std::uint64_t>::max() / 2;

    std::mutex m_fileMutex;                    // the file: one write at a time
    std::uint64_t m_written = 0;               // the changes the last write held
    bool m_lastWriteGood = true;
    bool m_mainFileGood = false;               // the file on disk is whole: safe to copy to .bak
    bool m_damagedMainFile = false;            // something unreadable is there: keep it aside

    std::mutex m_writerMutex;                  // the writer thread, started at its first job
    std::condition_variable m_writerWake;
    bool m_writePending = false;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_writer;
};

}  // namespace quillo::app

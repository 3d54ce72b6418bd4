/*
 * Holds the preferences as one ordered JSON object in memory under m_mutex and writes them with
 * writeFileAtomically under m_fileMutex. The constructor reads the file or its .bak once. Every
 * change goes through change(), which applies it only if the dumped text stays within the size
 * limit and returns that text with a change count; writeText skips a write whose count a finished
 * write already covered, so older values never land over newer ones. Background list changes skip
 * the dump and wake one writer thread, which dumps the latest values itself.
 */
#include "shared/preferences_store.h"

#include "shared/app_folders.h"
#include "shared/atomic_file.h"
#include "shared/json_nesting.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cmath>

namespace quillo::app {
namespace {

using Json = nlohmann::ordered_json;

// Explicit lengths keep a text with a NUL character whole through the UTF-8 conversion.
std::string toStd(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

QString fromStd(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Values are flat or lists of texts; a deeper document is not one of ours
// (and copying or dumping it would recurse as deep as it nests).
constexpr int kMaxDepth = 64;

// Nothing for text nested past kMaxDepth, for text that is not JSON (the parse runs without
// exceptions and marks it discarded) or for JSON whose top level is not an object.
std::optional<Json> parseObject(const QByteArray& bytes)
{
    if (!jsonNestingWithin(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), kMaxDepth))
        return std::nullopt;
    Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace

PreferencesStore::PreferencesStore(QString filePath, qint64 sizeLimit)
    : m_filePath(std::move(filePath)), m_sizeLimit(sizeLimit), m_serial([] {
          // A counter shared by all stores and started at zero, so the first store gets 1; being
          // atomic, two stores built on different threads never share a number.
          static std::atomic<std::uint64_t> next{0};
          return ++next;
      }())
{
    // The accepted file is parsed once: the parse that accepts it is the one kept.
    std::optional<Json> parsed;
    const auto read = readWithBackup(
        m_filePath,
        [&parsed](const QByteArray& bytes) {
            // readWithBackup may try the main file and then the backup; each try overwrites
            // `parsed`, so after success it holds the parse of the accepted file.
            parsed = parseObject(bytes);
            return parsed.has_value();
        },
        m_sizeLimit);
    // Something at the path with nothing accepted, or only the backup accepted, means a damaged
    // main file; no file and no backup is a first run and leaves both flags false.
    m_damagedMainFile = somethingAt(m_filePath) && (!read || read->fromBackup);
    if (!read) {
        if (m_damagedMainFile)
            qWarning().noquote() << "QUILLO PREFS: arquivo ilegível, guardado à parte na próxima gravação:" << m_filePath;
        return;
    }
    // Reached only after a successful read; otherwise m_values stays the empty object.
    m_values = std::move(*parsed);
    // A damaged main file must never be copied over the good backup.
    m_mainFileGood = !read->fromBackup;
    if (read->fromBackup)
        qWarning().noquote() << "QUILLO PREFS: arquivo principal ilegível, usando" << m_filePath + QStringLiteral(".bak");
}

// The writer returns only when nothing is pending, so a queued background change is still written
// before the join ends.
PreferencesStore::~PreferencesStore()
{
    {
        std::lock_guard lock(m_writerMutex);
        m_stopping = true;
    }
    m_writerWake.notify_all();
    if (m_writer.joinable()) m_writer.join();
}

PreferencesStore& PreferencesStore::shared()
{
    static PreferencesStore store(QDir(AppFolders::applicationSupport()).filePath(QString::fromLatin1(kFileName)));
    return store;
}

const PreferencesStore::Json* PreferencesStore::findLocked(const QString& key) const
{
    // The caller must hold m_mutex.
    const auto it = m_values.find(toStd(key));
    return it == m_values.end() ? nullptr : &*it;
}

std::optional<QString> PreferencesStore::getString(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const Json* v = findLocked(key);
    if (!v || !v->is_string()) return std::nullopt;
    return fromStd(v->get_ref<const std::string&>());
}

std::optional<std::string> PreferencesStore::getUtf8(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const Json* v = findLocked(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get_ref<const std::string&>();
}

std::optional<std::int64_t> PreferencesStore::getInt(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const Json* v = findLocked(key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    // An integer stored above INT64_MAX, such as 18446744073709551615, gives nothing instead of
    // wrapping to a negative value.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return v->get<std::int64_t>();
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const Json* v = findLocked(key);
    // is_number also holds for integers, so a stored 3 reads as 3.0.
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const Json* v = findLocked(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const Json* v = findLocked(key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList list;
    list.reserve(static_cast<qsizetype>(v->size()));
    for (const Json& item : *v) {
        // One non-text item makes the whole list nothing.
        if (!item.is_string()) return std::nullopt;
        list.push_back(fromStd(item.get_ref<const std::string&>()));
    }
    return list;
}

bool PreferencesStore::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return findLocked(key) != nullptr;
}

QStringList PreferencesStore::keys() const
{
    std::lock_guard lock(m_mutex);
    QStringList result;
    // ordered_json keeps insertion order, so keys come in the file's order followed by keys added
    // since.
    for (const auto& [key, value] : m_values.items()) result.push_back(fromStd(key));
    return result;
}

bool PreferencesStore::setString(const QString& key, const QString& value)
{
    return store(key, Json(toStd(value)));
}

bool PreferencesStore::setInt(const QString& key, std::int64_t value)
{
    return store(key, Json(value));
}

bool PreferencesStore::setDouble(const QString& key, double value)
{
    if (!std::isfinite(value)) return false;  // JSON has no NaN or infinity
    return store(key, Json(value));
}

bool PreferencesStore::setBool(const QString& key, bool value)
{
    return store(key, Json(value));
}

bool PreferencesStore::setStringList(const QString& key, const QStringList& value)
{
    Json list = Json::array();
    for (const QString& item : value) list.push_back(toStd(item));
    return store(key, std::move(list));
}

bool PreferencesStore::remove(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        // An absent key returns true with no write; removing cannot grow the file, so no size
        // check is made and the count is raised directly.
        if (m_values.erase(toStd(key)) == 0) return true;
        ++m_changes;
    }
    return writeLatest();
}

namespace {

std::vector<std::pair<std::string, Json>> textChanges(const std::vector<std::pair<QString, QString>>& values)
{
    std::vector<std::pair<std::string, Json>> changes;
    for (const auto& [key, value] : values) changes.emplace_back(toStd(key), Json(toStd(value)));
    return changes;
}

}  // namespace

bool PreferencesStore::wouldFit(const std::vector<std::pair<QString, QString>>& values)
{
    // The tryOnly path dumps the changed values and puts every one back.
    return change(textChanges(values), true).has_value();
}

PreferencesStore::Outcome PreferencesStore::setStrings(const std::vector<std::pair<QString, QString>>& values)
{
    const auto text = change(textChanges(values));
    if (!text) return Outcome::tooLarge;
    // On notWritten the new values stay in memory and go to disk with the next write.
    return writeText(text->first, text->second) ? Outcome::written : Outcome::notWritten;
}

void PreferencesStore::setStringListInBackground(const QString& key, const QStringList& value)
{
    Json list = Json::array();
    for (const QString& item : value) list.push_back(toStd(item));
    std::vector<std::pair<std::string, Json>> changes;
    changes.emplace_back(toStd(key), std::move(list));
    // Without wantText the change may be taken on the size bound alone, with no dump; a refused
    // change returns before the writer is woken.
    if (!change(std::move(changes), false, false)) return;
    {
        std::lock_guard lock(m_writerMutex);
        m_writePending = true;
        // The flag is set under the writer's lock before the wake, so a writer busy with an
        // earlier write makes one more pass; the thread is started at the first background change.
        if (!m_writer.joinable()) m_writer = std::thread([this] { writerLoop(); });
    }
    m_writerWake.notify_all();
}

void PreferencesStore::flush()
{
    std::unique_lock lock(m_writerMutex);
    // The writer notifies after each pass, so this returns once no job is queued and none is in
    // progress.
    m_writerWake.wait(lock, [this] { return !m_writePending && !m_writing; });
}

void PreferencesStore::writerLoop()
{
    std::unique_lock lock(m_writerMutex);
    for (;;) {
        m_writerWake.wait(lock, [this] { return m_writePending || m_stopping; });
        // On stopping, a pending job is still written before the loop ends.
        if (!m_writePending) return;  // stopping, and nothing left to write
        m_writePending = false;
        m_writing = true;
        // Unlocked while writing so new background changes can queue; several changes queued
        // meanwhile are written by one pass, since writeLatest dumps the latest values.
        lock.unlock();
        writeLatest();
        lock.lock();
        m_writing = false;
        m_writerWake.notify_all();
    }
}

bool PreferencesStore::store(const QString& key, Json value)
{
    std::vector<std::pair<std::string, Json>> changes;
    changes.emplace_back(toStd(key), std::move(value));
    const auto text = change(std::move(changes));
    return text && writeText(text->first, text->second);
}

namespace {

// At most what `key` and `value` add to the file: the value as dumped on its own,
// once more for the indent of each of its lines there, and the key with its quotes.
std::uint64_t growthBound(const std::string& key, const nlohmann::ordered_json& value)
{
    // Example: key "a" with value "xy" dumps to 4 characters, so the bound is 2×4 + 2×1 + 16 = 26.
    return 2 * value.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).size() + 2 * key.size() + 16;
}

}  // namespace

std::optional<std::pair<std::string, std::uint64_t>> PreferencesStore::change(
    std::vector<std::pair<std::string, Json>> values, bool tryOnly, bool wantText)
{
    std::lock_guard lock(m_mutex);
    // A change in play (a card tap) must not dump a file of megabytes just to learn
    // it still fits: while a bound of the size stays under the limit, it is enough.
    if (!wantText && !tryOnly) {
        // m_sizeBound starts at half the maximum, so adding growths does not wrap and the first
        // check fails, forcing the full dump below that makes the bound exact.
        std::uint64_t bound = m_sizeBound;
        for (const auto& [key, value] : values) bound += growthBound(key, value);
        if (bound <= static_cast<std::uint64_t>(m_sizeLimit)) {
            for (auto& [key, value] : values) m_values[key] = std::move(value);
            m_sizeBound = bound;
            // The text comes back empty; only the count is used, and the writer thread dumps
            // later.
            return std::pair{std::string(), ++m_changes};
        }
    }
    std::vector<std::optional<Json>> before;
    for (auto& [key, value] : values) {
        const auto it = m_values.find(key);
        // The old values are moved out so they can be put back if the change is refused or only
        // tried.
        before.push_back(it == m_values.end() ? std::nullopt : std::optional<Json>(std::move(*it)));
        m_values[key] = std::move(value);
    }
    std::string text = m_values.dump(1, ' ', false, Json::error_handler_t::replace);
    const bool fits = static_cast<qint64>(text.size()) <= m_sizeLimit;
    // After a full dump the bound is the exact size again.
    if (fits && !tryOnly) m_sizeBound = text.size();
    if (!fits || tryOnly) {
        // In reverse order so a key given twice ends with its original value: for [k, k],
        // before[1] holds the first new value and before[0] the original, which is restored last.
        for (std::size_t i = values.size(); i-- > 0;) {
            if (before[i]) m_values[values[i].first] = std::move(*before[i]);
            else m_values.erase(values[i].first);
        }
    }
    if (!fits) {
        qWarning().noquote() << "QUILLO PREFS: mudança recusada, o arquivo passaria de" << m_sizeLimit << "bytes:"
                             << m_filePath;
        return std::nullopt;
    }
    // A try counts no change and returns the current count.
    if (tryOnly) return std::pair{std::string(), m_changes};
    return std::pair{std::move(text), ++m_changes};
}

bool PreferencesStore::writeLatest()
{
    std::string text;
    std::uint64_t changes = 0;
    {
        std::lock_guard lock(m_mutex);
        // Dumped under the values' lock and written outside it, so readers never wait on the disk.
        text = m_values.dump(1, ' ', false, Json::error_handler_t::replace);
        changes = m_changes;
        m_sizeBound = text.size();
    }
    return writeText(text, changes);
}

bool PreferencesStore::writeText(const std::string& text, std::uint64_t changes)
{
    std::lock_guard lock(m_fileMutex);
    // A write that began later and holds these changes already went through.
    if (changes <= m_written) return m_lastWriteGood;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QString error;
    // A damaged file is renamed aside, never overwritten: it may still hold what a person can recover.
    const CurrentFile current = m_mainFileGood       ? CurrentFile::backUp
                                : m_damagedMainFile ? CurrentFile::keepAside
                                                    : CurrentFile::replace;
    // Recorded before the write, so a later call with the same or an older count returns this
    // outcome rather than repeating the write.
    m_written = changes;
    m_lastWriteGood = writeFileAtomically(m_filePath, QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                          current, &error);
    if (!m_lastWriteGood) {
        qWarning().noquote() << "QUILLO PREFS: gravação falhou:" << error;
        return false;
    }
    // The file just written is whole, so the next write copies it to .bak.
    m_mainFileGood = true;
    m_damagedMainFile = false;
    return true;
}

}  // namespace quillo::app

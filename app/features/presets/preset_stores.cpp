/*
 * Keeps the user presets and the song boards as two JSON arrays in the preferences, each under its
 * own key, and mirrors each written list to the preset vault. Reads go through readList, which
 * decodes entry by entry, skips and reports those that fail, and caches the records until the
 * stored text or the store's serial changes. Writes rebuild the array from its stored JSON,
 * dropping entries by id and appending the new records last, so entries not named keep their
 * stored form, readable or not; all lists of one call go into a single preferences write. Each
 * function that touches the lists takes quilloPresetListsMutex, which also guards the helpers'
 * static caches and report map.
 */
#include "features/presets/preset_stores.h"

#include "features/presets/preset_vault.h"
#include "shared/preferences_store.h"
#include "shared/short_messages.h"

#include <QDebug>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>
#include <stdexcept>
#include <string_view>

namespace quillo::app {

namespace {

// The stored text of the list under `key`; "" when missing.
std::string storedText(const PreferencesStore& preferences, const char* key)
{
    // A missing key reads as "", which parsedList turns into an empty array.
    return preferences.getUtf8(QString::fromLatin1(key)).value_or(std::string());
}

// The array that `text` holds; empty when "". Throws on anything unreadable.
QuilloJson parsedList(const std::string& text, const char* key)
{
    if (text.empty()) return QuilloJson::array();
    QuilloJson list = parseQuilloJsonText(text);
    // A top-level value that is not an array fails the whole read, unlike a bad entry, which
    // readList only skips.
    if (!list.is_array()) throw QuilloFormatError(std::string(key) + ": esperado uma lista");
    return list;
}

// The stored array under `key`; empty when missing or "". Throws on anything unreadable.
QuilloJson storedList(const PreferencesStore& preferences, const char* key)
{
    return parsedList(storedText(preferences, key), key);
}

// What the player reads when entries were skipped: one preset or board whose
// stored form cannot be read hides nothing else.
QString skippedMessage(const char* key, int count)
{
    const bool boards = std::string_view(key) == kQuilloSongBoardsKey;
    if (count == 1)
        return boards ? QStringLiteral("1 quadro de música ilegível foi ignorado; continua guardado como estava.")
                      : QStringLiteral("1 preset ilegível foi ignorado; continua guardado como estava.");
    return (boards ? QStringLiteral("%1 quadros de música ilegíveis foram ignorados; continuam guardados como estavam.")
                   : QStringLiteral("%1 presets ilegíveis foram ignorados; continuam guardados como estavam."))
        .arg(count);
}

// Says so once for each stored text with unreadable entries (the lists' lock is held).
void reportSkipped(const char* key, const QuilloJson& list, int count, const std::string& firstError)
{
    if (count == 0) return;  // before the dump: the list may hold thousands of presets
    // Keeps, per key, the last list text reported: reading the same unreadable text again stays
    // silent, while any change to it reports anew. The static map relies on the caller's lock.
    static std::map<std::string, std::string> reported;
    const std::string text = list.dump();
    if (reported[key] == text) return;
    reported[key] = text;
    qWarning().noquote() << QStringLiteral("QUILLO PRESETS: %1 item(ns) ilegível(is) em %2 ignorado(s): %3")
                                .arg(count)
                                .arg(QString::fromLatin1(key), QString::fromStdString(firstError));
    postShortMessage(skippedMessage(key, count));
}

// The records last read from one stored text, kept per store and key (the
// lists' lock is held): a start reads the same thousands of presets several
// times over (the seeding, MY PRESETS, the live cards), and one decode serves them all.
template <typename Record>
struct ReadCache {
    // A read through a store with another serial decodes again, even when the text matches.
    std::uint64_t store = 0;  // PreferencesStore::serial
    std::string text;
    QList<Record> records;
};

template <typename Record>
QList<Record> readList(const PreferencesStore& preferences, const char* key)
{
    // One map per Record type, keyed by the list key and guarded by the caller's lock.
    static std::map<std::string, ReadCache<Record>> caches;
    ReadCache<Record>& cache = caches[key];
    std::string text = storedText(preferences, key);
    if (cache.store == preferences.serial() && cache.text == text) return cache.records;
    // A parse failure throws out of here before the cache is touched, so the previous cache stays
    // as it was.
    const QuilloJson list = parsedList(text, key);
    QList<Record> records;
    int skipped = 0;
    std::string firstError;
    // Each entry decodes on its own: a failing one is counted and skipped, and only the first
    // error's message is kept for the report.
    for (const auto& element : list) {
        try {
            records.push_back(Record::fromJson(element));
        } catch (const std::exception& e) {  // a format error, or a sub-document's own
            if (skipped++ == 0) firstError = e.what();
        }
    }
    reportSkipped(key, list, skipped, firstError);
    // The cache is filled even when entries were skipped, so the next read of the same text
    // returns the same records with no new report.
    cache = {preferences.serial(), std::move(text), records};
    return records;
}

std::vector<std::pair<QString, QString>> listTexts(const std::vector<std::pair<const char*, QuilloJson>>& lists)
{
    std::vector<std::pair<QString, QString>> texts;
    for (const auto& [key, list] : lists) texts.emplace_back(QString::fromLatin1(key), QString::fromStdString(list.dump()));
    return texts;
}

// Writes the lists in one write of the preferences (all or none), then queues
// their vault mirrors unless the caller mirrors them later.
std::vector<QFuture<void>> writeLists(PreferencesStore& preferences, std::vector<std::pair<const char*, QuilloJson>> lists,
                                      bool mirror = true)
{
    // All lists go in one setStrings call. A result too large throws QuilloPresetListsTooLarge,
    // and any other failure throws a runtime error naming only the first key. Nothing is mirrored
    // unless the write succeeded.
    switch (preferences.setStrings(listTexts(lists))) {
    case PreferencesStore::Outcome::written:
        break;
    case PreferencesStore::Outcome::tooLarge:
        throw QuilloPresetListsTooLarge();
    case PreferencesStore::Outcome::notWritten:
        throw std::runtime_error(std::string("as preferências não foram gravadas (") + lists.front().first + ")");
    }
    std::vector<QFuture<void>> mirrors;
    // With mirror false, the caller does the mirroring later, for instance through
    // quilloMirrorPresetListsToVault.
    if (!mirror) return mirrors;
    // Each list is moved into its vault save, so `lists` is spent afterwards.
    for (auto& [key, list] : lists) mirrors.push_back(QuilloPresetVault::saveSection(QString::fromLatin1(key), std::move(list)));
    return mirrors;
}

QFuture<void> writeList(PreferencesStore& preferences, const char* key, QuilloJson list)
{
    std::vector<std::pair<const char*, QuilloJson>> lists;
    lists.emplace_back(key, std::move(list));
    return writeLists(preferences, std::move(lists)).front();
}

// The stored list without the entries of `ids`, every other entry (readable
// or not) kept as it is stored.
QuilloJson storedListWithout(const PreferencesStore& preferences, const char* key, const std::set<std::string>& ids)
{
    QuilloJson kept = QuilloJson::array();
    for (auto& element : storedList(preferences, key)) {
        // Non-objects and entries without a string "id" are always kept, since they match no id.
        const auto it = element.is_object() ? element.find("id") : element.end();
        if (element.is_object() && it != element.end() && it->is_string() && ids.count(it->get<std::string>())) continue;
        kept.push_back(std::move(element));
    }
    return kept;
}

// The stored list with each record put last, in order, replacing any entry of
// its id (readable or not).
template <typename Record>
QuilloJson withLast(const PreferencesStore& preferences, const char* key, const QList<Record>& records)
{
    // Example: stored [a, b, c] and records [b, d, b2], where b2 carries b's id: kept becomes [a,
    // c]; the backward scan keeps indices 2 then 1, which are appended in reverse as d then b2,
    // giving [a, c, d, b2].
    std::set<std::string> ids;
    for (const Record& record : records) ids.insert(record.id.toStdString());
    QuilloJson kept = storedListWithout(preferences, key, ids);
    // A record given twice ends where its last copy stands, as two saves would leave it.
    std::set<std::string> later;
    std::vector<qsizetype> lastCopies;
    // qsizetype is signed, so for an empty list the scan starts at -1 and the loop does not run.
    for (qsizetype i = records.size() - 1; i >= 0; --i)
        if (later.insert(records[i].id.toStdString()).second) lastCopies.push_back(i);
    for (auto i = lastCopies.rbegin(); i != lastCopies.rend(); ++i) kept.push_back(records[*i].toJson());
    return kept;
}

template <typename Record>
QFuture<void> putLast(PreferencesStore& preferences, const char* key, const QList<Record>& records)
{
    return writeList(preferences, key, withLast(preferences, key, records));
}

}  // namespace

QString newQuilloPresetId()
{
    // Microseconds since the epoch, made strictly increasing across threads: if the clock reads
    // 100 and the last id was 100, the id is 101. A failed compare-exchange reloads `previous`,
    // and the loop retries.
    static std::atomic<long long> last{0};
    const long long now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    long long previous = last.load();
    long long id = now;
    do {
        id = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, id));
    return QString::number(id);
}

QuilloUserPresetStore::QuilloUserPresetStore(PreferencesStore& preferences) : m_preferences(preferences) {}
QuilloUserPresetStore::QuilloUserPresetStore() : QuilloUserPresetStore(PreferencesStore::shared()) {}

QList<QuilloUserPreset> QuilloUserPresetStore::loadAll() const
{
    std::lock_guard lock(quilloPresetListsMutex());
    return readList<QuilloUserPreset>(m_preferences, kQuilloUserPresetsKey);
}

QuilloUserPreset QuilloUserPresetStore::save(const QString& name, const QuilloPresetValues& values,
                                             const std::optional<QString>& cabinetIrId,
                                             const std::optional<QString>& existingId)
{
    std::lock_guard lock(quilloPresetListsMutex());
    // An existing id keeps the preset's identity, but putLast still moves its entry to the end of
    // the list.
    QuilloUserPreset preset{existingId ? *existingId : newQuilloPresetId(), name, values.copy(), cabinetIrId};
    // Only the latest vault write's future is kept; an earlier one is replaced.
    m_lastMirror = putLast(m_preferences, kQuilloUserPresetsKey, QList<QuilloUserPreset>{preset});
    return preset;
}

void QuilloUserPresetStore::saveAll(const QList<QuilloUserPreset>& presets)
{
    std::lock_guard lock(quilloPresetListsMutex());
    QList<QuilloUserPreset> copies;
    for (const QuilloUserPreset& preset : presets)
        copies.push_back({preset.id, preset.name, preset.values.copy(), preset.cabinetIrId});
    m_lastMirror = putLast(m_preferences, kQuilloUserPresetsKey, copies);
}

void QuilloUserPresetStore::remove(const QString& id)
{
    std::lock_guard lock(quilloPresetListsMutex());
    // Removing an id that is not stored still rewrites the list unchanged and queues a mirror.
    m_lastMirror = writeList(m_preferences, kQuilloUserPresetsKey, storedListWithout(m_preferences, kQuilloUserPresetsKey, {id.toStdString()}));
}

QuilloSongPresetStore::QuilloSongPresetStore(PreferencesStore& preferences) : m_preferences(preferences) {}
QuilloSongPresetStore::QuilloSongPresetStore() : QuilloSongPresetStore(PreferencesStore::shared()) {}

QList<QuilloSongBoard> QuilloSongPresetStore::loadAll() const
{
    std::lock_guard lock(quilloPresetListsMutex());
    return readList<QuilloSongBoard>(m_preferences, kQuilloSongBoardsKey);
}

void QuilloSongPresetStore::save(const QuilloSongBoard& board)
{
    std::lock_guard lock(quilloPresetListsMutex());
    // Boards are stored as given; unlike presets, no copy() is made first.
    m_lastMirror = putLast(m_preferences, kQuilloSongBoardsKey, QList<QuilloSongBoard>{board});
}

void QuilloSongPresetStore::saveAll(const QList<QuilloSongBoard>& boards)
{
    std::lock_guard lock(quilloPresetListsMutex());
    m_lastMirror = putLast(m_preferences, kQuilloSongBoardsKey, boards);
}

void QuilloSongPresetStore::remove(const QString& id)
{
    std::lock_guard lock(quilloPresetListsMutex());
    m_lastMirror = writeList(m_preferences, kQuilloSongBoardsKey, storedListWithout(m_preferences, kQuilloSongBoardsKey, {id.toStdString()}));
}

QuilloPresetListsTooLarge::QuilloPresetListsTooLarge() : std::runtime_error(PreferencesStore::kTooLargeMessage) {}

namespace {

// Both lists are rebuilt from their stored text, so callers must hold the lists' lock.
std::vector<std::pair<const char*, QuilloJson>> presetsAndBoardsLast(const PreferencesStore& preferences,
                                                                     const QList<QuilloUserPreset>& presets,
                                                                     const QList<QuilloSongBoard>& boards)
{
    std::vector<std::pair<const char*, QuilloJson>> lists;
    lists.emplace_back(kQuilloUserPresetsKey, withLast(preferences, kQuilloUserPresetsKey, presets));
    lists.emplace_back(kQuilloSongBoardsKey, withLast(preferences, kQuilloSongBoardsKey, boards));
    return lists;
}

}  // namespace

// One preferences write carries both lists, so both change or neither does.
void quilloPutPresetsAndBoardsLast(PreferencesStore& preferences, const QList<QuilloUserPreset>& presets,
                                   const QList<QuilloSongBoard>& boards, bool mirrorToVault)
{
    std::lock_guard lock(quilloPresetListsMutex());
    writeLists(preferences, presetsAndBoardsLast(preferences, presets, boards), mirrorToVault);
}

void quilloMirrorPresetListsToVault(const PreferencesStore& preferences)
{
    std::lock_guard lock(quilloPresetListsMutex());
    // A failing key is logged and the other key is still mirrored; the futures returned by
    // saveSection are not kept.
    for (const char* key : {kQuilloUserPresetsKey, kQuilloSongBoardsKey}) {
        try {
            QuilloPresetVault::saveSection(QString::fromLatin1(key), storedList(preferences, key));
        } catch (const std::exception& e) {  // the vault keeps its earlier copy, as after any failed mirror
            qWarning().noquote() << "QUILLO PRESETS: cópia do cofre não gravada:" << e.what();
        }
    }
}

bool quilloPresetsAndBoardsFit(PreferencesStore& preferences, const QList<QuilloUserPreset>& presets,
                               const QList<QuilloSongBoard>& boards)
{
    std::lock_guard lock(quilloPresetListsMutex());
    // Builds the same texts that quilloPutPresetsAndBoardsLast would write and only asks whether
    // they fit; nothing is written.
    return preferences.wouldFit(listTexts(presetsAndBoardsLast(preferences, presets, boards)));
}

QuilloStoredPresetLists quilloStoredPresetLists(const PreferencesStore& preferences)
{
    std::lock_guard lock(quilloPresetListsMutex());
    // The raw texts, or nullopt for a key never stored, kept for quilloPutBackPresetLists to
    // restore later.
    return {preferences.getUtf8(QString::fromLatin1(kQuilloUserPresetsKey)),
            preferences.getUtf8(QString::fromLatin1(kQuilloSongBoardsKey))};
}

void quilloPutBackPresetLists(PreferencesStore& preferences, const QuilloStoredPresetLists& lists)
{
    std::lock_guard lock(quilloPresetListsMutex());
    const std::pair<const char*, const std::optional<std::string>*> both[] = {
        {kQuilloUserPresetsKey, &lists.presets}, {kQuilloSongBoardsKey, &lists.boards}};
    std::vector<std::pair<QString, QString>> stored;
    QStringList neverStored;
    for (const auto& [key, text] : both) {
        if (*text) stored.emplace_back(QString::fromLatin1(key), QString::fromStdString(**text));
        else neverStored << QString::fromLatin1(key);
    }
    // Keys present in the snapshot are written together, and those absent are removed again.
    // remove() comes first in the && so it runs for every such key, even after an earlier failure.
    bool written = stored.empty() || preferences.setStrings(stored) == PreferencesStore::Outcome::written;
    for (const QString& key : neverStored) written = preferences.remove(key) && written;
    // A put-back queues no vault mirror.
    if (!written) throw std::runtime_error("as preferências não foram gravadas");
}

QuilloSongBoardsProvider& quilloSongBoardsProvider()
{
    static QuilloSongBoardsProvider provider([](QuilloSongBoardsProvider::Ref&) {
        // Each call of the factory loads the boards through a default store on the shared
        // preferences.
        return std::make_shared<QList<QuilloSongBoard>>(QuilloSongPresetStore().loadAll());
    });
    return provider;
}

}  // namespace quillo::app

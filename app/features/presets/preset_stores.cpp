#include "features/presets/preset_stores.h"

#include "features/presets/preset_vault.h"
#include "shared/preferences_store.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>

namespace quillo::app {

namespace {

// The stored array under `key`; empty when missing or "". Throws on anything unreadable.
QuilloJson storedList(const PreferencesStore& preferences, const char* key)
{
    const auto text = preferences.getString(QString::fromLatin1(key));
    if (!text || text->isEmpty()) return QuilloJson::array();
    QuilloJson list = parseQuilloJsonText(text->toStdString());
    if (!list.is_array()) throw QuilloFormatError(std::string(key) + ": esperado uma lista");
    return list;
}

template <typename Record>
QList<Record> readList(const PreferencesStore& preferences, const char* key)
{
    QList<Record> records;
    for (const auto& element : storedList(preferences, key)) records.push_back(Record::fromJson(element));
    return records;
}

// Writes the whole list, then queues its vault mirror.
template <typename Record>
QFuture<void> writeList(PreferencesStore& preferences, const char* key, const QList<Record>& records)
{
    QuilloJson list = QuilloJson::array();
    for (const auto& r : records) list.push_back(r.toJson());
    if (!preferences.setString(QString::fromLatin1(key), QString::fromStdString(list.dump())))
        throw std::runtime_error(std::string("as preferências não foram gravadas (") + key + ")");
    return QuilloPresetVault::saveSection(QString::fromLatin1(key), std::move(list));
}

template <typename Record>
void removeId(QList<Record>& records, const QString& id)
{
    records.removeIf([&id](const Record& r) { return r.id == id; });
}

}  // namespace

QString newQuilloPresetId()
{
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
    auto presets = readList<QuilloUserPreset>(m_preferences, kQuilloUserPresetsKey);
    const QString id = existingId ? *existingId : newQuilloPresetId();
    QuilloUserPreset preset{id, name, values.copy(), cabinetIrId};
    removeId(presets, id);
    presets.push_back(preset);
    m_lastMirror = writeList(m_preferences, kQuilloUserPresetsKey, presets);
    return preset;
}

void QuilloUserPresetStore::remove(const QString& id)
{
    std::lock_guard lock(quilloPresetListsMutex());
    auto presets = readList<QuilloUserPreset>(m_preferences, kQuilloUserPresetsKey);
    removeId(presets, id);
    m_lastMirror = writeList(m_preferences, kQuilloUserPresetsKey, presets);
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
    auto boards = readList<QuilloSongBoard>(m_preferences, kQuilloSongBoardsKey);
    removeId(boards, board.id);
    boards.push_back(board);
    m_lastMirror = writeList(m_preferences, kQuilloSongBoardsKey, boards);
}

void QuilloSongPresetStore::remove(const QString& id)
{
    std::lock_guard lock(quilloPresetListsMutex());
    auto boards = readList<QuilloSongBoard>(m_preferences, kQuilloSongBoardsKey);
    removeId(boards, id);
    m_lastMirror = writeList(m_preferences, kQuilloSongBoardsKey, boards);
}

QuilloSongBoardsProvider& quilloSongBoardsProvider()
{
    static QuilloSongBoardsProvider provider([](QuilloSongBoardsProvider::Ref&) {
        return std::make_shared<QList<QuilloSongBoard>>(QuilloSongPresetStore().loadAll());
    });
    return provider;
}

}  // namespace quillo::app

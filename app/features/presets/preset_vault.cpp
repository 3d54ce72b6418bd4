#include "features/presets/preset_vault.h"

#include "shared/app_folders.h"
#include "shared/atomic_file.h"
#include "shared/preferences_store.h"
#include "shared/short_messages.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <stdexcept>
#include <type_traits>

namespace quillo::app {

std::mutex& quilloPresetListsMutex()
{
    static std::mutex m;
    return m;
}

namespace {

// One thread: operations run strictly in the order they were requested.
QThreadPool& vaultWorker()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // lives for the whole run: late mirrors may still be queued at exit
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// Queues `work` on the worker. The future is a promise's, not a QtConcurrent
// task's: waiting on a task that has not started runs it on the waiting
// thread, which would let it overtake the operations queued before it.
template <typename T, typename Work>
QFuture<T> enqueue(Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();  // running from now on: a waiter waits for the result
    QFuture<T> future = promise->future();
    vaultWorker().start([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<T>) work();
        else promise->addResult(work());
        promise->finish();
    });
    return future;
}

void print(const QString& line) { qDebug().noquote() << QStringLiteral("QUILLO COFRE: ") + line; }

// Local time without a zone: 3 fraction digits, 6 when the microseconds are not zero.
std::string localTimestamp()
{
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    const long fraction = static_cast<long>(micros % 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    char frac[16];
    if (fraction % 1000 == 0) std::snprintf(frac, sizeof frac, ".%03ld", fraction / 1000);
    else std::snprintf(frac, sizeof frac, ".%06ld", fraction);
    return std::string(text, n) + frac;
}

// The object in `path`; nothing, with `why` set, when the file is missing,
// not a regular file, over the preset stores' limit, not UTF-8, not JSON or not an object.
std::optional<QuilloJson> readObject(const QString& path, QString* why)
{
    const auto bytes = readStoredFile(path, kPresetStoreFileLimit, why);
    if (!bytes) return std::nullopt;
    if (!bytes->isValidUtf8()) {
        *why = QStringLiteral("texto UTF-8 inválido em ") + path;
        return std::nullopt;
    }
    try {
        QuilloJson j = parseQuilloJsonText(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
        if (j.is_object()) return j;
        *why = path + QStringLiteral(": não é um objeto JSON");
    } catch (const QuilloJsonTextError& e) {
        *why = path + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

// The vault or its backup; when something is there but neither can be read,
// says so on screen and gives nothing, so the next write starts afresh.
std::optional<QuilloJson> readOrReport(bool* fromMainFile = nullptr)
{
    const QString path = QuilloPresetVault::filePath();
    QString mainWhy, backupWhy;
    if (fromMainFile) *fromMainFile = false;
    if (auto main = readObject(path, &mainWhy)) {
        if (fromMainFile) *fromMainFile = true;
        return main;
    }
    if (auto backup = readObject(path + QStringLiteral(".bak"), &backupWhy)) {
        print(QStringLiteral("cofre ilegível (%1), usando a cópia .bak").arg(mainWhy));
        return backup;
    }
    if (somethingAt(path) || somethingAt(path + QStringLiteral(".bak"))) {
        print(QStringLiteral("cofre e cópia .bak ilegíveis: %1; %2").arg(mainWhy, backupWhy));
        postShortMessage(QString::fromUtf8(kQuilloVaultUnreadableMessage));
    }
    return std::nullopt;
}

// `mainReadable`: whether the vault now on disk was read whole (the read
// that gave `vault`), so it may become the backup.
void writeVault(QuilloJson& vault, bool mainReadable)
{
    const QString path = QuilloPresetVault::filePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error(("não foi possível criar a pasta " + QFileInfo(path).absolutePath()).toStdString());
    vault["version"] = 1;
    vault["savedAt"] = localTimestamp();
    const QByteArray bytes = QByteArray::fromStdString(vault.dump(1));
    // Never written beyond what readObject takes back: the earlier vault stays instead.
    if (bytes.size() > kPresetStoreFileLimit)
        throw std::runtime_error("o cofre passaria do tamanho que se lê de volta; fica o anterior");
    // A damaged vault is never copied over a good backup nor overwritten: it is kept aside.
    QString why, error;
    const CurrentFile current = mainReadable ? CurrentFile::backUp : CurrentFile::keepAside;
    if (current == CurrentFile::keepAside && !readObject(path + QStringLiteral(".bak"), &why) &&
        !keepDamagedAside(path + QStringLiteral(".bak"), &error))
        throw std::runtime_error(error.toStdString());
    if (!writeFileAtomically(path, bytes, current, &error)) throw std::runtime_error(error.toStdString());
}

// The preferences' list under `key`: anything unreadable counts as empty.
// Elements that are not objects stay where they are (the stores skip them and
// leave them in the stored text) but take no part in the merge.
QuilloJson preferencesList(const PreferencesStore& preferences, const char* key)
{
    const auto text = preferences.getUtf8(QString::fromLatin1(key));
    if (!text || text->empty()) return QuilloJson::array();
    try {
        QuilloJson stored = parseQuilloJsonText(*text);
        if (stored.is_array()) return stored;
    } catch (const std::exception&) {
    }
    return QuilloJson::array();
}

std::string idOf(const QuilloJson& element) { return element.contains("id") ? element["id"].dump() : "null"; }

// The one-time marks (bool preferences) that must outlive a loss of the
// preferences: the preferences or the vault holding one brings it to both.
// True when the vault gained a mark.
bool mergeMarks(PreferencesStore& preferences, QuilloJson& vault)
{
    bool vaultChanged = false;
    for (const char* key : {kQuilloSeedRetirementKey}) {
        const QString name = QString::fromLatin1(key);
        const bool inVault = vault.contains(key) && vault[key].is_boolean() && vault[key].get<bool>();
        if (preferences.getBool(name).value_or(false)) {
            vaultChanged = vaultChanged || !inVault;
            vault[key] = true;
        } else if (inVault) {
            preferences.setBool(name, true);
        }
    }
    return vaultChanged;
}

int restoreNow(PreferencesStore& preferences)
{
    int total = 0;
    try {
        bool fromMainFile = false;
        QuilloJson vault = readOrReport(&fromMainFile).value_or(QuilloJson::object());
        // A vault already holding what it would be rewritten with is left as it is
        // (with thousands of presets the rewrite is most of the start-up's work).
        bool rewrite = !fromMainFile;
        for (const char* key : {kQuilloUserPresetsKey, kQuilloSongBoardsKey}) {
            std::lock_guard lock(quilloPresetListsMutex());
            // The usual case: the preferences hold the very text of the vault's list (the
            // stores write both from one list), so there is nothing to merge or rewrite.
            const auto stored = vault.find(key);
            if (stored != vault.end() && stored->is_array() &&
                preferences.getUtf8(QString::fromLatin1(key)) == stored->dump())
                continue;
            QuilloJson merged = preferencesList(preferences, key);
            std::set<std::string> ids;
            for (const auto& element : merged)
                if (element.is_object()) ids.insert(idOf(element));
            int count = 0;
            const auto section = vault.find(key);
            if (section != vault.end() && section->is_array()) {
                for (const auto& element : *section) {
                    if (!element.is_object()) continue;
                    if (!ids.insert(idOf(element)).second) continue;
                    merged.push_back(element);
                    ++count;
                }
            }
            if (count > 0 && !preferences.setString(QString::fromLatin1(key), QString::fromStdString(merged.dump())))
                throw std::runtime_error(std::string("as preferências não foram gravadas (") + key + ")");
            total += count;
            const auto current = vault.find(key);
            rewrite = rewrite || current == vault.end() || *current != merged;
            vault[key] = std::move(merged);
        }
        if (mergeMarks(preferences, vault)) rewrite = true;
        if (rewrite) writeVault(vault, fromMainFile);
        print(QStringLiteral("%1 — %2 item(ns) restaurado(s)").arg(QuilloPresetVault::filePath()).arg(total));
    } catch (const std::exception& e) {
        print(QStringLiteral("restauração falhou: ") + QString::fromUtf8(e.what()));
    }
    return total;
}

}  // namespace

QString QuilloPresetVault::filePath()
{
    return QDir(AppFolders::documents()).filePath(QStringLiteral("QUILLO Tamiro/Presets/quillo_presets.json"));
}

std::optional<QuilloJson> QuilloPresetVault::read()
{
    const QString path = filePath();
    QString why;
    if (auto main = readObject(path, &why)) return main;
    return readObject(path + QStringLiteral(".bak"), &why);
}

bool QuilloPresetVault::hasMark(const char* key)
{
    const auto vault = read();
    return vault && vault->contains(key) && (*vault)[key].is_boolean() && (*vault)[key].get<bool>();
}

QFuture<void> QuilloPresetVault::saveMark(const char* key)
{
    return saveMember(QString::fromLatin1(key), QuilloJson(true));
}

QFuture<void> QuilloPresetVault::saveSection(const QString& key, QuilloJson list)
{
    return saveMember(key, std::move(list));
}

QFuture<void> QuilloPresetVault::saveMember(const QString& key, QuilloJson value)
{
    return enqueue<void>([key, value = std::move(value)]() mutable {
        try {
            bool fromMainFile = false;
            QuilloJson vault = readOrReport(&fromMainFile).value_or(QuilloJson::object());
            vault[key.toStdString()] = std::move(value);
            writeVault(vault, fromMainFile);
        } catch (const std::exception& e) {
            print(QStringLiteral("não gravou (%1): %2").arg(key, QString::fromUtf8(e.what())));
        }
    });
}

QFuture<int> QuilloPresetVault::restore(PreferencesStore& preferences)
{
    return enqueue<int>([&preferences] { return restoreNow(preferences); });
}

void QuilloPresetVault::waitForIdle() { vaultWorker().waitForDone(); }

}  // namespace quillo::app

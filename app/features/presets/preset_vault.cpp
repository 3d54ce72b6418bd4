#include "features/presets/preset_vault.h"

#include "shared/app_folders.h"
#include "shared/atomic_file.h"
#include "shared/preferences_store.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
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

// The object in `path`, nothing when missing or not a JSON object; throws
// when the file exists but cannot be read as UTF-8 text.
std::optional<QuilloJson> readObject(const QString& path)
{
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("não foi possível ler %1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError()) throw std::runtime_error(("texto UTF-8 inválido em " + path).toStdString());
    try {
        QuilloJson j = parseQuilloJsonText(bytes.toStdString());
        if (j.is_object()) return j;
    } catch (const QuilloJsonTextError&) {
    }
    return std::nullopt;
}

bool mainFileIsGood(const QString& path)
{
    try {
        return readObject(path).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

void writeVault(QuilloJson& vault)
{
    const QString path = QuilloPresetVault::filePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error(("não foi possível criar a pasta " + QFileInfo(path).absolutePath()).toStdString());
    vault["version"] = 1;
    vault["savedAt"] = localTimestamp();
    const QByteArray bytes = QByteArray::fromStdString(vault.dump(1));
    // A damaged vault is never copied over a good backup.
    QString error;
    if (!writeFileAtomically(path, bytes, mainFileIsGood(path), &error)) throw std::runtime_error(error.toStdString());
}

// The preferences' list under `key`: anything unreadable counts as empty; only objects are kept.
QuilloJson preferencesList(const PreferencesStore& preferences, const char* key)
{
    QuilloJson list = QuilloJson::array();
    const auto text = preferences.getString(QString::fromLatin1(key));
    if (!text || text->isEmpty()) return list;
    try {
        const QuilloJson stored = parseQuilloJsonText(text->toStdString());
        if (!stored.is_array()) return list;
        for (const auto& element : stored)
            if (element.is_object()) list.push_back(element);
    } catch (const std::exception&) {
    }
    return list;
}

int restoreNow(PreferencesStore& preferences)
{
    int total = 0;
    try {
        QuilloJson vault = QuilloPresetVault::read().value_or(QuilloJson::object());
        for (const char* key : {kQuilloUserPresetsKey, kQuilloSongBoardsKey}) {
            std::lock_guard lock(quilloPresetListsMutex());
            QuilloJson merged = preferencesList(preferences, key);
            std::set<std::string> ids;
            for (const auto& element : merged) ids.insert(element.contains("id") ? element["id"].dump() : "null");
            int count = 0;
            const auto section = vault.find(key);
            if (section != vault.end() && section->is_array()) {
                for (const auto& element : *section) {
                    if (!element.is_object()) continue;
                    const std::string id = element.contains("id") ? element["id"].dump() : "null";
                    if (!ids.insert(id).second) continue;
                    merged.push_back(element);
                    ++count;
                }
            }
            if (count > 0 && !preferences.setString(QString::fromLatin1(key), QString::fromStdString(merged.dump())))
                throw std::runtime_error(std::string("as preferências não foram gravadas (") + key + ")");
            total += count;
            vault[key] = std::move(merged);
        }
        writeVault(vault);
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
    if (auto main = readObject(path)) return main;
    return readObject(path + QStringLiteral(".bak"));
}

QFuture<void> QuilloPresetVault::saveSection(const QString& key, QuilloJson list)
{
    return enqueue<void>([key, list = std::move(list)]() mutable {
        try {
            QuilloJson vault = read().value_or(QuilloJson::object());
            vault[key.toStdString()] = std::move(list);
            writeVault(vault);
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

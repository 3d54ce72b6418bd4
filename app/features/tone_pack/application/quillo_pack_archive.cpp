/*
 * Keeps the pack-import records as a JSON array file, plus a copy of each imported pack, under the
 * library's "pacotes" folder. readRecords tells a missing file (an empty list) apart from an
 * unreadable one (nothing). remember, update and forget each read the whole list, change it in
 * memory, and rewrite it through saveRecords. Before rewriting, saveRecords copies an unreadable
 * file aside. Times are stored as local wall-clock text: quilloLocalIsoTime writes them and
 * parseLocalIso turns them back into instants.
 */
#include "features/tone_pack/application/quillo_pack_archive.h"

#include "shared/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <stdexcept>

namespace quillo::app {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::seconds;

const QString kRecordsFile = QStringLiteral("importacoes.json");

std::int64_t microsOf(ToneTime t) { return t.time_since_epoch().count(); }

// Division that rounds toward negative infinity. floorDiv(−1500000, 1000000): truncation gives −1,
// the remainder is non-zero and the signs differ, so the result is −2, keeping pre-1970 instants
// on the correct second.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A text without a zone is local time; one with "Z" or an offset is taken as written.
std::optional<ToneTime> parseLocalIso(const std::string& text)
{
    auto parsed = parseToneTime(text);
    if (!parsed) return std::nullopt;
    const auto timePart = text.find_first_of("T ");
    // The search starts at the first "T" or space, so a date's own hyphens are skipped. A "Z" or a
    // "+03:00"/"-03:00" offset after the time counts as a zone.
    const bool zoned = timePart != std::string::npos && text.find_first_of("Z+-", timePart) != std::string::npos;
    if (zoned) return parsed;
    // The parser read the wall-clock time as UTC: move it to the local zone.
    const std::int64_t us = microsOf(*parsed);
    const std::time_t wall = static_cast<std::time_t>(floorDiv(us, 1'000'000));
    std::tm fields{};
    gmtime_r(&wall, &fields);
    fields.tm_isdst = -1;
    // tm_isdst = −1 lets mktime decide whether daylight saving applies to that local wall time.
    const std::time_t local = mktime(&fields);
    // A wall time mktime cannot convert gives nothing, and fromJson then drops the record.
    if (local == static_cast<std::time_t>(-1)) return std::nullopt;
    // The whole local seconds are converted back to microseconds, then the sub-second part from
    // the text is added back.
    return ToneTime(microseconds(static_cast<std::int64_t>(local) * 1'000'000 + (us - floorDiv(us, 1'000'000) * 1'000'000)));
}

QStringList textElements(const Json& value, const char* key)
{
    QStringList out;
    if (!value.contains(key)) return out;
    const Json& list = value.at(key);
    // A present key that is not an array throws. Elements that are not strings are skipped without
    // error.
    if (!list.is_array()) throw std::runtime_error(std::string(key) + " não é uma lista");
    for (const Json& element : list)
        if (element.is_string()) out.push_back(QString::fromStdString(element.get<std::string>()));
    return out;
}

QString optionalText(const Json& value, const char* key)
{
    if (!value.contains(key)) return QString();
    const Json& text = value.at(key);
    if (!text.is_string()) throw std::runtime_error(std::string(key) + " não é um texto");
    return QString::fromStdString(text.get<std::string>());
}

Json toJsonList(const QStringList& list)
{
    Json out = Json::array();
    for (const QString& text : list) out.push_back(text.toStdString());
    return out;
}

// The list, or nothing when the file exists but does not read as a list.
std::optional<std::vector<QuilloPackImportRecord>> readRecords(const QString& path)
{
    // A missing file is an empty list, not "unreadable", so saveRecords does not set a copy aside
    // for it.
    if (!QFileInfo::exists(path)) return std::vector<QuilloPackImportRecord>{};
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const Json list = Json::parse(file.readAll().toStdString());
        if (!list.is_array()) return std::nullopt;
        std::vector<QuilloPackImportRecord> records;
        for (const Json& element : list)
            if (auto record = QuilloPackImportRecord::fromJson(element)) records.push_back(*record);
        return records;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

QString quilloLocalIsoTime(ToneTime t)
{
    const std::int64_t us = microsOf(t);
    const std::time_t secs = static_cast<std::time_t>(floorDiv(us, 1'000'000));
    const std::int64_t fraction = us - static_cast<std::int64_t>(secs) * 1'000'000;
    std::tm fields{};
    localtime_r(&secs, &fields);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
    // Always three millisecond digits. A fraction of 120000 µs gives ".120".
    QString out = QString::fromLatin1(text) + QStringLiteral(".%1").arg(fraction / 1000, 3, 10, QLatin1Char('0'));
    // The remaining microseconds are appended only when they are non-zero: 120450 µs gives
    // ".120450".
    if (fraction % 1000 != 0) out += QStringLiteral("%1").arg(fraction % 1000, 3, 10, QLatin1Char('0'));
    return out;
}

Json QuilloPackImportRecord::toJson() const
{
    Json out = Json::object();
    out["packId"] = packId.toStdString();
    out["title"] = title.toStdString();
    out["importedAt"] = quilloLocalIsoTime(importedAt).toStdString();
    out["presetIds"] = toJsonList(presetIds);
    out["newResources"] = toJsonList(newResources);
    return out;
}

std::optional<QuilloPackImportRecord> QuilloPackImportRecord::fromJson(const Json& value)
{
    if (!value.is_object()) return std::nullopt;
    QuilloPackImportRecord record;
    record.packId = optionalText(value, "packId");
    record.title = optionalText(value, "title");
    record.presetIds = textElements(value, "presetIds");
    record.newResources = textElements(value, "newResources");
    // Only importedAt is required; the other fields default to empty.
    if (!value.contains("importedAt")) return std::nullopt;
    const Json& at = value.at("importedAt");
    if (!at.is_string()) throw std::runtime_error("importedAt não é um texto");
    auto instant = parseLocalIso(at.get<std::string>());
    if (!instant) return std::nullopt;
    record.importedAt = *instant;
    return record;
}

QuilloPackArchive::QuilloPackArchive(QString libraryRoot) : m_root(std::move(libraryRoot)) {}

QString QuilloPackArchive::dir() const { return QDir(m_root).filePath(QStringLiteral("pacotes")); }

QString QuilloPackArchive::workDir() const
{
    // The current time in microseconds keeps each work folder's name distinct from earlier ones.
    return QDir(dir()).filePath(QStringLiteral("preparo_%1").arg(microsOf(toneSystemNow())));
}

QString QuilloPackArchive::recordsPath() const { return QDir(dir()).filePath(kRecordsFile); }

std::vector<QuilloPackImportRecord> QuilloPackArchive::records() const
{
    return readRecords(recordsPath()).value_or(std::vector<QuilloPackImportRecord>{});
}

QString QuilloPackArchive::packCopyName(const QuilloPackImportRecord& record)
{
    QString base;
    for (QChar c : record.packId) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-')
            base += c;
    }
    if (base.isEmpty()) base = QStringLiteral("pacote");
    // For example, a packId "rock pack!" keeps "rockpack", and the floored milliseconds of the
    // import follow it.
    return QStringLiteral("%1_%2.quillo").arg(base).arg(floorDiv(microsOf(record.importedAt), 1000));
}

void QuilloPackArchive::remember(const QuilloPackImportRecord& record, const QByteArray& packBytes)
{
    if (!QDir().mkpath(dir())) throw std::runtime_error("Não foi possível criar " + dir().toStdString());
    QString error;
    // The pack copy is written before the record. If the write throws, the list is left unchanged.
    if (!writeFileAndSync(QDir(dir()).filePath(packCopyName(record)), packBytes, &error))
        throw std::runtime_error(error.toStdString());
    auto list = records();
    list.push_back(record);
    saveRecords(list);
}

void QuilloPackArchive::update(const QuilloPackImportRecord& record)
{
    auto list = records();
    // Records are matched by packId and importedAt only.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.sameImport(record); });
    if (it == list.end())
        list.push_back(record);
    else
        *it = record;
    saveRecords(list);
}

void QuilloPackArchive::forget(const QuilloPackImportRecord& record)
{
    auto list = records();
    std::erase_if(list, [&](const auto& r) { return r.sameImport(record); });
    saveRecords(list);
}

void QuilloPackArchive::removeLeftoverWorkDirs() const
{
    const QDir folder(dir());
    for (const QString& name : folder.entryList({QStringLiteral("preparo_*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(folder.filePath(name)).removeRecursively();
}

void QuilloPackArchive::saveRecords(const std::vector<QuilloPackImportRecord>& list)
{
    if (!QDir().mkpath(dir())) throw std::runtime_error("Não foi possível criar " + dir().toStdString());
    const QString path = recordsPath();
    // A list that does not read would be lost with every past import's undo: keep it aside, never overwritten.
    if (!readRecords(path)) {
        const QString aside = path + QStringLiteral(".ilegivel-%1").arg(QDateTime::currentMSecsSinceEpoch());
        if (!QFileInfo::exists(aside) && !QFile::copy(path, aside))
            throw std::runtime_error("Não foi possível guardar " + aside.toStdString());
    }
    Json out = Json::array();
    for (const auto& record : list) out.push_back(record.toJson());
    QString error;
    // The new list replaces the whole file. Any write error is rethrown with its message.
    if (!writeFileAtomically(path, QByteArray::fromStdString(out.dump()), true, &error))
        throw std::runtime_error(error.toStdString());
}

}  // namespace quillo::app

/*
 * Turns backup contents into the JSON document and reads them back. Encoding builds shows and
 * items with small helpers and writes presets and boards through their own toJson. Decoding parses
 * the whole text first, then walks each top-level list through decodeList. decodeList gives every
 * element a place such as "shows[0]", and the field readers extend it into their error messages.
 * One element of the wrong shape stops the whole decode with a single exception, so a caller never
 * receives part of a file.
 */
#include "features/profile/domain/quillo_backup_file.h"

#include "features/profile/domain/quillo_profile_format.h"

#include <string>

namespace quillo::app {

namespace qj = quillo_json;

namespace {

QuilloJson itemJson(const QuilloBackupItem& item)
{
    QuilloJson j = QuilloJson::object();
    j["trackId"] = item.trackId;
    j["position"] = item.position;
    // Unknown optional values are left out entirely, and the reader takes an absent key as
    // nothing.
    if (item.presetId) j["presetId"] = qj::utf8(*item.presetId);
    if (item.fileHash) j["fileHash"] = qj::utf8(*item.fileHash);
    if (item.title) j["title"] = qj::utf8(*item.title);
    return j;
}

QuilloJson showJson(const QuilloBackupShow& show)
{
    QuilloJson j = QuilloJson::object();
    j["name"] = qj::utf8(show.name);
    j["createdAt"] = qj::utf8(quilloIsoText(show.createdAt));
    // Unlike an item's optional keys, scheduledAt is always written, as null when the show has no
    // date.
    j["scheduledAt"] = show.scheduledAt ? QuilloJson(qj::utf8(quilloIsoText(*show.scheduledAt))) : QuilloJson(nullptr);
    QuilloJson items = QuilloJson::array();
    for (const QuilloBackupItem& item : show.items) items.push_back(itemJson(item));
    j["items"] = std::move(items);
    return j;
}

// Says which element of the file is wrong.
[[noreturn]] void failAt(const std::string& where, const std::string& why)
{
    // Marked noreturn so the readers below can use a value right after a failed check without a
    // fallback path.
    throw QuilloBackupFormatError(where + ": " + why);
}

// The array under `key`; an absent or null key is an empty array.
const QuilloJson* arrayAt(const QuilloJson& doc, const char* key)
{
    const auto it = doc.find(key);
    // A missing key and an explicit null both give nullptr, which callers treat as an empty list.
    if (it == doc.end() || it->is_null()) return nullptr;
    if (!it->is_array()) failAt(key, "esperada uma lista");
    return &*it;
}

QDateTime requiredTime(const QuilloJson& doc, const char* key, const std::string& where)
{
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) failAt(where + "." + key, "esperada uma data");
    // The value must be a string and must also parse; an unreadable date is quoted back in the
    // message.
    const auto time = parseQuilloIsoText(QString::fromStdString(it->get<std::string>()));
    if (!time) failAt(where + "." + key, "data ilegível \"" + it->get<std::string>() + "\"");
    return *time;
}

std::optional<QString> optionalTextAt(const QuilloJson& doc, const char* key, const std::string& where)
{
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) failAt(where + "." + key, "esperado um texto");
    return QString::fromStdString(it->get<std::string>());
}

// A database id: a whole JSON number within the 64-bit range, positive.
std::int64_t requiredId(const QuilloJson& doc, const char* key, const std::string& where, bool required)
{
    const auto it = doc.find(key);
    // An optional id that is absent reads as 0, but one that is present must still be a whole
    // number.
    if (it == doc.end() && !required) return 0;
    if (it == doc.end() || !(it->is_number_integer())) failAt(where + "." + key, "esperado um número inteiro");
    // A value above INT64_MAX is held as unsigned and would wrap if read as int64, so it is
    // refused first; 9223372036854775808 fails here.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        failAt(where + "." + key, "número fora do intervalo");
    return it->get<std::int64_t>();
}

bool isFileHash(const QString& text)
{
    // Exactly 64 characters, each a digit or a lowercase a to f; one uppercase letter fails the
    // check.
    if (text.size() != 64) return false;
    for (QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

QuilloBackupItem decodeItem(const QuilloJson& doc, const std::string& where)
{
    if (!doc.is_object()) failAt(where, "esperado um objeto");
    QuilloBackupItem item;
    item.trackId = requiredId(doc, "trackId", where, true);
    // position is not required and becomes 0 when missing.
    item.position = requiredId(doc, "position", where, false);
    item.presetId = optionalTextAt(doc, "presetId", where);
    item.fileHash = optionalTextAt(doc, "fileHash", where);
    // Checked only when the key is present; the error names the fileHash field.
    if (item.fileHash && !isFileHash(*item.fileHash)) failAt(where + ".fileHash", "esperados 64 dígitos hexadecimais");
    item.title = optionalTextAt(doc, "title", where);
    return item;
}

QuilloBackupShow decodeShow(const QuilloJson& doc, const std::string& where)
{
    if (!doc.is_object()) failAt(where, "esperado um objeto");
    QuilloBackupShow show;
    const auto name = doc.find("name");
    if (name == doc.end() || !name->is_string()) failAt(where + ".name", "esperado um texto");
    show.name = QString::fromStdString(name->get<std::string>());
    show.createdAt = requiredTime(doc, "createdAt", where);
    const auto scheduled = doc.find("scheduledAt");
    // scheduledAt may be absent or null, but once given it goes through the same strict parsing as
    // createdAt.
    if (scheduled != doc.end() && !scheduled->is_null()) show.scheduledAt = requiredTime(doc, "scheduledAt", where);
    if (const QuilloJson* items = arrayAt(doc, "items"))
        for (std::size_t i = 0; i < items->size(); ++i)
            show.items.push_back(decodeItem((*items)[i], where + ".items[" + std::to_string(i) + "]"));
    return show;
}

// Each element of the list under `key` through `decode`, its failure named by its place.
template <typename Record, typename Decode>
QList<Record> decodeList(const QuilloJson& doc, const char* key, Decode decode)
{
    QList<Record> records;
    const QuilloJson* list = arrayAt(doc, key);
    if (!list) return records;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
        try {
            records.push_back(decode((*list)[i], where));
        } catch (const QuilloBackupFormatError&) {
            throw;
        } catch (const std::exception& e) {
            failAt(where, e.what());
        }
    }
    return records;
}

}  // namespace

QByteArray encodeQuilloBackup(const QuilloBackupContents& contents, const QDateTime& exportedAt)
{
    QuilloJson doc = QuilloJson::object();
    // version and exportedAt are written, but decodeQuilloBackup reads neither.
    doc["version"] = 1;
    doc["exportedAt"] = qj::utf8(quilloIsoText(exportedAt));
    QuilloJson presets = QuilloJson::array();
    for (const QuilloUserPreset& preset : contents.userPresets) presets.push_back(preset.toJson());
    doc["userPresets"] = std::move(presets);
    QuilloJson boards = QuilloJson::array();
    for (const QuilloSongBoard& board : contents.songBoards) boards.push_back(board.toJson());
    doc["songBoards"] = std::move(boards);
    QuilloJson shows = QuilloJson::array();
    // Contents without shows still write an empty "shows" array, so reading that file back gives
    // an empty list, not nothing.
    for (const QuilloBackupShow& show : contents.shows.value_or(QList<QuilloBackupShow>{})) shows.push_back(showJson(show));
    doc["shows"] = std::move(shows);
    // Texts are valid UTF-8 from QString; dump() would throw on anything else.
    return QByteArray::fromStdString(doc.dump());
}

QuilloBackupContents decodeQuilloBackup(const QByteArray& bytes)
{
    QuilloJson doc;
    try {
        doc = parseQuilloJsonText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception& e) {
        // The parser's words go only into the detail for the log; what() stays the fixed sentence
        // for the screen.
        throw QuilloBackupDamagedError(std::string("o arquivo não é JSON válido (") + e.what() + ")");
    }
    if (!doc.is_object()) throw QuilloBackupDamagedError("o arquivo não contém um objeto JSON");
    QuilloBackupContents contents;
    contents.userPresets = decodeList<QuilloUserPreset>(
        doc, "userPresets", [](const QuilloJson& j, const std::string&) { return QuilloUserPreset::fromJson(j); });
    contents.songBoards = decodeList<QuilloSongBoard>(
        doc, "songBoards", [](const QuilloJson& j, const std::string&) { return QuilloSongBoard::fromJson(j); });
    // A missing or null "shows" leaves contents.shows as nothing, while an empty array gives an
    // empty list.
    if (doc.contains("shows") && !doc["shows"].is_null())
        contents.shows = decodeList<QuilloBackupShow>(doc, "shows", decodeShow);
    return contents;
}

}  // namespace quillo::app

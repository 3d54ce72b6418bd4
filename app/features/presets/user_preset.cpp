/*
 * Converts user presets, song slots and song boards to and from their stored JSON. Reading is
 * strict: each reader first checks that it was given an object. Required texts and the values
 * object go through small helpers that report the key and the expected kind through qj::fail. A
 * song board reads each non-null slot with the slot reader.
 */
#include "features/presets/user_preset.h"

namespace quillo::app {

namespace qj = quillo_json;

namespace {

QString requiredText(const QuilloJson& map, const char* key)
{
    const auto text = qj::text(map, key);
    if (!text) qj::fail(key, "um texto");
    return *text;
}

QuilloPresetValues requiredValues(const QuilloJson& map)
{
    const auto it = map.find("values");
    // The values must be an object before QuilloPresetValues::fromJson sees them.
    if (it == map.end() || !it->is_object()) qj::fail("values", "um objeto");
    return QuilloPresetValues::fromJson(*it);
}

void requireObject(const QuilloJson& map, const char* what)
{
    if (!map.is_object()) throw QuilloFormatError(std::string(what) + ": esperado um objeto");
}

}  // namespace

QuilloJson QuilloUserPreset::toJson() const
{
    QuilloJson j = QuilloJson::object();
    j["id"] = qj::utf8(id);
    j["name"] = qj::utf8(name);
    j["values"] = values.toJson();
    j["cabinetIrId"] = cabinetIrId ? QuilloJson(qj::utf8(*cabinetIrId)) : QuilloJson(nullptr);
    return j;
}

QuilloUserPreset QuilloUserPreset::fromJson(const QuilloJson& map)
{
    requireObject(map, "preset do usuário");
    // A braced list is evaluated left to right, so when several fields are wrong the error names
    // the first of id, name and values. cabinetIrId is read with qj::text directly, without the
    // required check.
    return {requiredText(map, "id"), requiredText(map, "name"), requiredValues(map), qj::text(map, "cabinetIrId")};
}

QuilloJson QuilloSongSlot::toJson() const
{
    QuilloJson j = QuilloJson::object();
    // Only the two spellings that fromJson recognises are ever written.
    j["baseSource"] = baseSource == QuilloSongPresetBaseSource::myPreset ? "myPreset" : "factory";
    j["basePresetId"] = qj::utf8(basePresetId);
    j["basePresetName"] = qj::utf8(basePresetName);
    j["values"] = values.toJson();
    return j;
}

QuilloSongSlot QuilloSongSlot::fromJson(const QuilloJson& map)
{
    requireObject(map, "slot");
    const auto source = map.find("baseSource");
    const bool mine = source != map.end() && source->is_string() && source->get<std::string>() == "myPreset";
    return {mine ? QuilloSongPresetBaseSource::myPreset : QuilloSongPresetBaseSource::factory,
            requiredText(map, "basePresetId"), requiredText(map, "basePresetName"), requiredValues(map)};
}

QuilloJson QuilloSongBoard::toJson() const
{
    QuilloJson j = QuilloJson::object();
    j["id"] = qj::utf8(id);
    j["songName"] = qj::utf8(songName);
    QuilloJson list = QuilloJson::array();
    for (const auto& slot : songSlots) list.push_back(slot ? slot->toJson() : QuilloJson(nullptr));
    j["slots"] = std::move(list);
    return j;
}

QuilloSongBoard QuilloSongBoard::fromJson(const QuilloJson& map)
{
    requireObject(map, "song board");
    QuilloSongBoard board;
    board.id = requiredText(map, "id");
    board.songName = requiredText(map, "songName");
    const auto stored = map.find("slots");
    // A null "slots" is treated like a missing one.
    if (stored != map.end() && !stored->is_null()) {
        if (!stored->is_array()) qj::fail("slots", "uma lista");
        // The loop stops at the shorter of the eight slots and the stored list: three elements
        // fill slots 0 to 2 and leave 3 to 7 empty.
        for (std::size_t i = 0; i < board.songSlots.size() && i < stored->size(); ++i)
            if (!(*stored)[i].is_null()) board.songSlots[i] = QuilloSongSlot::fromJson((*stored)[i]);
    }
    return board;
}

}  // namespace quillo::app

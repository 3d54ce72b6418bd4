/*
 * Gives QuilloPresetValues its stored JSON form and its copy operations. toJson writes the fields
 * in the stored key order, and fromJson reads them back. On read, an absent key keeps the
 * constructor's default, and an out-of-range model or guitar value is pulled back into range. The
 * chain order is checked by sanitizeQuilloChainOrder both when read and in copy(), so an invalid
 * order becomes the default one. The guitar helpers copy the five guitar fields as one group,
 * taking either another record's guitar or the static current guitar.
 */
#include "features/presets/preset_values.h"

#include <algorithm>
#include <cmath>

namespace quillo::app {

namespace qj = quillo_json;

std::vector<int> sanitizeQuilloChainOrder(const std::optional<std::vector<int>>& order)
{
    // An absent list or one of the wrong length gives the default. For example,
    // {2,1,3,4,5,6,7,8,9} sorts to 1..9 and is returned unsorted, while {1,1,3,...} fails at
    // sorted[1] = 1 ≠ 2.
    if (!order || order->size() != kQuilloDefaultChainOrder.size()) return kQuilloDefaultChainOrder;
    std::vector<int> sorted = *order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < static_cast<int>(sorted.size()); ++i)
        if (sorted[static_cast<std::size_t>(i)] != i + 1) return kQuilloDefaultChainOrder;
    return *order;
}

QuilloPresetValues::QuilloPresetValues(QString id) : m_id(std::move(id)) {}

QuilloPresetValues::~QuilloPresetValues()
{
    if (lastApplied == this) lastApplied = nullptr;
}

QuilloJson QuilloPresetValues::toJson() const
{
    QuilloJson j = QuilloJson::object();
    j["id"] = qj::utf8(m_id);
    j["namModel"] = static_cast<int>(namModel);
    if (namUserId) j["namUserId"] = qj::utf8(*namUserId);
    j["cabinetIrId"] = cabinetIrId ? QuilloJson(qj::utf8(*cabinetIrId)) : QuilloJson(nullptr);
    j["presetLevelMatchingDb"] = presetLevelMatchingDb;
    j["levelRefModel"] = static_cast<int>(levelRefModel);
// The split field lists place chainOrder and driveModel between them, so the keys come out in the
// header's stored order.
#define QUILLO_WRITE_FIELD(name, fallback) j[#name] = name;
    QUILLO_PRESET_SWITCHES_BEFORE_CHAIN(QUILLO_WRITE_FIELD)
    j["chainOrder"] = chainOrder;
    QUILLO_PRESET_SWITCHES_AFTER_CHAIN(QUILLO_WRITE_FIELD)
    QUILLO_PRESET_PARAMS_BEFORE_DRIVE_MODEL(QUILLO_WRITE_FIELD)
    j["driveModel"] = static_cast<int>(driveModel);
    QUILLO_PRESET_PARAMS_AFTER_DRIVE_MODEL(QUILLO_WRITE_FIELD)
#undef QUILLO_WRITE_FIELD
    if (morphJson) j["morph"] = *morphJson;
    if (rack80Json) j["rack80"] = *rack80Json;
    if (wahJson) j["wah"] = *wahJson;
    if (expressionJson) j["expression"] = *expressionJson;
    if (phaserJson) j["phaser"] = *phaserJson;
    if (violaoJson) j["violao"] = *violaoJson;
    if (guitarModel) {
        QuilloJson g = QuilloJson::object();
        g["model"] = *guitarModel;
        g["position"] = guitarPosition;
        g["volume"] = guitarVolume;
        g["tone"] = guitarTone;
        g["piezoFx"] = guitarPiezoFx;
        j["guitar"] = std::move(g);
    }
    return j;
}

namespace {

// A stored model number, kept within int before it is looked up.
QuilloNamModelId namModelFrom(std::optional<int64_t> stored)
{
    if (!stored) return quilloNamModelFromValue(std::nullopt);
    // A stored value outside int, such as 5000000000, becomes lstm instead of wrapping in the
    // cast.
    if (*stored < INT32_MIN || *stored > INT32_MAX) return QuilloNamModelId::lstm;
    return quilloNamModelFromValue(static_cast<int>(*stored));
}

std::optional<QuilloJson> subDocument(const QuilloJson& map, const char* key)
{
    const auto it = map.find(key);
    // A key holding an array or scalar reads as absent, so each sub-document stays either absent
    // or an object.
    if (it == map.end() || !it->is_object()) return std::nullopt;
    return *it;
}

void readGuitar(const QuilloJson& g, QuilloPresetValues& r)
{
    r.guitarPiezoFx = qj::boolean(g, "piezoFx").value_or(false);
    // A model outside 0..6 names no guitar: the player's own (0) plays.
    const double model = std::trunc(qj::number(g, "model").value_or(0.0));
    // 3.9 truncates to 3 and is kept; 7.2 truncates to 7 and falls back to 0.
    r.guitarModel = model >= 0.0 && model <= 6.0 ? static_cast<int>(model) : 0;
    r.guitarPosition = qj::truncatedInRange(qj::number(g, "position").value_or(3.0), 1, 7);
    r.guitarVolume = std::clamp(qj::number(g, "volume").value_or(10.0), 0.0, 10.0);
    r.guitarTone = std::clamp(qj::number(g, "tone").value_or(10.0), 0.0, 10.0);
}

}  // namespace

QuilloPresetValues QuilloPresetValues::fromJson(const QuilloJson& map)
{
    if (!map.is_object()) throw QuilloFormatError("preset: esperado um objeto");
    const auto id = qj::text(map, "id");
    // Without a text id no record can be built, so the read stops here.
    if (!id) qj::fail("id", "um texto");
    QuilloPresetValues r(*id);

    r.namModel = namModelFrom(qj::integer(map, "namModel"));
    // A drive model that is missing, not an integer, or outside 0..6 leaves the default, legacy.
    if (const auto drive = qj::integer(map, "driveModel"); drive && *drive >= 0 && *drive <= 6)
        r.driveModel = static_cast<QuilloDriveModelId>(*drive);

    if (const auto it = map.find("guitar"); it != map.end() && it->is_object()) readGuitar(*it, r);

    r.morphJson = subDocument(map, "morph");
    r.rack80Json = subDocument(map, "rack80");
    r.wahJson = subDocument(map, "wah");
    r.expressionJson = subDocument(map, "expression");
    r.phaserJson = subDocument(map, "phaser");
    r.violaoJson = subDocument(map, "violao");

    r.namUserId = qj::text(map, "namUserId");
    r.cabinetIrId = qj::text(map, "cabinetIrId");
    // Using the field itself as the fallback keeps its default when the key is absent.
    r.presetLevelMatchingDb = qj::number(map, "presetLevelMatchingDb").value_or(r.presetLevelMatchingDb);
#define QUILLO_READ_NUMBER(name, fallback) r.name = qj::number(map, #name).value_or(r.name);
#define QUILLO_READ_SWITCH(name, fallback) r.name = qj::boolean(map, #name).value_or(r.name);
    QUILLO_PRESET_PARAMS_BEFORE_DRIVE_MODEL(QUILLO_READ_NUMBER)
    QUILLO_PRESET_PARAMS_AFTER_DRIVE_MODEL(QUILLO_READ_NUMBER)
    QUILLO_PRESET_SWITCHES_BEFORE_CHAIN(QUILLO_READ_SWITCH)
    QUILLO_PRESET_SWITCHES_AFTER_CHAIN(QUILLO_READ_SWITCH)
#undef QUILLO_READ_NUMBER
#undef QUILLO_READ_SWITCH

    // Only a whole number names the reference model; anything else means "the model itself".
    const auto ref = map.find("levelRefModel");
    // A stored 2.5 or a text value falls back to namModel, while a stored 3 is looked up like
    // namModel.
    r.levelRefModel = ref != map.end() && ref->is_number_integer() ? namModelFrom(qj::integer(map, "levelRefModel"))
                                                                   : r.namModel;

    std::optional<std::vector<int>> order;
    // A null chainOrder counts as absent and ends with the default order.
    if (const auto it = map.find("chainOrder"); it != map.end() && !it->is_null()) {
        if (!it->is_array()) qj::fail("chainOrder", "uma lista");
        order.emplace();
        for (const auto& entry : *it) {
            if (!entry.is_number()) qj::fail("chainOrder", "uma lista de números");
            // Out-of-range entries fail the check below whatever they truncate to.
            order->push_back(qj::truncatedInRange(entry.get<double>(), -1, 100));
        }
    }
    // Any list that is not 1..9 exactly once, including entries pulled in by truncatedInRange, is
    // replaced here by the default.
    r.chainOrder = sanitizeQuilloChainOrder(order);
    return r;
}

QuilloPresetValues QuilloPresetValues::copy() const
{
    QuilloPresetValues c(*this);
    // Unlike copyValuesFrom, the copy checks chainOrder again, so an order edited in place into an
    // invalid state is not carried over.
    c.chainOrder = sanitizeQuilloChainOrder(chainOrder);
    return c;
}

void QuilloPresetValues::copyValuesFrom(const QuilloPresetValues& other)
{
    const QString keep = m_id;
    *this = other;
    m_id = keep;
}

void QuilloPresetValues::copyGuitarFrom(const QuilloPresetValues& other)
{
    guitarModel = other.guitarModel;
    guitarPosition = other.guitarPosition;
    guitarVolume = other.guitarVolume;
    guitarTone = other.guitarTone;
    guitarPiezoFx = other.guitarPiezoFx;
}

void QuilloPresetValues::captureCurrentGuitarIfUnset()
{
    // A preset that already names a guitar keeps it; only an unset model takes the current guitar
    // and the static piezo switch.
    if (guitarModel) return;
    guitarModel = currentGuitar.model;
    guitarPosition = currentGuitar.position;
    guitarVolume = currentGuitar.volume;
    guitarTone = currentGuitar.tone;
    guitarPiezoFx = currentGuitarPiezoFx;
}

}  // namespace quillo::app

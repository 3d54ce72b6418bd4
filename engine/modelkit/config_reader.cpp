/*
 * Turns lookups in the model JSON into checked values. A required key that is missing, of the
 * wrong type, fractional or out of range throws a ModelError naming its dotted path. The …Or
 * variants fall back to a default only when the key is absent or null.
 */
#include "config_reader.h"

#include <cmath>

#include "quillo/modelkit/model.h"

namespace quillo::modelkit::detail {

const Json& member(const Json& object, const char* key, const std::string& where)
{
    if (!object.is_object()) throw ModelError(where + " is not an object");
    const auto it = object.find(key);
    if (it == object.end()) throw ModelError("missing required key \"" + std::string(key) + "\" in " + where);
    return *it;
}

bool has(const Json& object, const char* key)
{
    // A non-object and a null value both count as absent, so the …Or readers also use their
    // fallback for an explicit null.
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

int readInt(const Json& value, const std::string& what, int lo, int hi)
{
    if (!value.is_number()) throw ModelError(what + " is not a number");
    const double v = value.get<double>();
    // Whole values only: 3.0 passes and 3.5 throws. The range is checked on the double before the
    // cast, so a huge value cannot overflow int.
    if (!std::isfinite(v) || v != std::floor(v))
        throw ModelError(what + " is not a whole number");
    if (v < lo || v > hi)
        throw ModelError(what + " = " + value.dump() + " is out of range " + std::to_string(lo) + "…" +
                         std::to_string(hi));
    return static_cast<int>(v);
}

int intMember(const Json& object, const char* key, const std::string& where, int lo, int hi)
{
    return readInt(member(object, key, where), where + "." + key, lo, hi);
}

int intMemberOr(const Json& object, const char* key, int fallback, const std::string& where, int lo, int hi)
{
    return has(object, key) ? intMember(object, key, where, lo, hi) : fallback;
}

bool boolMember(const Json& object, const char* key, const std::string& where)
{
    const Json& v = member(object, key, where);
    if (!v.is_boolean()) throw ModelError(where + "." + key + " is not true or false");
    return v.get<bool>();
}

bool boolMemberOr(const Json& object, const char* key, bool fallback, const std::string& where)
{
    return has(object, key) ? boolMember(object, key, where) : fallback;
}

double numberMember(const Json& object, const char* key, const std::string& where)
{
    const Json& v = member(object, key, where);
    if (!v.is_number()) throw ModelError(where + "." + key + " is not a number");
    return v.get<double>();
}

}  // namespace quillo::modelkit::detail

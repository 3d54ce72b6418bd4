#include "features/presets/preset_json.h"

#include "shared/json_nesting.h"

#include <algorithm>
#include <cmath>

namespace quillo::app {

QuilloJson parseQuilloJsonText(std::string_view text, int maxDepth)
{
    if (!jsonNestingWithin(text, maxDepth))
        throw QuilloJsonTextError("JSON aninhado demais (mais de " + std::to_string(maxDepth) + " níveis)");
    try {
        return QuilloJson::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw QuilloJsonTextError(std::string("JSON inválido: ") + e.what());
    }
}

namespace quillo_json {

void fail(const char* key, const char* expected)
{
    throw QuilloFormatError(std::string("\"") + key + "\": esperado " + expected);
}

namespace {

const QuilloJson* entry(const QuilloJson& doc, const char* key)
{
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

std::optional<double> number(const QuilloJson& doc, const char* key)
{
    const QuilloJson* v = entry(doc, key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_number()) fail(key, "um número");
    return v->get<double>();
}

std::optional<int64_t> integer(const QuilloJson& doc, const char* key)
{
    const QuilloJson* v = entry(doc, key);
    if (v == nullptr) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<uint64_t>();
        return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
    }
    if (!v->is_number_integer()) fail(key, "um número inteiro");
    return v->get<int64_t>();
}

std::optional<bool> boolean(const QuilloJson& doc, const char* key)
{
    const QuilloJson* v = entry(doc, key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_boolean()) fail(key, "verdadeiro ou falso");
    return v->get<bool>();
}

std::optional<QString> text(const QuilloJson& doc, const char* key)
{
    const QuilloJson* v = entry(doc, key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_string()) fail(key, "um texto");
    return QString::fromStdString(v->get<std::string>());
}

bool isTrue(const QuilloJson& doc, const char* key)
{
    const auto it = doc.find(key);
    return it != doc.end() && it->is_boolean() && it->get<bool>();
}

int truncatedInRange(double value, int lo, int hi)
{
    if (std::isnan(value)) return lo;
    // Limiting before the conversion keeps huge values defined.
    return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(lo), static_cast<double>(hi)));
}

void readLimited(const QuilloJson& doc, const char* key, double& field, double lo, double hi)
{
    if (const auto v = number(doc, key)) field = std::clamp(*v, lo, hi);
}

}  // namespace quillo_json
}  // namespace quillo::app

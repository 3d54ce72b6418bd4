#include "features/presets/preset_json.h"

#include "shared/json_nesting.h"

#include <algorithm>
#include <cmath>

namespace quillo::app {

namespace {

// Builds the document as the library's own parser does (a repeated key keeps
// its first place and its last value), but appends each key and looks for
// repeats once per object, sorted: the library's ordered map searches every
// earlier key at each insertion, which made a list of thousands of presets
// (tens of keys each) most of the start-up's work.
class OrderedBuilder {
public:
    explicit OrderedBuilder(QuilloJson& root) : m_root(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(QuilloJson::number_integer_t v) { return put(v); }
    bool number_unsigned(QuilloJson::number_unsigned_t v) { return put(v); }
    bool number_float(QuilloJson::number_float_t v, const QuilloJson::string_t&) { return put(v); }
    bool string(QuilloJson::string_t& v) { return put(std::move(v)); }  // the lexer clears its buffer next
    bool binary(QuilloJson::binary_t& v) { return put(std::move(v)); }
    bool start_object(std::size_t)
    {
        open(QuilloJson::value_t::object);
        // Room for as many keys as the last object closed at this depth: in a list
        // of presets that is exact. Growing the map copies every entry (its keys
        // are const, so the pairs cannot move), sub-documents included.
        const std::size_t depth = m_stack.size();
        if (depth < m_lastSizes.size())
            m_stack.back()->get_ref<QuilloJson::object_t&>().reserve(m_lastSizes[depth]);
        return true;
    }
    bool start_array(std::size_t) { return open(QuilloJson::value_t::array); }
    bool key(QuilloJson::string_t& k)
    {
        auto& object = m_stack.back()->get_ref<QuilloJson::object_t&>();
        object.emplace_back(std::move(k), nullptr);  // the vector's own append: no search
        m_pending = &object.back().second;
        return true;
    }
    bool end_object()
    {
        const std::size_t depth = m_stack.size();
        if (m_lastSizes.size() <= depth) m_lastSizes.resize(depth + 1, 0);
        m_lastSizes[depth] = m_stack.back()->size();
        mergeRepeatedKeys(*m_stack.back());
        m_stack.pop_back();
        return true;
    }
    bool end_array()
    {
        m_stack.pop_back();
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e)
    {
        throw e;
    }

private:
    template <typename Value>
    bool put(Value&& value)
    {
        place(QuilloJson(std::forward<Value>(value)));
        return true;
    }

    QuilloJson* place(QuilloJson&& value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        if (m_stack.back()->is_array()) {
            auto& array = m_stack.back()->get_ref<QuilloJson::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        *m_pending = std::move(value);
        return m_pending;
    }

    bool open(QuilloJson::value_t type)
    {
        m_stack.push_back(place(QuilloJson(type)));
        return true;
    }

    // Rare: rebuilt through the ordered map itself, which gives the library's result.
    static void mergeRepeatedKeys(QuilloJson& object)
    {
        auto& entries = object.get_ref<QuilloJson::object_t&>();
        if (entries.size() < 2) return;
        std::vector<const std::string*> keys;
        keys.reserve(entries.size());
        for (const auto& entry : entries) keys.push_back(&entry.first);
        std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        const bool repeated =
            std::adjacent_find(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) {
                return *a == *b;
            }) != keys.end();
        if (!repeated) return;
        QuilloJson::object_t merged;
        for (auto& entry : entries) merged[entry.first] = std::move(entry.second);
        object = QuilloJson(std::move(merged));
    }

    QuilloJson& m_root;
    std::vector<QuilloJson*> m_stack;
    QuilloJson* m_pending = nullptr;
    std::vector<std::size_t> m_lastSizes;  // by depth
};

}  // namespace

QuilloJson parseQuilloJsonText(std::string_view text, int maxDepth)
{
    if (!jsonNestingWithin(text, maxDepth))
        throw QuilloJsonTextError("JSON aninhado demais (mais de " + std::to_string(maxDepth) + " níveis)");
    try {
        QuilloJson document;
        OrderedBuilder builder(document);
        QuilloJson::sax_parse(text, &builder);
        return document;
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

#pragma once
// The JSON form of the live model's records: ordered maps (key order is part of
// the stored format), and the checks their readers share. A missing or null key
// gives nothing; a value of the wrong kind is a QuilloFormatError naming the key.
#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillo::app {

using QuilloJson = nlohmann::ordered_json;

// A stored record holds a value of the wrong kind; nothing was produced.
class QuilloFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Stored text that is not JSON, or nests deeper than the limit.
class QuilloJsonTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kQuilloJsonNestingLimit = 64;

// Parses text that may come from someone else (preferences, the preset vault,
// backups, packs): a document nested deeper than the limit is refused before
// it can exhaust the stack.
QuilloJson parseQuilloJsonText(std::string_view text, int maxDepth = kQuilloJsonNestingLimit);

namespace quillo_json {

[[noreturn]] void fail(const char* key, const char* expected);

// Each reads doc[key]; `doc` must be an object.
std::optional<double> number(const QuilloJson& doc, const char* key);       // any number
std::optional<int64_t> integer(const QuilloJson& doc, const char* key);     // integers only: 17.0 fails
std::optional<bool> boolean(const QuilloJson& doc, const char* key);
std::optional<QString> text(const QuilloJson& doc, const char* key);
// True only when the entry is the JSON value true; never fails.
bool isTrue(const QuilloJson& doc, const char* key);

// The whole-number part of `value` limited to [lo, hi]; safe for any double.
int truncatedInRange(double value, int lo, int hi);
// A number under `key`, limited to [lo, hi], replaces `field`; without one the field keeps its value.
void readLimited(const QuilloJson& doc, const char* key, double& field, double lo, double hi);

inline std::string utf8(const QString& s) { return s.toStdString(); }

}  // namespace quillo_json
}  // namespace quillo::app

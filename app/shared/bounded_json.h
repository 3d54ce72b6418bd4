#pragma once
// Parsing JSON text that may come from someone else (stored preferences, the
// preset vault, backups, packs): a document nested deeper than the limit is
// refused before it can exhaust the stack.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

namespace quillo::app {

inline constexpr int kJsonNestingLimit = 64;

class JsonTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws JsonTextError when the text is not JSON or nests deeper than `maxDepth`.
nlohmann::ordered_json parseBoundedJson(std::string_view text, int maxDepth = kJsonNestingLimit);

}  // namespace quillo::app

/*
 * Parses outside JSON text in two passes: a scan that counts nesting outside strings and throws at
 * the first level past the limit, then the nlohmann parse, whose errors are rethrown as
 * JsonTextError so callers catch a single type.
 */
#include "shared/bounded_json.h"

#include <string>

namespace quillo::app {

nlohmann::ordered_json parseBoundedJson(std::string_view text, int maxDepth)
{
    // Brackets outside strings give the depth; counting first means the parser
    // never recurses past the limit.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // A backslash makes the next character plain, so an escaped quote does not end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > maxDepth) throw JsonTextError("JSON aninhado demais (mais de " + std::to_string(maxDepth) + " níveis)");
        } else if (c == ']' || c == '}') --depth;
    }
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw JsonTextError(std::string("JSON inválido: ") + e.what());
    }
}

}  // namespace quillo::app

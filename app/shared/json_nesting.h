#pragma once
// A look at JSON text before it is parsed: how deep do arrays and objects nest?
// nlohmann parses deep documents fine, but copying, dumping and comparing them
// recurse, so a hostile file could overflow the stack later on.
#include <string_view>

namespace quillo::app {

// True when no array or object in `text` nests deeper than `maxDepth` levels
// (brackets inside strings do not count). Malformed text is left to the parser.
bool jsonNestingWithin(std::string_view text, int maxDepth);

}  // namespace quillo::app

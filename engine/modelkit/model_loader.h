#pragma once
// Turns one parsed `.nam` object (the file's, or a nested one) into a runnable model.
// The architectures are listed in one explicit table in model_loader.cpp.
#include <memory>

#include "config_reader.h"
#include "dsp.h"

namespace quillo::modelkit::detail {

struct BuiltModel {
    std::unique_ptr<Dsp> dsp;
    double sampleRate = -1.0;  // the file's training rate; −1 when it does not state one
};

// Nested models (container submodels, condition models) deeper than this are refused.
inline constexpr int kMaxModelNesting = 8;

// Throws ModelError naming the first problem. depth: 0 for the file itself.
BuiltModel buildModel(const Json& nam, int depth);

// Deepest bracket nesting of a JSON text, counted outside strings; stops counting
// once `limit` is passed, so a hostile file is rejected before it is parsed.
int jsonNestingDepth(std::string_view text, int limit);

}  // namespace quillo::modelkit::detail

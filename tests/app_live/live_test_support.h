#pragma once
// Helpers shared by the live-model tests: the hand-written golden files and the
// text form they are compared in.
#include "features/live_os/quillo_json.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quillo::test {

inline std::string goldenText(const std::string& name)
{
    std::ifstream in(std::string(QUILLO_LIVE_GOLDEN_DIR) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("missing golden file " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline app::QuilloJson goldenJson(const std::string& name) { return app::QuilloJson::parse(goldenText(name)); }

// The golden files are written in the one-space layout, with a final newline.
inline std::string layoutOf(const app::QuilloJson& j) { return j.dump(1) + "\n"; }

}  // namespace quillo::test

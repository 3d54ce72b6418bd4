#include "test_data.h"

#include <cstdlib>
#include <cstring>

namespace quillo::test {

std::optional<std::filesystem::path> sharedTestData(const char* sub)
{
    // "Beside the project": the shared folder next to the checkout, or next to
    // one of its parent folders (a CI clone may sit one or two levels deeper).
    std::filesystem::path dir = std::filesystem::path(QUILLO_SOURCE_DIR);
    for (int level = 0; level < 5 && !dir.empty(); ++level) {
        std::error_code ec;
        for (const auto& candidate : {dir / ".." / "shared" / "testdata" / sub, dir / "shared" / "testdata" / sub})
            if (std::filesystem::is_directory(candidate, ec)) return std::filesystem::weakly_canonical(candidate);
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    return std::nullopt;
}

bool runningInCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace quillo::test

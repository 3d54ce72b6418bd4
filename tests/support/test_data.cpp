#include "test_data.h"

#include <cstdlib>
#include <cstring>

namespace quillo::test {

std::optional<std::filesystem::path> sharedTestData(const char* sub)
{
    const std::filesystem::path source(QUILLO_SOURCE_DIR);
    for (const auto& candidate : {source / ".." / "shared" / "testdata" / sub,
                                  source / "shared" / "testdata" / sub}) {
        std::error_code ec;
        if (std::filesystem::is_directory(candidate, ec)) return std::filesystem::weakly_canonical(candidate);
    }
    return std::nullopt;
}

bool runningInCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace quillo::test

#pragma once
// Where the shared compatibility data lives, and how its absence is treated:
// skipped with a message on a developer machine, a failure under CI=true.
#include <filesystem>
#include <optional>

namespace quillo::test {

// The folder `../shared/testdata/<sub>` beside the project, if present.
std::optional<std::filesystem::path> sharedTestData(const char* sub);

// True when CI=true is set in the environment.
bool runningInCi();

}  // namespace quillo::test

// Use at the top of a test: binds `dir` or skips (fails under CI) when the data is absent.
#define QUILLO_REQUIRE_TEST_DATA(dir, sub)                                                  \
    const auto dir##_opt = ::quillo::test::sharedTestData(sub);                             \
    if (!dir##_opt) {                                                                       \
        if (::quillo::test::runningInCi()) FAIL() << "compatibility data missing: " << sub; \
        GTEST_SKIP() << "compatibility data not found beside the project: " << sub;         \
    }                                                                                       \
    const std::filesystem::path dir = *dir##_opt

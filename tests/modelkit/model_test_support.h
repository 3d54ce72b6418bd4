#pragma once
// Fixtures shared by the model-kit tests.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "quillo/modelkit/model.h"

namespace quillo::modelkit::test {

// A `.nam` (or other) file in a private temporary folder, removed with the fixture.
class TemporaryNamFile {
public:
    explicit TemporaryNamFile(const std::string& text, const std::string& name = "model.nam");
    ~TemporaryNamFile();
    TemporaryNamFile(const TemporaryNamFile&) = delete;
    TemporaryNamFile& operator=(const TemporaryNamFile&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_path;
};

// Forbids Eigen's heap use for the scope's lifetime (the kit is built with
// EIGEN_RUNTIME_NO_MALLOC, so a forbidden allocation aborts the test).
class NoEigenMalloc {
public:
    NoEigenMalloc() { Eigen::internal::set_is_malloc_allowed(false); }
    ~NoEigenMalloc() { Eigen::internal::set_is_malloc_allowed(true); }
    NoEigenMalloc(const NoEigenMalloc&) = delete;
    NoEigenMalloc& operator=(const NoEigenMalloc&) = delete;
};

std::filesystem::path fixtureDir();  // tests/modelkit/data
std::string readText(const std::filesystem::path& path);
ModelLoadSettings settingsFor(int maxBlock);

// Runs `input` through the model in pieces of the given sizes (cycled), under the
// allocation guard and with Eigen's heap forbidden; counts allocations into *allocations.
std::vector<float> runInChunks(NeuralModel& model, const std::vector<float>& input, const std::vector<int>& chunks,
                               long* allocations);

struct Difference {
    double snrDb;
    double maxAbs;
};
Difference compare(const std::vector<float>& actual, const std::vector<float>& reference);

}  // namespace quillo::modelkit::test

/*
 * Shared helpers for the model-kit tests: a model file in its own temporary directory, the fixture
 * path, reading a whole file, load settings for a block size, a chunked run under allocation
 * checks, and an output comparison. runInChunks forbids Eigen's heap and counts allocations and
 * frees on the audio-thread scope. compare reports the peak error and signal-to-noise ratio.
 */
#include "model_test_support.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "allocation_guard.h"

namespace quillo::modelkit::test {

TemporaryNamFile::TemporaryNamFile(const std::string& text, const std::string& name)
{
    // mkdtemp overwrites the XXXXXX in the string's own buffer, so after success the pattern holds
    // the created directory's name.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-nam-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    m_path = m_dir / name;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // constructor returns.
    std::ofstream(m_path, std::ios::binary) << text;
}

TemporaryNamFile::~TemporaryNamFile()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_dir, ec);
}

std::filesystem::path fixtureDir() { return std::filesystem::path(QUILLO_SOURCE_DIR) / "tests/modelkit/data"; }

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ModelLoadSettings settingsFor(int maxBlock)
{
    ModelLoadSettings s;
    s.maxBlockSize = maxBlock;
    s.sampleRate = 48000;
    return s;
}

std::vector<float> runInChunks(NeuralModel& model, const std::vector<float>& input, const std::vector<int>& chunks,
                               long* allocations)
{
    std::vector<float> out(input.size(), 0.0f);
    // The scope spans the whole run, so its counts cover every process call.
    quillo::test::AudioThreadScope scope;
    {
        NoEigenMalloc noMalloc;
        std::size_t pos = 0;
        for (std::size_t i = 0; pos < input.size(); ++i) {
            // Chunk sizes repeat cyclically, and the last piece is cut to what remains. chunks
            // must not be empty, because the modulo uses its size.
            const auto n = std::min<std::size_t>(static_cast<std::size_t>(chunks[i % chunks.size()]), input.size() - pos);
            model.process(input.data() + pos, out.data() + pos, static_cast<int32_t>(n));
            pos += n;
        }
    }
    // The count is allocations plus frees, so zero means neither happened during the run.
    if (allocations) *allocations = static_cast<long>(scope.allocations() + scope.frees());
    return out;
}

Difference compare(const std::vector<float>& actual, const std::vector<float>& reference)
{
    double signal = 0, noise = 0, maxAbs = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const double d = static_cast<double>(actual[i]) - reference[i];
        signal += static_cast<double>(reference[i]) * reference[i];
        noise += d * d;
        maxAbs = std::max(maxAbs, std::fabs(d));
    }
    // SNR in dB is 10 log10(signal / noise): noise 1e-10 of the signal gives 100 dB. An exact
    // match has no noise, and 999 is reported instead.
    return {noise > 0 ? 10.0 * std::log10(signal / noise) : 999.0, maxAbs};
}

}  // namespace quillo::modelkit::test

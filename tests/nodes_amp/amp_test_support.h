#pragma once
// Fixtures of the amplifier tests: private temporary folders and tiny `.nam`
// files whose output is known by hand.
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace quillo::test::amp {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillo_amp_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::filesystem::path writeText(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

// A one-tap Linear model: y = gain·x + bias. With a loudness the kit recommends
// −18 − loudness dB of makeup gain.
inline std::filesystem::path writeLinearModel(const std::filesystem::path& file, float gain, float bias = 0.0f,
                                              std::optional<double> loudness = std::nullopt)
{
    char weights[128];
    std::snprintf(weights, sizeof weights, "[%.9g, %.9g]", static_cast<double>(gain), static_cast<double>(bias));
    std::string text = R"({"version": "0.5.4", "architecture": "Linear",
        "config": {"receptive_field": 1, "bias": true}, "sample_rate": 48000, "weights": )";
    text += weights;
    if (loudness) text += R"(, "metadata": {"loudness": )" + std::to_string(*loudness) + "}";
    return writeText(file, text + "}");
}

inline float dbToGain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

}  // namespace quillo::test::amp

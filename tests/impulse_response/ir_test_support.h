#pragma once
// WAV bytes built piece by piece, a temporary folder, and the signals and the
// direct convolution the impulse-response tests compare against.
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::test::ir {

inline std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string le32(uint32_t v)
{
    return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16));
}

// One RIFF chunk with its pad byte. `declaredSize` lets a header lie about its body.
inline std::string chunk(std::string_view id, const std::string& body, int64_t declaredSize = -1)
{
    const auto size = declaredSize >= 0 ? static_cast<uint32_t>(declaredSize) : static_cast<uint32_t>(body.size());
    std::string out = std::string(id) + le32(size) + body;
    if (declaredSize < 0 && body.size() % 2 == 1) out.push_back('\0');
    return out;
}

inline std::string fmtChunk(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, int extraBytes = 0)
{
    const uint16_t blockAlign = static_cast<uint16_t>(channels * (bits / 8));
    std::string body = le16(format) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign) +
                       le16(bits);
    body.append(static_cast<size_t>(extraBytes), '\0');
    return chunk("fmt ", body);
}

inline std::string riff(const std::string& chunks)
{
    return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

inline std::string floatBytes(const std::vector<float>& samples)
{
    std::string out(samples.size() * 4, '\0');
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

inline std::string pcm16Bytes(const std::vector<int16_t>& samples)
{
    std::string out;
    for (const int16_t s : samples) out += le16(static_cast<uint16_t>(s));
    return out;
}

inline std::string floatWav(const std::vector<float>& samples, uint32_t rate = 48000)
{
    return riff(fmtChunk(3, 1, rate, 32) + chunk("data", floatBytes(samples)));
}

// A folder under /tmp, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        char pattern[] = "/tmp/quillo_ir_XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::filesystem::path write(const std::string& name, const std::string& bytes) const
    {
        const auto file = m_path / name;
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Uniform noise in [-amplitude, amplitude), the same for the same seed everywhere.
inline std::vector<float> noise(size_t count, uint32_t seed, float amplitude)
{
    std::vector<float> out(count);
    uint32_t state = seed * 2654435761u + 1u;
    for (float& v : out) {
        state = 1664525u * state + 1013904223u;
        v = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// A cabinet-like response: noise under an exponential decay, scaled to unit energy.
inline std::vector<float> decayingResponse(size_t taps, uint32_t seed)
{
    std::vector<float> h = noise(taps, seed, 1.0f);
    double energy = 0.0;
    for (size_t i = 0; i < taps; ++i) {
        h[i] *= static_cast<float>(std::exp(-3.0 * static_cast<double>(i) / static_cast<double>(taps)));
        energy += static_cast<double>(h[i]) * h[i];
    }
    for (float& v : h) v = static_cast<float>(v / std::sqrt(energy));
    return h;
}

// y[t] = sum of h[k] x[t - k], in double precision, as long as x.
inline std::vector<double> convolve(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t t = 0; t < x.size(); ++t) {
        double sum = 0.0;
        const size_t taps = std::min(h.size(), t + 1);
        for (size_t k = 0; k < taps; ++k) sum += static_cast<double>(h[k]) * x[t - k];
        y[t] = sum;
    }
    return y;
}

}  // namespace quillo::test::ir

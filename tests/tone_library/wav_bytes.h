#pragma once
// Test helper: WAV files byte by byte, any layout. Every header field can be
// set on its own, so the builder writes broken and unusual files as easily as
// ordinary ones.
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace quillo::app::test {

inline void putLe(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Interleaved samples in [-1, 1] (values beyond are clamped for integers).
inline std::string pcmBytes(const std::vector<double>& samples, int bits)
{
    std::string out;
    const double full = std::ldexp(1.0, bits - 1);
    for (double x : samples) {
        const double scaled = std::round(std::clamp(x, -1.0, 1.0) * full);
        auto v = static_cast<std::int64_t>(std::clamp(scaled, -full, full - 1));
        if (bits == 8) v += 128;
        putLe(out, static_cast<std::uint64_t>(v), bits / 8);
    }
    return out;
}

inline std::string floatBytes(const std::vector<double>& samples, int bits)
{
    std::string out;
    for (double x : samples) {
        if (bits == 32) {
            const auto f = static_cast<float>(x);
            std::uint32_t u;
            std::memcpy(&u, &f, 4);
            putLe(out, u, 4);
        } else {
            std::uint64_t u;
            std::memcpy(&u, &x, 8);
            putLe(out, u, 8);
        }
    }
    return out;
}

struct WavBytes {
    struct Chunk {
        std::string id;
        std::string body;
        std::optional<std::uint32_t> declaredSize;  // default: the body's size
    };
    std::string magic = "RIFF";
    std::string form = "WAVE";
    std::vector<Chunk> chunks;

    WavBytes& header(std::string newMagic, std::string newForm = "WAVE")
    {
        magic = std::move(newMagic);
        form = std::move(newForm);
        return *this;
    }
    // A "fmt " chunk of `size` bytes (14, 16, 18, 40 …); blockAlign 0 = bits / 8 × channels.
    WavBytes& fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                  std::uint16_t blockAlign = 0, std::uint32_t size = 16, std::uint16_t subFormat = 1)
    {
        if (blockAlign == 0) blockAlign = static_cast<std::uint16_t>(bits / 8 * channels);
        std::string b;
        putLe(b, tag, 2);
        putLe(b, channels, 2);
        putLe(b, rate, 4);
        putLe(b, std::uint64_t(rate) * blockAlign, 4);
        putLe(b, blockAlign, 2);
        putLe(b, bits, 2);
        if (size >= 18) putLe(b, size - 18, 2);  // extension size
        if (size >= 40) {
            putLe(b, bits, 2);        // valid bits
            putLe(b, 0, 4);           // channel mask
            putLe(b, subFormat, 2);   // the sub-format GUID starts with the format code
            b += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
        }
        b.resize(size, '\0');
        return chunk("fmt ", b);
    }
    WavBytes& chunk(std::string id, std::string body, std::optional<std::uint32_t> declared = std::nullopt)
    {
        chunks.push_back({std::move(id), std::move(body), declared});
        return *this;
    }
    WavBytes& data(std::string body, std::optional<std::uint32_t> declared = std::nullopt)
    {
        return chunk("data", std::move(body), declared);
    }

    QByteArray bytes() const
    {
        std::string body = form;
        for (const Chunk& c : chunks) {
            body += c.id;
            putLe(body, c.declaredSize.value_or(static_cast<std::uint32_t>(c.body.size())), 4);
            body += c.body;
            if (c.body.size() % 2 == 1) body += '\0';
        }
        std::string out = magic;
        putLe(out, body.size(), 4);
        out += body;
        return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
    }
};

// An ordinary file: the format chunk, then the data.
inline QByteArray plainWav(const std::vector<double>& interleaved, int channels, std::uint32_t rate, int bits,
                           bool isFloat = false)
{
    return WavBytes()
        .fmt(isFloat ? 3 : 1, static_cast<std::uint16_t>(channels), rate, static_cast<std::uint16_t>(bits))
        .data(isFloat ? floatBytes(interleaved, bits) : pcmBytes(interleaved, bits))
        .bytes();
}

// A short cabinet-like response: decaying noise from a fixed seed.
inline std::vector<double> decayingIr(size_t frames, double peak = 0.5, size_t leadingZeros = 0)
{
    std::vector<double> out(frames, 0.0);
    std::uint32_t state = 1;
    for (size_t k = leadingZeros; k < frames; ++k) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / double(1 << 24) * 2.0 - 1.0;
        out[k] = noise * peak * std::exp(-double(k - leadingZeros) / 400.0);
    }
    if (leadingZeros < frames) out[leadingZeros] = peak;
    return out;
}

}  // namespace quillo::app::test

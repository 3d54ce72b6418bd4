/*
 * Reads the first channel of a RIFF/WAVE file as floats and writes mono 32-bit float WAV. The
 * reader loads the whole file and walks its chunks for fmt and data. It accepts 16-, 24- and
 * 32-bit PCM or 32-bit float, resolving the extensible format to its subformat, and scales integer
 * samples into −1 to just under 1. The writer builds a 44-byte header in memory, appends the
 * samples and writes everything in one call, throwing std::runtime_error on failure.
 */
#include "wav_file.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quillo::tools {

namespace {
// Little-endian; the top byte is widened to uint32_t before shifting so bit 31 is not shifted
// through a signed int.
uint32_t u32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put32(std::vector<unsigned char>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put16(std::vector<unsigned char>& b, uint16_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
}  // namespace

MonoWav readFirstChannel(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("can't open " + path.string());
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path.string() + " is not a WAV file");

    int format = 0, channels = 0, bits = 0, rate = 0;
    const unsigned char* data = nullptr;
    std::size_t dataBytes = 0;
    // Each chunk has a 4-byte id and a 4-byte size; unknown chunks are skipped, and a later fmt or
    // data chunk overwrites an earlier one.
    for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
        const uint32_t size = u32(&bytes[pos + 4]);
        const std::size_t body = pos + 8;
        const std::size_t available = bytes.size() - body;
        if (std::memcmp(&bytes[pos], "fmt ", 4) == 0) {
            if (size < 16 || available < 16) throw std::runtime_error(path.string() + ": truncated fmt chunk");
            format = u16(&bytes[body]);
            channels = u16(&bytes[body + 2]);
            rate = static_cast<int>(u32(&bytes[body + 4]));
            bits = u16(&bytes[body + 14]);
            // Format 0xFFFE takes its real format code from the first two bytes of the subformat
            // at offset 24.
            if (format == 0xFFFE && size >= 26 && available >= 26) format = u16(&bytes[body + 24]);
        } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            data = &bytes[body];
            dataBytes = std::min<std::size_t>(size, available);  // a short last chunk keeps its whole frames
        }
        // A chunk claiming more bytes than remain ends the walk, after a data chunk has kept what
        // is there.
        if (size > available) break;
        // Odd sizes are followed by a pad byte: a 3-byte chunk puts the next header at body + 4.
        pos = body + size + (size & 1u);
    }
    if (!data || channels < 1) throw std::runtime_error(path.string() + ": no fmt or data chunk");
    if (rate < 1 || rate > 1000000) throw std::runtime_error(path.string() + ": no usable sample rate");
    const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (!pcm && !flt) throw std::runtime_error(path.string() + ": only PCM 16/24/32-bit and float 32-bit are read");

    const std::size_t frameBytes = static_cast<std::size_t>(channels) * (bits / 8);
    MonoWav wav;
    wav.sampleRate = rate;
    // Any trailing partial frame is dropped; each frame's first sample is channel 0.
    wav.samples.resize(dataBytes / frameBytes);
    for (std::size_t i = 0; i < wav.samples.size(); ++i) {
        const unsigned char* p = data + i * frameBytes;
        float v = 0.0f;
        if (flt) std::memcpy(&v, p, 4);
        else if (bits == 16) v = static_cast<int16_t>(u16(p)) / 32768.0f;
        else if (bits == 24) v = static_cast<float>(static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8) / 8388608.0f;
        else v = static_cast<float>(static_cast<int32_t>(u32(p)) / 2147483648.0);
        wav.samples[i] = v;
    }
    return wav;
}

void writeFloatMono(const std::filesystem::path& path, int sampleRate, const std::vector<float>& samples)
{
    // The RIFF size is the 36 header bytes after it plus the data.
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 4);
    std::vector<unsigned char> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 3);
    put16(b, 1);
    put32(b, static_cast<uint32_t>(sampleRate));
    put32(b, static_cast<uint32_t>(sampleRate) * 4);
    put16(b, 4);
    put16(b, 32);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, dataBytes);
    const std::size_t header = b.size();
    b.resize(header + dataBytes);
    // Samples are copied in the host's float byte order.
    std::memcpy(b.data() + header, samples.data(), dataBytes);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!file) throw std::runtime_error("can't write " + path.string());
}

}  // namespace quillo::tools

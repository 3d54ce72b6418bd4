/*
 * Loads a WAV impulse response into one mono float buffer and scales a response to unit energy.
 * The loader checks the RIFF/WAVE header, walks the chunks to locate fmt and data, accepts only
 * 16-bit PCM or 32-bit float at exactly the engine rate and within the frame limit, then sums
 * every channel of each frame in double and divides by the channel count. A response whose peak
 * exceeds one is scaled down to one. Each rejection prints its reason to stderr and returns
 * nullptr.
 */
#include "impulse_response.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace quillo::dsp::nodes {

namespace {

struct FileClose {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// Both readers take bytes low first, as WAV stores them.
uint16_t readU16(const unsigned char* p) noexcept { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t readU32(const unsigned char* p) noexcept
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool readAt(std::FILE* f, uint64_t offset, void* into, std::size_t bytes) noexcept
{
    // fseeko takes an off_t, so offsets past the range of long work where off_t is 64-bit.
    if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(into, 1, bytes, f) == bytes;
}

// What the chunk walk found. The data chunk is only located here, never read:
// its declared size may be far larger than the file.
struct WavLayout {
    bool hasFmt = false;
    bool hasData = false;
    uint16_t audioFormat = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint64_t dataOffset = 0;
    uint32_t dataSize = 0;
};

WavLayout walkChunks(std::FILE* f) noexcept
{
    WavLayout layout;
    // Chunks begin after the 12-byte RIFF/WAVE header.
    uint64_t position = 12;
    for (;;) {
        unsigned char header[8];
        // The walk ends only when a chunk header can't be read, that is at or beyond the end of
        // the file.
        if (!readAt(f, position, header, sizeof header)) break;
        const uint32_t size = readU32(header + 4);
        const uint64_t body = position + 8;
        // A fmt chunk under 16 bytes is ignored; extra bytes of a longer one are skipped by its
        // size, and a later fmt overrides an earlier one.
        if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
            unsigned char fmt[16];
            if (!readAt(f, body, fmt, sizeof fmt)) break;
            layout.audioFormat = readU16(fmt);
            layout.channels = readU16(fmt + 2);
            layout.sampleRate = readU32(fmt + 4);
            layout.bitsPerSample = readU16(fmt + 14);
            layout.hasFmt = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            layout.dataOffset = body;  // a later data chunk replaces an earlier one
            layout.dataSize = size;
            layout.hasData = true;
        }
        // Chunk bodies are padded to an even length: after a 17-byte chunk the next header starts
        // 26 bytes on.
        position = body + size + (size & 1u);
    }
    return layout;
}

uint64_t fileSize(std::FILE* f) noexcept
{
    if (fseeko(f, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(f);
    // A failed or empty position gives 0, which sumFrames treats as no data at all.
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// Sums the channel samples of every frame in double precision. Bytes the file
// does not hold read as zero, so nothing is allocated for them.
void sumFrames(std::FILE* f, const WavLayout& layout, std::vector<double>& sums) noexcept
{
    const uint32_t bytesPerSample = layout.bitsPerSample / 8u;
    // The bytes needed for every frame counted from the declared size, never more than the data
    // chunk declares.
    const uint64_t wanted = static_cast<uint64_t>(sums.size()) * bytesPerSample * layout.channels;
    const uint64_t size = fileSize(f);
    // Data declared past the end of the file gives nothing present, so the sums stay zero.
    const uint64_t present = size > layout.dataOffset ? size - layout.dataOffset : 0;
    const uint64_t available = std::min(wanted, present);
    if (available == 0 || fseeko(f, static_cast<off_t>(layout.dataOffset), SEEK_SET) != 0) return;

    std::array<unsigned char, 65536> buffer;  // a multiple of 4: no sample straddles two reads
    uint64_t done = 0;
    while (done < available) {
        const auto chunk = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), available - done));
        // Zeroing first makes bytes beyond a short read count as silence.
        buffer.fill(0);
        const std::size_t got = std::fread(buffer.data(), 1, chunk, f);
        // A short read leaves zeros; round up so a final partial sample still counts.
        const std::size_t usable = (got + bytesPerSample - 1) / bytesPerSample * bytesPerSample;
        for (std::size_t b = 0; b < usable; b += bytesPerSample) {
            // Samples are interleaved, so with stereo 16-bit data byte 6 is sample 3, which
            // belongs to frame 1.
            const uint64_t sampleIndex = (done + b) / bytesPerSample;
            const auto frame = static_cast<std::size_t>(sampleIndex / layout.channels);
            double value;
            // Only 16-bit PCM and 32-bit float pass the loader, so format 1 means 16-bit here and
            // anything else float.
            if (layout.audioFormat == 1) {
                // Dividing by 32768 maps −32768 to exactly −1.
                value = static_cast<int16_t>(readU16(buffer.data() + b)) / 32768.0;
            } else {
                float v;
                std::memcpy(&v, buffer.data() + b, sizeof v);
                // A damaged file must not put NaN or infinity into the convolution.
                value = std::isfinite(v) ? v : 0.0;
            }
            sums[frame] += value;
        }
        // A short read means the file ended; the frames after it keep sums of zero.
        if (got < chunk) break;
        done += got;
    }
}

}  // namespace

std::shared_ptr<ImpulseResponse> loadImpulseResponseWav(const std::filesystem::path& path,
                                                        std::string_view displayPath,
                                                        double engineSampleRate)
{
    const std::string shown(displayPath);
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        std::fprintf(stderr, "QUILLO CAB: no IR loaded - BYPASS (arquivo nao encontrado: %s)\n", shown.c_str());
        return nullptr;
    }

    unsigned char riff[12];
    if (!readAt(file.get(), 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        std::fprintf(stderr, "QUILLO CAB: no IR loaded - BYPASS (arquivo nao e WAV valido: %s)\n", shown.c_str());
        return nullptr;
    }

    const WavLayout layout = walkChunks(file.get());
    if (!layout.hasFmt || !layout.hasData) {
        std::fprintf(stderr, "QUILLO CAB: no IR loaded - BYPASS (WAV sem chunk fmt/data: %s)\n", shown.c_str());
        return nullptr;
    }

    const bool pcm16 = layout.audioFormat == 1 && layout.bitsPerSample == 16;
    const bool float32 = layout.audioFormat == 3 && layout.bitsPerSample == 32;
    if (layout.channels == 0 || !(pcm16 || float32)) {
        std::fprintf(stderr,
                     "QUILLO CAB: no IR loaded - BYPASS (formato nao suportado: audioFormat=%d bits=%d "
                     "channels=%d; use PCM 16-bit ou float 32-bit)\n",
                     static_cast<int>(layout.audioFormat), static_cast<int>(layout.bitsPerSample),
                     static_cast<int>(layout.channels));
        return nullptr;
    }

    // The rates must match exactly; a 44100 Hz file on a 48000 Hz engine is rejected rather than
    // resampled.
    if (static_cast<double>(layout.sampleRate) != engineSampleRate) {
        std::fprintf(stderr,
                     "QUILLO CAB: no IR loaded - BYPASS (sample rate do WAV=%u nao bate com o engine=%.0f; "
                     "sem resample)\n",
                     static_cast<unsigned>(layout.sampleRate), engineSampleRate);
        return nullptr;
    }

    const uint64_t frameSize = static_cast<uint64_t>(layout.bitsPerSample / 8u) * layout.channels;
    // A data chunk smaller than one frame holds no whole sample.
    if (layout.dataSize < frameSize) {
        std::fprintf(stderr, "QUILLO CAB: no IR loaded - BYPASS (WAV sem amostras validas: %s)\n", shown.c_str());
        return nullptr;
    }

    // Judged on the declared size, before anything is read.
    const auto frames = static_cast<std::size_t>(layout.dataSize / frameSize);
    if (frames > kMaxImpulseResponseFrames) {
        std::fprintf(stderr,
                     "QUILLO CAB: no IR loaded - BYPASS (IR longa demais: %zu amostras, maximo suportado %zu)\n",
                     frames, kMaxImpulseResponseFrames);
        return nullptr;
    }

    // The allocation is bounded by the frame limit checked just above; a truncated file still gets
    // this many frames, zeros at the end.
    std::vector<double> sums(frames, 0.0);
    sumFrames(file.get(), layout, sums);

    auto response = std::make_shared<ImpulseResponse>();
    response->samples.resize(frames);
    float peak = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        // Averaging keeps the level: channels at 0.6 and 0.2 give 0.4.
        response->samples[i] = static_cast<float>(sums[i] / layout.channels);
        peak = std::max(peak, std::fabs(response->samples[i]));
    }
    // Only a peak above one is changed: a peak of 2 gives a gain of 0.5, and quieter responses are
    // left as they are.
    if (peak > 1.0f) {
        const float gain = 1.0f / peak;
        for (float& s : response->samples) s *= gain;
    }
    response->sampleRate = static_cast<float>(layout.sampleRate);

    std::fprintf(stderr, "QUILLO CAB: IR loaded (path=%s sampleRate=%u channels=%d samples=%zu)\n", shown.c_str(),
                 static_cast<unsigned>(layout.sampleRate), static_cast<int>(layout.channels), frames);
    return response;
}

void normaliseToUnitEnergy(ImpulseResponse& response) noexcept
{
    double energy = 0.0;
    for (const float s : response.samples) energy += static_cast<double>(s) * s;
    // An empty or nearly silent response, or one whose energy is NaN, is left unchanged instead of
    // being blown up by a huge gain.
    if (response.samples.empty() || !(energy > 1e-12)) return;
    // Samples 3 and 4 have energy 25, a gain of 0.2, giving 0.6 and 0.8 with energy 1.
    const auto gain = static_cast<float>(1.0 / std::sqrt(energy));
    for (float& s : response.samples) s *= gain;
}

}  // namespace quillo::dsp::nodes

/*
 * Records dry and wet audio side by side in preallocated per-channel buffers and writes one side
 * out as a 32-bit float WAV file. prepare sizes and zeroes the buffers and resets the position. In
 * each block captureDry stores the input at the present position and remembers how many frames it
 * took; captureWet stores the same number of output frames, only then advances the position, and
 * marks the capture complete at the end. writeCaptureWav builds the 44-byte header by hand and
 * streams the interleaved samples in chunks of 4096 frames.
 */
#include "dry_wet_capture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace quillo::dsp {

namespace {
constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kBytesPerSample = 4;
constexpr uint16_t kFormatIeeeFloat = 3;
constexpr int32_t kFramesPerWrite = 4096;

// Bytes are written low first, the little-endian order WAV uses, whatever the host's byte order.
void putU16(uint8_t* at, uint16_t v) noexcept
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void putU32(uint8_t* at, uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void putTag(uint8_t* at, const char (&tag)[5]) noexcept { std::copy_n(tag, 4, at); }

// Frames the capture may hold: the data chunk's size must fit its 32-bit field.
int32_t framesFor(double sampleRate, double seconds, int32_t channels) noexcept
{
    // The frame count is truncated: 1.5 s at 44100 Hz gives 66150 frames.
    const double frames = std::trunc(sampleRate * seconds);
    if (!std::isfinite(frames) || frames <= 0.0 || channels < 1) return 0;
    // The RIFF size field holds 36 plus the data bytes, so the data may use at most UINT32_MAX −
    // 36 bytes; in stereo that allows 536870907 frames.
    const double limit = static_cast<double>(std::numeric_limits<uint32_t>::max() - (kHeaderBytes - 8)) /
                         (static_cast<double>(channels) * kBytesPerSample);
    if (frames > limit || frames > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(frames);
}

struct FileCloser {
    // Closes the file on every early return from writeCaptureWav.
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
}  // namespace

void DryWetCapture::prepare(double sampleRate, int32_t channels, double seconds)
{
    m_sampleRate = sampleRate;
    // More than two channels are recorded as two; a negative count becomes 0, which leaves no
    // buffers and makes writeCaptureWav return false.
    m_channels = std::clamp(channels, int32_t{0}, kMaxChannels);
    m_totalFrames = 0;  // stays disarmed if an allocation below throws
    m_position = 0;
    m_lastCount = 0;
    m_complete.store(false, std::memory_order_relaxed);

    const int32_t frames = framesFor(sampleRate, seconds, m_channels);
    for (int32_t k = 0; k < kMaxChannels; ++k) {
        if (k < m_channels && frames > 0) {
            m_dry[k].assign(static_cast<size_t>(frames), 0.0f);
            m_wet[k].assign(static_cast<size_t>(frames), 0.0f);
        } else {
            // Swapping with an empty vector frees the memory, which clearing would keep.
            std::vector<float>().swap(m_dry[k]);
            std::vector<float>().swap(m_wet[k]);
        }
    }
    // Set last, so a nonzero totalFrames always means every recorded buffer was allocated.
    m_totalFrames = frames;
}

void DryWetCapture::captureDry(const AudioBufferView& view, int32_t channels) noexcept
{
    if (m_complete.load(std::memory_order_relaxed)) return;
    // Once the recording is full, m_totalFrames − m_position is 0; with 1000 total, position 900
    // and a 256-frame block, count is 100.
    const int32_t count = std::min(view.numFrames, m_totalFrames - m_position);
    // Always set, also to 0: a stale count from an earlier block would make the
    // wet write copy frames this block does not have, past the end of the buffers.
    m_lastCount = std::max(count, int32_t{0});
    if (count <= 0) return;
    // Channels beyond those prepared, asked for, or held by the view are skipped and stay zero.
    const int32_t recorded = std::min({m_channels, channels, view.numChannels});
    for (int32_t k = 0; k < recorded; ++k)
        std::copy_n(view.channels[k], count, m_dry[k].data() + m_position);
}

void DryWetCapture::captureWet(const AudioBufferView& view, int32_t channels) noexcept
{
    if (m_complete.load(std::memory_order_relaxed) || m_lastCount <= 0) return;
    // A wet view shorter than the dry count copies fewer frames, but the position still advances
    // by the full dry count, leaving zeros in the gap.
    const int32_t count = std::min(m_lastCount, view.numFrames);
    const int32_t recorded = std::min({m_channels, channels, view.numChannels});
    for (int32_t k = 0; k < recorded; ++k)
        std::copy_n(view.channels[k], count, m_wet[k].data() + m_position);
    m_position += m_lastCount;
    m_lastCount = 0;
    // The release store publishes the buffer writes to a thread that sees complete() true.
    if (m_position >= m_totalFrames) m_complete.store(true, std::memory_order_release);
}

std::span<const float> DryWetCapture::samples(CaptureSide side, int32_t channel) const noexcept
{
    // A channel in range but not recorded gives an empty span, because its vectors were emptied at
    // prepare.
    if (channel < 0 || channel >= kMaxChannels) return {};
    return side == CaptureSide::kDry ? std::span<const float>(m_dry[channel])
                                     : std::span<const float>(m_wet[channel]);
}

bool DryWetCapture::writeCaptureWav(const char* path, CaptureSide side) const
{
    if (path == nullptr || m_channels < 1) return false;
    const auto channels = static_cast<uint32_t>(m_channels);
    // A disarmed capture has 0 frames, so the file holds only the header.
    const auto frames = static_cast<uint32_t>(m_totalFrames);
    const uint32_t blockAlign = channels * kBytesPerSample;
    const uint32_t dataSize = blockAlign * frames;  // fits: prepare bounds totalFrames
    // A rate that can't be stored (only ever seen on a disarmed capture) is written as 0.
    const bool rateFits = std::isfinite(m_sampleRate) && m_sampleRate >= 0.0 &&
                          m_sampleRate < 4294967296.0 / blockAlign;
    // A fractional rate is truncated, so 44100.5 is written as 44100.
    const auto rate = rateFits ? static_cast<uint32_t>(m_sampleRate) : uint32_t{0};

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) return false;

    uint8_t header[kHeaderBytes];
    putTag(header + 0, "RIFF");
    // The 36 counts the header bytes that follow the RIFF size field, 44 minus the 8 of tag and
    // size.
    putU32(header + 4, 36 + dataSize);
    putTag(header + 8, "WAVE");
    putTag(header + 12, "fmt ");
    // A 16-byte fmt chunk: format, channels, rate, byte rate, block align and bits, with no
    // extension.
    putU32(header + 16, 16);
    putU16(header + 20, kFormatIeeeFloat);
    putU16(header + 22, static_cast<uint16_t>(channels));
    putU32(header + 24, rate);
    putU32(header + 28, blockAlign * rate);
    putU16(header + 32, static_cast<uint16_t>(blockAlign));
    putU16(header + 34, 32);
    putTag(header + 36, "data");
    putU32(header + 40, dataSize);
    if (std::fwrite(header, 1, sizeof header, file.get()) != sizeof header) return false;

    const auto& buffers = side == CaptureSide::kDry ? m_dry : m_wet;
    // One chunk is reused for the whole file: 4096 frames × 8 bytes is 32 KB in stereo.
    std::vector<uint8_t> chunk(static_cast<size_t>(kFramesPerWrite) * blockAlign);
    for (int32_t start = 0; start < m_totalFrames; start += kFramesPerWrite) {
        const int32_t count = std::min(kFramesPerWrite, m_totalFrames - start);
        uint8_t* out = chunk.data();
        for (int32_t i = 0; i < count; ++i) {
            for (uint32_t k = 0; k < channels; ++k) {
                // bit_cast keeps each float's exact bits and putU32 lays them down little-endian,
                // the layout of an IEEE float WAV.
                putU32(out, std::bit_cast<uint32_t>(buffers[k][static_cast<size_t>(start + i)]));
                out += kBytesPerSample;
            }
        }
        const size_t bytes = static_cast<size_t>(count) * blockAlign;
        if (std::fwrite(chunk.data(), 1, bytes, file.get()) != bytes) return false;
    }

    // Buffered bytes reach the disk only here; a full disk shows up at the flush or the close.
    if (std::fflush(file.get()) != 0) return false;
    // release hands the file over so the deleter does not close it a second time; fclose's result
    // reports a failure of the last write.
    return std::fclose(file.release()) == 0;
}

}  // namespace quillo::dsp

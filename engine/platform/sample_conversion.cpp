/*
 * Converts between the device's byte layouts and the engine's floats in both directions. Capture
 * decoding divides integers by 2^(bits-1), while render encoding clamps to [-1, 1] and multiplies
 * by 2^(bits-1) - 1, so full scale never wraps. Shared render truncates toward zero and maps
 * device channels onto fewer source channels by repeating the last one; exclusive render reads one
 * interleaved period and rounds with lrint. Every 80th shared render call across the process
 * decodes what it just wrote and queues an RMS and peak line, so the report comes from the device
 * bytes themselves.
 */
#include "sample_conversion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/line_queue.h"

namespace quillo::dsp::platform {

namespace {

// Every 80th shared render call reports what it wrote, process-wide.
std::atomic<uint64_t> g_renderCalls{0};
// The counter is process-wide, so render calls from several drivers share one count.
constexpr uint64_t kRenderReportEvery = 80;

int32_t readInt24(const std::byte* p) noexcept
{
    // Little-endian 24-bit sample assembled into the low three bytes.
    const uint32_t u = std::to_integer<uint32_t>(p[0]) | (std::to_integer<uint32_t>(p[1]) << 8) |
                       (std::to_integer<uint32_t>(p[2]) << 16);
    // Shifting left then arithmetically right copies bit 23 into the top byte: bytes 00 00 80 give
    // -8388608, bytes FF FF 7F give 8388607.
    return static_cast<int32_t>(u << 8) >> 8;
}

void writeInt24(std::byte* p, int32_t v) noexcept
{
    p[0] = static_cast<std::byte>(v & 0xFF);
    p[1] = static_cast<std::byte>((v >> 8) & 0xFF);
    p[2] = static_cast<std::byte>((v >> 16) & 0xFF);
}

template <typename T>
T load(const std::byte* p) noexcept
{
    // memcpy reads a sample at any byte offset without alignment or aliasing problems.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(std::byte* p, T v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

float clampUnit(float x) noexcept
{
    // The negated comparison is true for both NaN and values below -1; x != x separates NaN, which
    // becomes 0. Positive infinity clamps to 1.
    if (!(x >= -1.0f)) return x != x ? 0.0f : -1.0f;  // NaN would become an arbitrary integer
    return x > 1.0f ? 1.0f : x;
}

float decodeForReport(const std::byte* p, SampleFormat format) noexcept
{
    switch (format) {
    case SampleFormat::Float32: return load<float>(p);
    // Same scale as convertCapture(), so the report reads values as the engine would.
    case SampleFormat::Int16: return static_cast<float>(load<int16_t>(p) / 32768.0);
    case SampleFormat::Int24Packed: return static_cast<float>(readInt24(p) / 8388608.0);
    case SampleFormat::Int24In32:
    case SampleFormat::Int32: return static_cast<float>(load<int32_t>(p) / 2147483648.0);
    }
    return 0.0f;
}

void reportRender(const std::byte* data, uint32_t frames, const StreamFormat& format) noexcept
{
    // bitsPerSample() / 8 is the byte step per sample; for 24-in-32 the step must be 4.
    const uint32_t bytes = format.bitsPerSample() / 8u;
    const uint64_t samples = uint64_t{frames} * format.channels;
    double sum = 0.0;
    double peak = 0.0;
    for (uint64_t i = 0; i < samples; ++i) {
        const double x = decodeForReport(data + i * bytes, format.sampleFormat);
        sum += x * x;
        peak = std::max(peak, std::fabs(x));
    }
    // RMS over every interleaved sample of all channels; an empty block reports 0.
    const double rms = samples > 0 ? std::sqrt(sum / static_cast<double>(samples)) : 0.0;
    audioLineQueue().pushf(LineSink::kStandardError, "[QUILLO_PATH] RENDER rms=%.6f peak=%.6f bits=%u canais=%u",
                           rms, peak, static_cast<unsigned>(format.bitsPerSample()),
                           static_cast<unsigned>(format.channels));
}

}  // namespace

void convertCapture(const std::byte* data, float* destination, uint32_t frames, const StreamFormat& format) noexcept
{
    const uint64_t n = uint64_t{frames} * format.channels;
    switch (format.sampleFormat) {
    case SampleFormat::Float32:
        // Float device data is copied as is, without clamping.
        std::memcpy(destination, data, n * sizeof(float));
        return;
    case SampleFormat::Int24In32:
    case SampleFormat::Int32:
        for (uint64_t i = 0; i < n; ++i)
            destination[i] = static_cast<float>(load<int32_t>(data + 4 * i) * (1.0 / 2147483648.0));
        return;
    case SampleFormat::Int24Packed:
        for (uint64_t i = 0; i < n; ++i) destination[i] = static_cast<float>(readInt24(data + 3 * i) * (1.0 / 8388608.0));
        return;
    case SampleFormat::Int16:
        for (uint64_t i = 0; i < n; ++i) destination[i] = static_cast<float>(load<int16_t>(data + 2 * i) * (1.0 / 32768.0));
        return;
    }
    // Reached only for a format value outside the enumeration, which decodes to silence.
    std::fill_n(destination, n, 0.0f);
}

void convertRenderShared(std::byte* data, const float* const* channels, int32_t channelCount, uint32_t frames,
                         const StreamFormat& format) noexcept
{
    const uint32_t bytes = format.bitsPerSample() / 8u;
    const uint16_t deviceChannels = format.channels;
    std::byte* p = data;
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint16_t c = 0; c < deviceChannels; ++c, p += bytes) {
            // Example: one source channel and a stereo device feed both device channels from
            // channel 0; zero source channels write silence.
            const float x =
                channelCount > 0 ? clampUnit(channels[std::min<int32_t>(c, channelCount - 1)][f]) : 0.0f;
            switch (format.sampleFormat) {
            case SampleFormat::Float32: store(p, x); break;
            // Truncation: 0.99999 × 32767 is 32766.67, written as 32766.
            case SampleFormat::Int16: store(p, static_cast<int16_t>(x * 32767.0f)); break;
            case SampleFormat::Int24Packed: writeInt24(p, static_cast<int32_t>(x * 8388607.0)); break;
            case SampleFormat::Int24In32:
                // The shift is done on the unsigned value, placing the 24-bit sample in the top
                // three bytes without a signed left shift.
                store(p, static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(x * 8388607.0)) << 8));
                break;
            case SampleFormat::Int32: store(p, static_cast<int32_t>(x * 2147483647.0)); break;
            }
        }
    }
    // fetch_add returns the previous count, so the 80th, 160th and later calls report.
    if (g_renderCalls.fetch_add(1, std::memory_order_relaxed) % kRenderReportEvery == kRenderReportEvery - 1)
        reportRender(data, frames, format);
}

void convertRenderExclusive(std::byte* data, const float* interleaved, int32_t sourceChannels, uint32_t frames,
                            const StreamFormat& format) noexcept
{
    // With no source channels the device buffer is left as it was.
    if (sourceChannels < 1) return;
    const uint32_t bytes = format.bitsPerSample() / 8u;
    std::byte* p = data;
    for (uint32_t f = 0; f < frames; ++f) {
        const float* frame = interleaved + static_cast<size_t>(f) * sourceChannels;
        for (uint16_t j = 0; j < format.channels; ++j, p += bytes) {
            // Device channel j reads source channel min(j, sourceChannels - 1), the same mapping
            // as the shared path.
            const double x = clampUnit(frame[std::min<int32_t>(j, sourceChannels - 1)]);
            switch (format.sampleFormat) {
            case SampleFormat::Float32: store(p, static_cast<float>(x)); break;
            // lrint rounds in the current rounding mode, which is to nearest by default: 0.99999 ×
            // 32767 gives 32767.
            case SampleFormat::Int16: store(p, static_cast<int16_t>(std::lrint(x * 32767.0))); break;
            case SampleFormat::Int24Packed: writeInt24(p, static_cast<int32_t>(std::lrint(x * 8388607.0))); break;
            case SampleFormat::Int24In32:
                store(p, static_cast<int32_t>(static_cast<uint32_t>(std::lrint(x * 8388607.0)) << 8));
                break;
            case SampleFormat::Int32: store(p, static_cast<int32_t>(std::lrint(x * 2147483647.0))); break;
            }
        }
    }
}

}  // namespace quillo::dsp::platform

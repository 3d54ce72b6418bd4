/*
 * Tests the sample conversions between device bytes and engine floats. convertCapture reads device
 * samples into floats, convertRenderShared writes from one float pointer per source channel, and
 * convertRenderExclusive writes from interleaved floats. readInteger and writeInteger encode each
 * integer layout on their own, so they can build device ramps and check what comes out. The cases
 * cover a full-scale round trip per integer format, float pass-through and clamping, truncation
 * against rounding, the two 24-bit layouts, spreading the last channel over extra device channels,
 * and NaN.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "allocation_guard.h"
#include "platform/sample_conversion.h"

namespace quillo::test {
namespace {

using dsp::platform::SampleFormat;
using dsp::platform::StreamFormat;
using dsp::platform::convertCapture;
using dsp::platform::convertRenderExclusive;
using dsp::platform::convertRenderShared;

struct IntFormat {
    const char* name;
    SampleFormat format;
    int bits;      // significant bits
    int64_t step;  // ramp resolution: a float carries 24 bits, so 32-bit values move in steps of 256
};

// Decodes one device sample to its signed integer; Float32 yields 0 because only integer layouts
// are checked through it. For Int24Packed the three little-endian bytes are shifted up by 8 and
// then arithmetically down by 8, which copies bit 23 into the upper bits. Bytes 01 00 80, for
// example, give 0x800001, which is -8388607.
int64_t readInteger(const std::byte* p, SampleFormat f)
{
    switch (f) {
    case SampleFormat::Int16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case SampleFormat::Int24Packed: {
        const uint32_t u = std::to_integer<uint32_t>(p[0]) | std::to_integer<uint32_t>(p[1]) << 8 |
                           std::to_integer<uint32_t>(p[2]) << 16;
        return static_cast<int32_t>(u << 8) >> 8;
    }
    // The shift drops the empty low byte and keeps the sign.
    case SampleFormat::Int24In32: { int32_t v; std::memcpy(&v, p, 4); return v >> 8; }
    case SampleFormat::Int32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case SampleFormat::Float32: break;
    }
    return 0;
}

// Inverse of readInteger. Int24Packed stores the low three bytes of v; Int24In32 puts v in the top
// 24 bits through an unsigned shift, so a negative v does not shift a signed value. Float32 writes
// nothing.
void writeInteger(std::byte* p, SampleFormat f, int64_t v)
{
    switch (f) {
    case SampleFormat::Int16: { const auto x = static_cast<int16_t>(v); std::memcpy(p, &x, 2); return; }
    case SampleFormat::Int24Packed:
        for (int i = 0; i < 3; ++i) p[i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
        return;
    case SampleFormat::Int24In32: { const auto x = static_cast<int32_t>(static_cast<uint32_t>(v) << 8); std::memcpy(p, &x, 4); return; }
    case SampleFormat::Int32: { const auto x = static_cast<int32_t>(v); std::memcpy(p, &x, 4); return; }
    case SampleFormat::Float32: return;
    }
}

class IntegerRoundTrip : public ::testing::TestWithParam<IntFormat> {};

// A full-scale ramp of device integers read as floats and written back, in
// both render modes: every value comes back within one step.
TEST_P(IntegerRoundTrip, FullScaleRampComesBackWithinOneStep)
{
    const IntFormat c = GetParam();
    const StreamFormat format{48000, 1, c.format};
    // Full scale for the significant bits, e.g. 32767 and -32768 for 16 bits.
    const int64_t top = (int64_t{1} << (c.bits - 1)) - 1;
    const int64_t bottom = -(int64_t{1} << (c.bits - 1));
    constexpr int kFrames = 4099;
    // Bytes per sample, which is the frame stride in these mono buffers.
    const uint32_t bytes = format.bitsPerSample() / 8u;
    std::vector<std::byte> device(kFrames * bytes), shared(kFrames * bytes), exclusive(kFrames * bytes);
    std::vector<int64_t> ramp(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // Evenly spaced values from bottom to top. Division truncates toward zero, so each value
        // is cut to a multiple of step on the zero side. The min keeps it at or below top.
        const auto v = bottom + static_cast<int64_t>(std::llround(static_cast<double>(top - bottom) * i / (kFrames - 1)));
        ramp[i] = std::min(top, v / c.step * c.step);
        writeInteger(device.data() + i * bytes, c.format, ramp[i]);
    }
    std::vector<float> floats(kFrames);
    // The three conversions must not allocate, like code on the audio thread.
    AudioThreadScope scope;
    convertCapture(device.data(), floats.data(), kFrames, format);
    const float* channel = floats.data();
    convertRenderShared(shared.data(), &channel, 1, kFrames, format);
    convertRenderExclusive(exclusive.data(), floats.data(), 1, kFrames, format);
    EXPECT_EQ(scope.allocations(), 0);
    for (int i = 0; i < kFrames; ++i) {
        // A difference of one unit is allowed, because shared mode truncates after the float trip.
        EXPECT_LE(std::llabs(readInteger(shared.data() + i * bytes, c.format) - ramp[i]), 1) << "shared, frame " << i;
        EXPECT_LE(std::llabs(readInteger(exclusive.data() + i * bytes, c.format) - ramp[i]), 1) << "exclusive, frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, IntegerRoundTrip,
                         ::testing::Values(IntFormat{"Int16", SampleFormat::Int16, 16, 1},
                                           IntFormat{"Int24Packed", SampleFormat::Int24Packed, 24, 1},
                                           IntFormat{"Int24In32", SampleFormat::Int24In32, 24, 1},
                                           IntFormat{"Int32", SampleFormat::Int32, 32, 256}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SampleConversion, FloatPassesUnchangedAndRenderClampsToFullScale)
{
    const StreamFormat format{48000, 1, SampleFormat::Float32};
    const std::array<float, 5> in{-1.5f, -0.25f, 0.0f, 0.7f, 1.5f};
    std::array<float, 5> captured{};
    convertCapture(reinterpret_cast<const std::byte*>(in.data()), captured.data(), 5, format);
    // Capture passes floats through as they are, even -1.5 and 1.5. Only render clamps them to
    // plus or minus 1.
    EXPECT_EQ(captured, in);
    std::array<float, 5> rendered{};
    const float* channel = in.data();
    convertRenderShared(reinterpret_cast<std::byte*>(rendered.data()), &channel, 1, 5, format);
    EXPECT_EQ(rendered, (std::array<float, 5>{-1.0f, -0.25f, 0.0f, 0.7f, 1.0f}));
}

// Truncation in shared mode, rounding in exclusive mode; the 24-bit layouts.
TEST(SampleConversion, IntegerEncodingsMatchTheirDeviceLayouts)
{
    const float x = 0.99999f;
    const float* channel = &x;
    std::array<std::byte, 4> out{};
    convertRenderShared(out.data(), &channel, 1, 1, {48000, 1, SampleFormat::Int16});
    // The expected values fit a scale of 32767: 0.99999 becomes about 32766.67, which shared mode
    // truncates to 32766 and exclusive mode rounds to 32767.
    EXPECT_EQ(readInteger(out.data(), SampleFormat::Int16), 32766);
    convertRenderExclusive(out.data(), &x, 1, 1, {48000, 1, SampleFormat::Int16});
    EXPECT_EQ(readInteger(out.data(), SampleFormat::Int16), 32767);

    const std::array<float, 2> fullScale{1.0f, -1.0f};
    std::array<std::byte, 6> packed{};
    convertRenderExclusive(packed.data(), fullScale.data(), 1, 2, {48000, 1, SampleFormat::Int24Packed});
    // +1.0 encodes as 0x7FFFFF, stored FF FF 7F. -1.0 encodes as 0x800001 (-8388607), stored 01 00
    // 80. Full scale is therefore symmetric, and 0x800000 is never produced.
    EXPECT_EQ(packed, (std::array<std::byte, 6>{std::byte{0xFF}, std::byte{0xFF}, std::byte{0x7F},
                                                 std::byte{0x01}, std::byte{0x00}, std::byte{0x80}}));

    // 24-in-32 is left-justified: the low byte is empty and the sign is in bit 31.
    std::array<int32_t, 2> in32{};
    convertRenderExclusive(reinterpret_cast<std::byte*>(in32.data()), fullScale.data(), 1, 2,
                           {48000, 1, SampleFormat::Int24In32});
    EXPECT_EQ(in32[0], 0x7FFFFF00);
    // 0x7FFFFF and 0x800001 shifted up one byte.
    EXPECT_EQ(in32[1], static_cast<int32_t>(0x80000100u));
    std::array<float, 2> back{};
    convertCapture(reinterpret_cast<const std::byte*>(in32.data()), back.data(), 2, {48000, 1, SampleFormat::Int24In32});
    // 1 / 8388608 is one 24-bit step.
    EXPECT_NEAR(back[0], 1.0f, 1.0f / 8388608);
    EXPECT_NEAR(back[1], -1.0f, 1.0f / 8388608);
}

// Device channels past the source's take its last channel; NaN plays as silence.
TEST(SampleConversion, SharedRenderSpreadsTheLastSourceChannelAndSilencesNaN)
{
    const std::array<float, 2> left{0.5f, std::nanf("")};
    const std::array<float, 2> right{-0.5f, 0.25f};
    const float* channels[] = {left.data(), right.data()};
    std::array<int16_t, 8> out{};
    convertRenderShared(reinterpret_cast<std::byte*>(out.data()), channels, 2, 2, {48000, 4, SampleFormat::Int16});
    // Frame 0: 0.5 and -0.5 truncate to 16383 and -16383, and device channels 2 and 3 repeat the
    // right source. Frame 1: NaN on the left becomes 0, and 0.25 (8191) fills the other three
    // channels.
    EXPECT_EQ(out, (std::array<int16_t, 8>{16383, -16383, -16383, -16383, 0, 8191, 8191, 8191}));
}

}  // namespace
}  // namespace quillo::test

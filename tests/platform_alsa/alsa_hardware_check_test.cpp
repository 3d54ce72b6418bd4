// A check by ear on a real interface, skipped unless asked for:
//   QUILLO_ALSA_CHECK_DEVICE=hw:CARD=<id>,DEV=<n> platform_alsa_tests --gtest_filter='AlsaHardwareCheck.*'
// lists the endpoints, then plays the interface's first input on all its
// outputs, first shared then exclusive, QUILLO_ALSA_CHECK_SECONDS each
// (default 10), and prints what each run saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/alsa/alsa_audio_host.h"

namespace quillo::test {
namespace {

using namespace dsp::platform;

// Turns one sample at p into a float of about -1 to 1. Reading through memcpy avoids alignment and
// aliasing trouble, since p points into packet bytes. Int24In32 shares the Int32 path because its
// 24 bits sit at the top of the 32-bit word, so dividing by 2^31 scales both alike. A format
// outside the switch yields 0.
float decode(const std::byte* p, SampleFormat format)
{
    switch (format) {
    case SampleFormat::Float32: { float x; std::memcpy(&x, p, 4); return x; }
    case SampleFormat::Int16: { int16_t x; std::memcpy(&x, p, 2); return static_cast<float>(x) / 32768.0f; }
    case SampleFormat::Int24Packed: {
        // The three bytes are put together lowest first. Shifting left 8 and then right 8 as int32
        // copies bit 23 into the top byte. For example, bytes 00 00 80 give u = 0x800000, then
        // 0x80000000 as int32, then -8388608 after the right shift, which is -1.0.
        const auto u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
        return static_cast<float>(static_cast<int32_t>(u << 8) >> 8) / 8388608.0f;
    }
    case SampleFormat::Int24In32:
    // The division is done in double and only the result is narrowed to float.
    case SampleFormat::Int32: { int32_t x; std::memcpy(&x, p, 4); return static_cast<float>(x / 2147483648.0); }
    }
    return 0.0f;
}

// Writes x in the given format at p. Clamping first keeps every scaled value inside the integer
// range. Scaling by the largest positive code maps +1 and -1 to equal magnitudes, so the most
// negative code is never produced. Int24Packed writes the low three bytes lowest first, whatever
// the host byte order.
void encode(float x, SampleFormat format, std::byte* p)
{
    x = std::clamp(x, -1.0f, 1.0f);
    switch (format) {
    case SampleFormat::Float32: std::memcpy(p, &x, 4); break;
    case SampleFormat::Int16: { const auto v = static_cast<int16_t>(std::lround(x * 32767.0f)); std::memcpy(p, &v, 2); break; }
    case SampleFormat::Int24Packed: {
        const auto v = static_cast<int32_t>(std::lround(x * 8388607.0f));
        for (int b = 0; b < 3; ++b) p[b] = static_cast<std::byte>((v >> (8 * b)) & 0xFF);
        break;
    }
    case SampleFormat::Int24In32:
    case SampleFormat::Int32: {
        // The scale is done in double because 2147483647 has no exact float. For x = 0.5,
        // lround(1073741823.5) gives 1073741824, or 0x40000000.
        auto v = static_cast<int32_t>(std::lround(x * 2147483647.0));
        // Clearing the low byte leaves only the top 24 bits carrying the sample, the
        // left-justified 24-in-32 layout.
        if (format == SampleFormat::Int24In32) v &= ~0xFF;
        std::memcpy(p, &v, 4);
        break;
    }
    }
}

const char* formatName(SampleFormat format)
{
    switch (format) {
    case SampleFormat::Float32: return "float32";
    case SampleFormat::Int16: return "int16";
    case SampleFormat::Int24Packed: return "int24";
    case SampleFormat::Int24In32: return "int24in32";
    case SampleFormat::Int32: return "int32";
    }
    return "?";
}

// Tallies for one run. framesIn counts captured frames, framesOut counts frames handed to render,
// and silentOut counts output frames written as zero because the FIFO was empty. discontinuities
// counts flagged capture packets, and peak holds the largest absolute decoded input sample.
struct RunFigures {
    uint64_t framesIn = 0, framesOut = 0, silentOut = 0;
    int discontinuities = 0;
    float peak = 0.0f;
};

// Opens capture and render on the same id and initializes both in one format. It loops until
// seconds × input rate frames have been captured, then prints the figures. Each ASSERT failure
// returns from this function only. The streams are unique_ptrs local to it, so they close before
// the caller's next run.
void passThrough(AlsaAudioHost& host, const std::string& id, ShareMode mode, double seconds)
{
    const char* modeName = mode == ShareMode::Shared ? "shared" : "exclusive";
    SCOPED_TRACE(modeName);
    std::unique_ptr<IStream> in, out;
    ASSERT_EQ(host.activate(Direction::Capture, id, in), Status::Ok);
    ASSERT_EQ(host.activate(Direction::Render, id, out), Status::Ok);
    StreamFormat inFormat, outFormat;
    ASSERT_EQ(in->mixFormat(inFormat), Status::Ok);
    ASSERT_EQ(out->mixFormat(outFormat), Status::Ok);
    Hns defaultPeriod = 0, minimumPeriod = 0;
    ASSERT_EQ(out->devicePeriods(defaultPeriod, minimumPeriod), Status::Ok);
    // Shared uses 100000 units of 100 ns, which is 10 ms, or 480 frames at 48000 Hz.
    Hns duration = 100000;
    if (mode == ShareMode::Exclusive) {
        bool found = false;
        // Keeps each side's mix rate and channel count and tries only the sample format. The first
        // format both sides accept wins, in this order. Float32 is never tried.
        for (SampleFormat f : {SampleFormat::Int24Packed, SampleFormat::Int24In32, SampleFormat::Int32, SampleFormat::Int16}) {
            StreamFormat a = inFormat, b = outFormat;
            a.sampleFormat = b.sampleFormat = f;
            if (succeeded(in->isFormatSupported(mode, a)) && succeeded(out->isFormatSupported(mode, b))) {
                inFormat = a;
                outFormat = b;
                found = true;
                break;
            }
        }
        ASSERT_TRUE(found) << "no integer format taken by both sides at " << inFormat.sampleRate << " Hz";
        // The exclusive period is the device minimum or 53333 units of 100 ns (about 5.3 ms),
        // whichever is longer.
        duration = std::max<Hns>(minimumPeriod, 53333);
    }
    // Exclusive streams are event driven with a period equal to the buffer duration. Shared
    // streams take 0, since a nonzero periodicity in shared mode is refused.
    const Hns periodicity = mode == ShareMode::Exclusive ? duration : 0;
    ASSERT_EQ(in->initialize(mode, inFormat, duration, periodicity), Status::Ok);
    ASSERT_EQ(out->initialize(mode, outFormat, duration, periodicity), Status::Ok);
    // Events are created and attached before start. waitForEvents refuses a stream that has no
    // attached event.
    if (mode == ShareMode::Exclusive) {
        for (IStream* s : {in.get(), out.get()}) {
            ASSERT_EQ(s->createEvent(), Status::Ok);
            ASSERT_EQ(s->attachEvent(), Status::Ok);
        }
    }
    uint32_t outBuffer = 0;
    // The buffer size can only be read after initialize. In exclusive mode it is one period.
    ASSERT_EQ(out->bufferFrames(outBuffer), Status::Ok);
    ASSERT_EQ(in->start(), Status::Ok);
    ASSERT_EQ(out->start(), Status::Ok);

    std::deque<float> fifo;
    RunFigures run;
    // Render is listed first. When both streams are ready, the first one in the list is reported.
    IStream* const both[] = {out.get(), in.get()};
    // For example, 10 seconds at 48000 Hz is a target of 480000 input frames.
    const auto target = static_cast<uint64_t>(seconds * inFormat.sampleRate);
    while (run.framesIn < target) {
        // In exclusive mode a timeout of 200 ms or a failed wait ends the run with a failure. In
        // shared mode the loop polls every millisecond through the host clock.
        if (mode == ShareMode::Exclusive) ASSERT_EQ(host.waitForEvents(both, 200).kind, WaitResult::Kind::Signalled);
        else host.clock().sleepMs(1);
        for (int packets = 0; packets < 8; ++packets) {  // a bounded drain: some PCMs always have data
            uint32_t next = 0;
            ASSERT_EQ(in->nextPacketSize(next), Status::Ok);
            if (next == 0) break;
            CapturePacket packet;
            ASSERT_EQ(in->getCaptureBuffer(packet), Status::Ok);
            run.discontinuities += packet.discontinuity ? 1 : 0;
            for (uint32_t i = 0; i < packet.frames; ++i) {
                // Silent packets give zeros without reading data. Only the first sample of each
                // frame, the first input channel, is decoded, so the FIFO holds a single channel.
                const float x = packet.silent ? 0.0f : decode(packet.data + i * inFormat.bytesPerFrame(), inFormat.sampleFormat);
                run.peak = std::max(run.peak, std::fabs(x));
                fifo.push_back(x);
            }
            run.framesIn += packet.frames;
            // Releasing exactly the frames read lets the next getCaptureBuffer hand out new data.
            ASSERT_EQ(in->releaseCaptureBuffer(packet.frames), Status::Ok);
        }
        uint32_t queued = 0;
        ASSERT_EQ(out->currentPadding(queued), Status::Ok);
        // Free space is the buffer minus queued frames. The min keeps the unsigned subtraction
        // from wrapping if padding ever reports more than the buffer.
        uint32_t frames = outBuffer - std::min(queued, outBuffer);
        // Shared writes only what the FIFO holds. Exclusive fills every free frame, padding with
        // silence when the FIFO runs short.
        if (mode == ShareMode::Shared) frames = std::min<uint32_t>(frames, static_cast<uint32_t>(fifo.size()));
        if (frames == 0) continue;
        std::byte* data = nullptr;
        ASSERT_EQ(out->getRenderBuffer(frames, data), Status::Ok);
        for (uint32_t i = 0; i < frames; ++i) {
            float x = 0.0f;
            if (fifo.empty()) ++run.silentOut;
            else { x = fifo.front(); fifo.pop_front(); }
            // The same value goes to every output channel. With two int16 channels, frame 3
            // channel 1 lands at (3·2+1)·2 = 14 bytes.
            for (uint16_t c = 0; c < outFormat.channels; ++c)
                encode(x, outFormat.sampleFormat, data + (i * outFormat.channels + c) * (outFormat.bitsPerSample() / 8u));
        }
        ASSERT_EQ(out->releaseRenderBuffer(frames, false), Status::Ok);
        run.framesOut += frames;
        while (fifo.size() > 4u * outBuffer) fifo.pop_front();  // keep the delay bounded
    }
    // The stop results are not checked here.
    in->stop();
    out->stop();
    std::printf("%s: in %u ch %s, out %u ch %s, %u Hz, render buffer %u frames; "
                "%llu frames in, %llu out (%llu padded with silence), %d discontinuities, input peak %.1f dBFS\n",
                modeName, inFormat.channels, formatName(inFormat.sampleFormat), outFormat.channels,
                formatName(outFormat.sampleFormat), outFormat.sampleRate, outBuffer,
                static_cast<unsigned long long>(run.framesIn), static_cast<unsigned long long>(run.framesOut),
                static_cast<unsigned long long>(run.silentOut), run.discontinuities,
                run.peak > 0 ? 20.0 * std::log10(run.peak) : -999.0);
    // Only checks that something was rendered. Whether it sounds right is judged by ear.
    EXPECT_GT(run.framesOut, 0u);
}

TEST(AlsaHardwareCheck, PlaysTheFirstInputOnEveryOutput)
{
    const char* id = std::getenv("QUILLO_ALSA_CHECK_DEVICE");
    if (id == nullptr || *id == '\0') GTEST_SKIP() << "set QUILLO_ALSA_CHECK_DEVICE to an interface id to listen to it";
    const char* secondsText = std::getenv("QUILLO_ALSA_CHECK_SECONDS");
    // atof gives 0 for text that is not a number, so bad or tiny values become the 1-second floor.
    const double seconds = secondsText != nullptr ? std::max(1.0, std::atof(secondsText)) : 10.0;

    AlsaAudioHost host;
    DeviceSnapshot snapshot;
    ASSERT_EQ(host.enumerateDevices(snapshot), Status::Ok);
    // Prints one tab-separated line per endpoint: direction, id, name, default flag, state in hex,
    // and the vendor as four hex digits.
    for (const Endpoint& e : snapshot.endpoints)
        std::printf("%s\t%s\t%s\t%s\tstate=0x%X vendor=%04x\n", e.direction == Direction::Capture ? "in" : "out",
                    e.id.c_str(), e.friendlyName.c_str(), e.isDefault ? "1" : "0", static_cast<unsigned>(e.state),
                    e.usbVendorId);
    // The runs go in sequence. A failed shared run still lets the exclusive run go ahead.
    passThrough(host, id, ShareMode::Shared, seconds);
    passThrough(host, id, ShareMode::Exclusive, seconds);
}

}  // namespace
}  // namespace quillo::test

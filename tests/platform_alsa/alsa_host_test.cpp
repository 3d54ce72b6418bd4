// The ALSA host on a machine without sound cards: enumeration, refusals, and
// a real open/read/write/wait cycle through PCMs of a test ALSA configuration
// (the file plugin over the null device, the capture side reading a file the
// test wrote, the render side writing one the test reads back).
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "allocation_guard.h"
#include "platform/alsa/alsa_audio_host.h"
#include "platform/alsa/alsa_mapping.h"
#include "platform/audio_host_factory.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using namespace dsp::platform;

// The input files hold kSignalFrames frames, one second at kRate. The 100 captured periods must
// fit inside them.
constexpr uint32_t kRate = 48000;
constexpr uint16_t kChannels = 2;
constexpr uint32_t kSignalFrames = 48000;

// A folder holding the test's ALSA configuration and the files its PCMs read
// and write. ALSA reads ALSA_CONFIG_PATH again whenever it changes, so setting
// it before the first open of each test is enough.
class AlsaTestConfig : public ::testing::Environment {
public:
    static fs::path dir() { return s_dir; }
    // Receives what the render PCM plays.
    static fs::path output(const std::string& tag) { return s_dir / ("out_" + tag + ".raw"); }
    // Supplies the frames the capture PCM reads.
    static fs::path input(const std::string& tag) { return s_dir / ("in_" + tag + ".raw"); }

    // As a global environment this runs once before every test in the binary.
    void SetUp() override
    {
        char pattern[] = "/tmp/quillo_alsa_XXXXXX";
        // mkdtemp overwrites the XXXXXX in the writable array with a unique name and creates the
        // folder.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_dir = pattern;
        writeInput("float", SampleFormat::Float32);
        writeInput("s16", SampleFormat::Int16);
        std::ofstream conf(s_dir / "asound.conf");
        // The stock top-level ALSA configuration is included first, so standard PCMs such as null,
        // the slave of every test PCM, stay defined.
        conf << "<" << snd_config_topdir() << "/alsa.conf>\n";
        for (const char* tag : {"float", "s16"}) {
            // The capture PCM takes its samples from infile, with no header because of format raw.
            // What it reads is also copied to the capture_copy file.
            conf << "pcm.quillo_test_in_" << tag << " { type file slave.pcm \"null\" file \""
                 << (s_dir / (std::string("capture_copy_") + tag + ".raw")).string() << "\" infile \""
                 << input(tag).string() << "\" format \"raw\" }\n";
            // The render PCM writes every frame it plays to the out file for the test to read
            // back.
            conf << "pcm.quillo_test_out_" << tag << " { type file slave.pcm \"null\" file \""
                 << output(tag).string() << "\" format \"raw\" }\n";
        }
        conf.close();
        setenv("ALSA_CONFIG_PATH", (s_dir / "asound.conf").c_str(), 1);
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing during teardown.
        unsetenv("ALSA_CONFIG_PATH");
        std::error_code ec;
        fs::remove_all(s_dir, ec);
    }

private:
    // A 441 Hz sine on the left, a slow ramp on the right: every frame differs.
    static void writeInput(const std::string& tag, SampleFormat format)
    {
        std::ofstream out(input(tag), std::ios::binary);
        for (uint32_t i = 0; i < kSignalFrames; ++i) {
            const float left = 0.5f * std::sin(2.0f * 3.14159265f * 441.0f * static_cast<float>(i) / kRate);
            // The ramp starts at -0.9 and passes 0.0 at frame 24000.
            const float right = -0.9f + 1.8f * static_cast<float>(i) / kSignalFrames;
            for (float x : {left, right}) {
                // Float32 files hold raw host floats. The other tag holds int16 scaled by 32767,
                // interleaved left then right.
                if (format == SampleFormat::Float32) {
                    out.write(reinterpret_cast<const char*>(&x), sizeof x);
                } else {
                    const auto s = static_cast<int16_t>(std::lround(x * 32767.0f));
                    out.write(reinterpret_cast<const char*>(&s), sizeof s);
                }
            }
        }
    }

    // Being inline lets the static member be defined here without a separate definition.
    static inline fs::path s_dir;
};

// Registering during static initialization puts the environment in place before any test runs.
// googletest takes ownership of the pointer.
[[maybe_unused]] auto* const g_config = ::testing::AddGlobalTestEnvironment(new AlsaTestConfig);

std::vector<char> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

AlsaHostOptions testPcms(const std::string& tag)
{
    return {{{"test_in", "Test input", Direction::Capture, "quillo_test_in_" + tag},
             {"test_out", "Test output", Direction::Render, "quillo_test_out_" + tag}}};
}

bool machineHasCards()
{
    // Starting from -1, snd_card_next sets card to the first card index, or leaves -1 when there
    // is none.
    int card = -1;
    return snd_card_next(&card) == 0 && card >= 0;
}

TEST(AlsaHostEnumeration, GivesAUsableListWithoutCards)
{
    AlsaAudioHost host;
    DeviceSnapshot snapshot;
    ASSERT_EQ(host.enumerateDevices(snapshot), Status::Ok);
    for (const Endpoint& e : snapshot.endpoints) {
        SCOPED_TRACE(e.id);
        // Each listed id is either default or a card-named hw id. Index-based ids never appear.
        EXPECT_TRUE(e.id == "default" || alsa::parseHwEndpointId(e.id).has_value());
        EXPECT_EQ(e.friendlyName.find_first_of("\t\n\r"), std::string::npos);
        EXPECT_EQ(e.isDefault, e.id == "default");
        if (!machineHasCards()) EXPECT_EQ(e.id, "default");
    }
    for (Direction d : {Direction::Capture, Direction::Render}) {
        int defaults = 0;
        // Each direction has at most one active endpoint marked default.
        for (const Endpoint* e : snapshot.active(d)) defaults += e->isDefault ? 1 : 0;
        EXPECT_LE(defaults, 1);
    }
    // The factory hands out this host unless told otherwise.
    unsetenv("QUILLO_AUDIO_HOST");
    EXPECT_NE(dynamic_cast<AlsaAudioHost*>(createAudioHost().get()), nullptr);
}

TEST(AlsaHostEnumeration, ListsConfiguredPcmsAndRefusesUnknownIds)
{
    AlsaAudioHost host(testPcms("float"));
    DeviceSnapshot snapshot;
    ASSERT_EQ(host.enumerateDevices(snapshot), Status::Ok);
    const Endpoint* in = snapshot.find(Direction::Capture, "test_in");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->friendlyName, "Test input");
    EXPECT_TRUE(in->isActive());
    EXPECT_EQ(snapshot.find(Direction::Render, "test_in"), nullptr);

    // Each round first makes stream non-null with a good activation. The refused one must then set
    // it back to null. The ids are an absent card, an index-based id, an empty id, and a render id
    // asked for as capture.
    for (const char* id : {"hw:CARD=QuilloNoSuchCard,DEV=0", "hw:0,0", "", "test_out"}) {
        std::unique_ptr<IStream> stream;
        ASSERT_EQ(host.activate(Direction::Capture, "test_in", stream), Status::Ok);
        EXPECT_EQ(host.activate(Direction::Capture, id, stream), Status::NotFound) << id;
        EXPECT_EQ(stream, nullptr);
    }
}

// One parameter set. tag picks the PCM pair and its input file, mode and format set how both
// streams are initialized, and duration is in units of 100 ns.
struct CycleCase {
    const char* name;
    const char* tag;
    ShareMode mode;
    SampleFormat format;
    Hns duration;  // shared: the buffer; exclusive: the period
};

// googletest prints the case name in failure messages instead of raw bytes.
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class AlsaHostCycle : public ::testing::TestWithParam<CycleCase> {};

// 100 periods captured from the input file and written straight to the
// output: the output file must hold exactly the first 100 periods of input.
TEST_P(AlsaHostCycle, PassesTheInputThroughUnchanged)
{
    const CycleCase& c = GetParam();
    AlsaAudioHost host(testPcms(c.tag));
    std::unique_ptr<IStream> capture, render;
    ASSERT_EQ(host.activate(Direction::Capture, "test_in", capture), Status::Ok);
    ASSERT_EQ(host.activate(Direction::Render, "test_out", render), Status::Ok);

    StreamFormat mix;
    ASSERT_EQ(capture->mixFormat(mix), Status::Ok);
    // The test PCMs report 48000 Hz stereo float as their mix format.
    EXPECT_EQ(mix, (StreamFormat{kRate, kChannels, SampleFormat::Float32}));
    Hns defaultPeriod = 0, minimumPeriod = 0;
    ASSERT_EQ(render->devicePeriods(defaultPeriod, minimumPeriod), Status::Ok);
    EXPECT_GT(minimumPeriod, 0);
    EXPECT_GE(defaultPeriod, minimumPeriod);

    const StreamFormat format{kRate, kChannels, c.format};
    const Hns periodicity = c.mode == ShareMode::Exclusive ? c.duration : 0;
    EXPECT_EQ(capture->isFormatSupported(c.mode, format), Status::Ok);
    ASSERT_EQ(capture->initialize(c.mode, format, c.duration, periodicity), Status::Ok);
    ASSERT_EQ(render->initialize(c.mode, format, c.duration, periodicity), Status::Ok);
    ASSERT_EQ(capture->acquireService(), Status::Ok);
    ASSERT_EQ(render->acquireService(), Status::Ok);
    uint32_t renderFrames = 0;
    ASSERT_EQ(render->bufferFrames(renderFrames), Status::Ok);
    // For example, the exclusive 26667 gives a 128-frame period, and the shared 100000 gives at
    // least 480 frames of buffer.
    const uint32_t asked = alsa::framesFromHns(c.duration, kRate);
    if (c.mode == ShareMode::Exclusive) EXPECT_EQ(renderFrames, asked);  // one period handed out
    else EXPECT_GE(renderFrames, asked);
    if (c.mode == ShareMode::Exclusive) {
        for (IStream* s : {capture.get(), render.get()}) {
            ASSERT_EQ(s->createEvent(), Status::Ok);
            ASSERT_EQ(s->attachEvent(), Status::Ok);
        }
    }
    ASSERT_EQ(capture->start(), Status::Ok);
    ASSERT_EQ(render->start(), Status::Ok);

    IStream* const both[] = {render.get(), capture.get()};
    IStream* const captureOnly[] = {capture.get()};
    uint32_t period = 0;
    uint64_t frames = 0;
    {
        // The scope counts allocations. Nothing in the packet loop may allocate, as checked after
        // the loop.
        AudioThreadScope scope;
        for (int packet = 0; packet < 100; ++packet) {
            if (c.mode == ShareMode::Exclusive) {
                // Both sides are always ready on the null device: render, first in the list, is reported.
                const WaitResult woke = host.waitForEvents(both, 200);
                ASSERT_EQ(woke.kind, WaitResult::Kind::Signalled);
                ASSERT_EQ(woke.index, 0u);
                // A 1 ms wait on capture alone confirms that capture's event is also signalled.
                ASSERT_EQ(host.waitForEvents(captureOnly, 1).kind, WaitResult::Kind::Signalled);
            }
            uint32_t next = 0;
            ASSERT_EQ(capture->nextPacketSize(next), Status::Ok);
            // The null device always has data, so a packet is always ready.
            ASSERT_GT(next, 0u);
            CapturePacket in;
            ASSERT_EQ(capture->getCaptureBuffer(in), Status::Ok);
            ASSERT_EQ(in.frames, next);
            EXPECT_FALSE(in.discontinuity);
            EXPECT_FALSE(in.silent);
            // The first packet fixes the period, and every later packet must match it.
            if (period == 0) period = in.frames;
            ASSERT_EQ(in.frames, period);  // packets of the device period

            uint32_t queued = 0;
            ASSERT_EQ(render->currentPadding(queued), Status::Ok);
            // There must be room for a whole packet, or the getRenderBuffer call below could not
            // take it.
            ASSERT_GE(renderFrames - queued, in.frames);
            std::byte* out = nullptr;
            ASSERT_EQ(render->getRenderBuffer(in.frames, out), Status::Ok);
            // Both sides share one format, so a byte copy passes the samples through unchanged.
            std::memcpy(out, in.data, static_cast<size_t>(in.frames) * format.bytesPerFrame());
            ASSERT_EQ(render->releaseRenderBuffer(in.frames, false), Status::Ok);
            // The capture packet is released only after its bytes have been copied.
            ASSERT_EQ(capture->releaseCaptureBuffer(in.frames), Status::Ok);
            frames += in.frames;
        }
        StreamPosition pos;
        ASSERT_EQ(render->position(pos), Status::Ok);
        // The render position never runs ahead of the frames written.
        EXPECT_LE(pos.position, frames);
        EXPECT_EQ(scope.allocations(), 0);
    }
    uint64_t frequency = 0;
    EXPECT_EQ(render->positionFrequency(frequency), Status::Ok);
    // A frequency equal to the rate means the position counts frames.
    EXPECT_EQ(frequency, kRate);
    EXPECT_EQ(render->stop(), Status::Ok);
    EXPECT_EQ(capture->stop(), Status::Ok);
    // reset is allowed only after stop. While running it returns NotStopped.
    EXPECT_EQ(render->reset(), Status::Ok);
    capture.reset();
    render.reset();  // closes the PCM: the file plugin writes what it still holds

    const std::vector<char> input = readFile(AlsaTestConfig::input(c.tag));
    const std::vector<char> output = readFile(AlsaTestConfig::output(c.tag));
    // For ExclusiveInt16 this is 100 × 128 × 4 = 51200 bytes.
    const size_t bytes = frames * format.bytesPerFrame();
    ASSERT_GE(input.size(), bytes);
    // The output holds exactly the written frames, and it must match the start of the input byte
    // for byte.
    ASSERT_EQ(output.size(), bytes);
    EXPECT_TRUE(std::equal(output.begin(), output.end(), input.begin()));
}

INSTANTIATE_TEST_SUITE_P(Formats, AlsaHostCycle, ::testing::Values(
    CycleCase{"SharedFloat", "float", ShareMode::Shared, SampleFormat::Float32, 100000},
    CycleCase{"ExclusiveInt16", "s16", ShareMode::Exclusive, SampleFormat::Int16, 26667}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlsaHostStream, RefusesCallsOutOfOrder)
{
    AlsaAudioHost host(testPcms("float"));
    std::unique_ptr<IStream> capture, render;
    ASSERT_EQ(host.activate(Direction::Capture, "test_in", capture), Status::Ok);
    ASSERT_EQ(host.activate(Direction::Render, "test_out", render), Status::Ok);
    const StreamFormat f{kRate, kChannels, SampleFormat::Float32};

    uint32_t frames = 0;
    EXPECT_EQ(render->bufferFrames(frames), Status::NotInitialized);
    EXPECT_EQ(render->start(), Status::NotInitialized);
    EXPECT_EQ(render->initialize(ShareMode::Shared, {kRate, kChannels, SampleFormat::Int16}, 100000, 0),
              Status::UnsupportedFormat);  // shared takes only the mix format
    // Shared mode refuses a nonzero periodicity.
    EXPECT_EQ(render->initialize(ShareMode::Shared, f, 100000, 50000), Status::Fail);
    // Exclusive mode refuses a periodicity different from the duration.
    EXPECT_EQ(render->initialize(ShareMode::Exclusive, f, 100000, 50000), Status::Fail);
    // The null device reports 32 significant bits in S32: it is not a 24-in-32 device.
    EXPECT_EQ(render->isFormatSupported(ShareMode::Exclusive, {kRate, kChannels, SampleFormat::Int24In32}),
              Status::UnsupportedFormat);
    EXPECT_EQ(render->isFormatSupported(ShareMode::Exclusive, {kRate, kChannels, SampleFormat::Int32}), Status::Ok);
    EXPECT_EQ(render->attachEvent(), Status::NotInitialized);

    ASSERT_EQ(render->initialize(ShareMode::Shared, f, 100000, 0), Status::Ok);
    EXPECT_EQ(render->initialize(ShareMode::Shared, f, 100000, 0), Status::AlreadyInitialized);
    EXPECT_EQ(render->attachEvent(), Status::Fail);  // shared streams are polled, not woken
    ASSERT_EQ(render->bufferFrames(frames), Status::Ok);
    std::byte* data = nullptr;
    // Releasing before any get is out of order.
    EXPECT_EQ(render->releaseRenderBuffer(1, false), Status::OutOfOrder);
    // A refused request leaves data null.
    EXPECT_EQ(render->getRenderBuffer(frames + 1, data), Status::BufferTooLarge);
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(render->getRenderBuffer(frames, data), Status::Ok);
    // A second get while a buffer is still held is out of order.
    EXPECT_EQ(render->getRenderBuffer(1, data), Status::OutOfOrder);
    // Releasing more frames than were obtained fails.
    EXPECT_EQ(render->releaseRenderBuffer(frames + 1, false), Status::Fail);
    ASSERT_EQ(render->start(), Status::Ok);
    EXPECT_EQ(render->start(), Status::NotStopped);
    EXPECT_EQ(render->reset(), Status::NotStopped);
    // Render streams have no packets to report.
    EXPECT_EQ(render->nextPacketSize(frames), Status::Fail);

    // A capture packet released with 0 frames stays for the next call, unchanged.
    ASSERT_EQ(capture->initialize(ShareMode::Shared, f, 100000, 0), Status::Ok);
    ASSERT_EQ(capture->start(), Status::Ok);
    CapturePacket first, again, next;
    ASSERT_EQ(capture->getCaptureBuffer(first), Status::Ok);
    ASSERT_GT(first.frames, 0u);
    EXPECT_EQ(capture->getCaptureBuffer(again), Status::OutOfOrder);
    // The bytes are copied out so they can be compared after the packet is released.
    const std::vector<std::byte> kept(first.data, first.data + first.frames * f.bytesPerFrame());
    ASSERT_EQ(capture->releaseCaptureBuffer(0), Status::Ok);
    ASSERT_EQ(capture->getCaptureBuffer(again), Status::Ok);
    ASSERT_EQ(again.frames, first.frames);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), again.data));
    // An over-long release fails and keeps the packet held, so the exact release below still
    // succeeds.
    EXPECT_EQ(capture->releaseCaptureBuffer(again.frames + 1), Status::Fail);
    ASSERT_EQ(capture->releaseCaptureBuffer(again.frames), Status::Ok);
    // A second release with no packet held is out of order.
    EXPECT_EQ(capture->releaseCaptureBuffer(again.frames), Status::OutOfOrder);
    ASSERT_EQ(capture->getCaptureBuffer(next), Status::Ok);
    EXPECT_FALSE(std::equal(kept.begin(), kept.end(), next.data));  // the stream moved on
}

TEST(AlsaHostStream, ReportsAPcmMissingFromTheConfigurationAsNotFound)
{
    // activate accepts an unknown PCM name. The miss shows up as NotFound from the first calls
    // that need the PCM.
    AlsaAudioHost host({{{"ghost", "Ghost", Direction::Render, "quillo_no_such_pcm"}}});
    std::unique_ptr<IStream> render;
    ASSERT_EQ(host.activate(Direction::Render, "ghost", render), Status::Ok);
    StreamFormat mix;
    EXPECT_EQ(render->mixFormat(mix), Status::NotFound);
    EXPECT_EQ(render->initialize(ShareMode::Exclusive, {kRate, kChannels, SampleFormat::Int16}, 100000, 100000),
              Status::NotFound);
}

TEST(AlsaHostWait, RefusesStreamsWithoutAnAttachedEvent)
{
    AlsaAudioHost host(testPcms("float"));
    std::unique_ptr<IStream> render;
    ASSERT_EQ(host.activate(Direction::Render, "test_out", render), Status::Ok);
    IStream* const streams[] = {render.get()};
    const WaitResult r = host.waitForEvents(streams, 1);
    EXPECT_EQ(r.kind, WaitResult::Kind::Failed);
    // The failure carries the errno value EINVAL in error.
    EXPECT_EQ(r.error, static_cast<uint32_t>(EINVAL));
}

}  // namespace
}  // namespace quillo::test

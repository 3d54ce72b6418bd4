/*
 * Builds WAV files byte by byte with the support helpers and checks what loadImpulseResponseWav
 * makes of them. Each parameter case writes its bytes, or nothing, into a fresh temporary folder,
 * loads the file for a 48000 Hz engine, and compares the one line printed to stderr and the
 * returned mono samples. Accepted cases expect the engine rate and every sample; refused cases
 * expect null and the bypass line. A second test uses headers that declare gigabytes but hold 100
 * bytes, then reloads them in a forked child with a capped address space.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "impulse_response.h"
#include "ir_test_support.h"

using quillo::dsp::nodes::loadImpulseResponseWav;
using namespace quillo::test::ir;

namespace {

// Every refusal line starts with this prefix; each case appends its reason, the closing
// parenthesis and the newline.
const std::string kRefused = "QUILLO CAB: no IR loaded - BYPASS (";

// `bytes` is a function, so each case builds its file only when its test runs, and the
// missing-file case can return nullopt.
struct LoaderCase {
    const char* name;
    std::function<std::optional<std::string>()> bytes;  // nullopt: no file at all
    std::vector<float> expected;                       // empty: refused
    std::string message;                               // the one stderr line, as the loader prints it
};

// Values repeat every 200 samples, from -0.25 at i=0 to 0.2475 at i=199, so the peak stays below
// one and the loader keeps them as they are.
std::vector<float> ramp(size_t count)
{
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(i % 200) / 400.0f - 0.25f;
    return out;
}

// The path shown is the display name passed as the loader's second argument, not the real path in
// the temporary folder.
std::string loaded(int channels, size_t samples)
{
    return "QUILLO CAB: IR loaded (path=case.wav sampleRate=48000 channels=" + std::to_string(channels) +
           " samples=" + std::to_string(samples) + ")\n";
}

class WavLoader : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(WavLoader, AcceptsWhatTheEngineCanUseAndRefusesTheRestWithItsMessage)
{
    const LoaderCase& c = GetParam();
    TemporaryFolder folder;
    const auto bytes = c.bytes();
    // With no bytes, nothing is written, so the path names a file that does not exist.
    const auto file = bytes ? folder.write("case.wav", *bytes) : folder.path() / "case.wav";

    ::testing::internal::CaptureStderr();
    // 48000 is the engine rate; the loader refuses any WAV whose own rate differs, as in
    // AnotherSampleRate.
    const auto response = loadImpulseResponseWav(file, "case.wav", 48000.0);
    const std::string printed = ::testing::internal::GetCapturedStderr();

    // An exact match, newline included, so a second or changed line fails the case.
    EXPECT_EQ(printed, c.message);
    if (c.expected.empty()) {
        EXPECT_EQ(response, nullptr);
        return;
    }
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->sampleRate, 48000.0f);
    ASSERT_EQ(response->samples.size(), c.expected.size());
    // The index is streamed so a mismatch reports which sample differs.
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(response->samples[i], c.expected[i]) << i;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Worked values. In the stereo PCM16 case the frames are (16384, -16384), (16384, 16384) and
// (-32768, -32768); averaging each frame and dividing by 32768 gives 0, 0.5 and -1. A float peak
// of 2 divides every sample by 2. A data header declaring 16 bytes over 8 present gives 4 floats,
// the last two silent. Three int16 values in stereo form one frame, (8192+8192)/2/32768 = 0.25,
// and the 100 is dropped. Each test is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Files, WavLoader,
    ::testing::Values(
        LoaderCase{"StereoPcm16MixedToMono",
                   [] { return riff(fmtChunk(1, 2, 48000, 16) +
                                    chunk("data", pcm16Bytes({16384, -16384, 16384, 16384, -32768, -32768}))); },
                   {0.0f, 0.5f, -1.0f}, loaded(2, 3)},
        LoaderCase{"FloatPeakAboveOneScaledToOne",
                   [] { return floatWav({2.0f, -1.0f, 0.5f}); }, {1.0f, -0.5f, 0.25f}, loaded(1, 3)},
        LoaderCase{"FloatPeakBelowOneKeepsItsLevel",
                   [] { return floatWav({0.9f, -0.3f}); }, {0.9f, -0.3f}, loaded(1, 2)},
        LoaderCase{"FmtChunkWithExtensionBytes",
                   [] { return riff(fmtChunk(3, 1, 48000, 32, 2) + chunk("data", floatBytes({0.25f, 0.5f}))); },
                   {0.25f, 0.5f}, loaded(1, 2)},
        LoaderCase{"OddChunkAndItsPadByteBeforeData",
                   [] { return riff(fmtChunk(3, 1, 48000, 32) + chunk("junk", "abc") +
                                    chunk("data", floatBytes({0.125f}))); },
                   {0.125f}, loaded(1, 1)},
        LoaderCase{"ListAndKeepLevelChunksSkipped",
                   [] { return riff(fmtChunk(3, 1, 48000, 32) + chunk("LIST", std::string(26, 'x')) +
                                    chunk("data", floatBytes({0.5f, -0.5f})) + chunk("qltm", "KEEPLVL1")); },
                   {0.5f, -0.5f}, loaded(1, 2)},
        LoaderCase{"LaterDataChunkReplacesEarlier",
                   [] { return riff(fmtChunk(3, 1, 48000, 32) + chunk("data", floatBytes({0.1f})) +
                                    chunk("data", floatBytes({0.2f, 0.3f}))); },
                   {0.2f, 0.3f}, loaded(1, 2)},
        LoaderCase{"MissingDataBytesReadAsZero",
                   [] { return riff(fmtChunk(3, 1, 48000, 32) + chunk("data", floatBytes({0.5f, 0.25f}), 16)); },
                   {0.5f, 0.25f, 0.0f, 0.0f}, loaded(1, 4)},
        LoaderCase{"TrailingPartialFrameIgnored",
                   [] { return riff(fmtChunk(1, 2, 48000, 16) + chunk("data", pcm16Bytes({8192, 8192, 100}))); },
                   {0.25f}, loaded(2, 1)},
        LoaderCase{"NonFiniteSamplesBecomeSilence",
                   [] { return floatWav({kNaN, 0.5f, kInf, -kInf}); }, {0.0f, 0.5f, 0.0f, 0.0f}, loaded(1, 4)},
        LoaderCase{"ExactlyTheLongestResponse",
                   [] { return floatWav(ramp(8192)); }, ramp(8192), loaded(1, 8192)},
        LoaderCase{"OneFrameTooLong", [] { return floatWav(ramp(8193)); }, {},
                   kRefused + "IR longa demais: 8193 amostras, maximo suportado 8192)\n"},
        LoaderCase{"AnotherSampleRate", [] { return floatWav({0.5f}, 44100); }, {},
                   kRefused + "sample rate do WAV=44100 nao bate com o engine=48000; sem resample)\n"},
        LoaderCase{"Pcm24", [] { return riff(fmtChunk(1, 1, 48000, 24) + chunk("data", std::string(6, '\0'))); },
                   {},
                   kRefused + "formato nao suportado: audioFormat=1 bits=24 channels=1; use PCM 16-bit ou float "
                              "32-bit)\n"},
        LoaderCase{"Extensible",
                   [] { return riff(fmtChunk(0xFFFE, 1, 48000, 32, 24) + chunk("data", floatBytes({0.5f}))); }, {},
                   kRefused + "formato nao suportado: audioFormat=65534 bits=32 channels=1; use PCM 16-bit ou "
                              "float 32-bit)\n"},
        LoaderCase{"NoChannels", [] { return riff(fmtChunk(3, 0, 48000, 32) + chunk("data", floatBytes({0.5f}))); },
                   {},
                   kRefused + "formato nao suportado: audioFormat=3 bits=32 channels=0; use PCM 16-bit ou float "
                              "32-bit)\n"},
        LoaderCase{"DataShorterThanOneFrame",
                   [] { return riff(fmtChunk(1, 2, 48000, 16) + chunk("data", "abc")); }, {},
                   kRefused + "WAV sem amostras validas: case.wav)\n"},
        LoaderCase{"FmtShorterThanSixteenBytes",
                   [] { return riff(chunk("fmt ", std::string(14, '\1')) + chunk("data", floatBytes({0.5f}))); }, {},
                   kRefused + "WAV sem chunk fmt/data: case.wav)\n"},
        LoaderCase{"NoDataChunk", [] { return riff(fmtChunk(3, 1, 48000, 32)); }, {},
                   kRefused + "WAV sem chunk fmt/data: case.wav)\n"},
        LoaderCase{"NotRiff", [] { return "RIFX" + riff(fmtChunk(3, 1, 48000, 32)).substr(4); }, {},
                   kRefused + "arquivo nao e WAV valido: case.wav)\n"},
        LoaderCase{"ShorterThanTheHeader", [] { return std::string("RIFF\4\0\0\0WA", 10); }, {},
                   kRefused + "arquivo nao e WAV valido: case.wav)\n"},
        LoaderCase{"MissingFile", [] { return std::optional<std::string>{}; }, {},
                   kRefused + "arquivo nao encontrado: case.wav)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs in the child: caps the address space 256 MiB above what the process uses
// now, then loads both files. True when each came out as it should.
bool loadsBothWithinACappedAddressSpace(const std::filesystem::path& huge, const std::filesystem::path& wide)
{
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    // The first field of /proc/self/statm is the program size in pages. At 4096 bytes a page, plus
    // 256 << 20 bytes, it gives the cap.
    const rlim_t cap = static_cast<rlim_t>(pages) * 4096u + (256u << 20);
    const rlimit limit{cap, cap};
    // If the limit cannot be set, the child reports failure rather than run uncapped.
    if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
    const bool hugeRefused = loadImpulseResponseWav(huge, "huge.wav", 48000.0) == nullptr;
    const auto wideLoaded = loadImpulseResponseWav(wide, "wide.wav", 48000.0);
    // In wide.wav, the 25 present floats of 1.0 fall in frame 0's 65535 channels, and the rest of
    // that frame reads as zero. The mono mix is therefore 25/65535. Frames 1 and 8191 lie wholly
    // past the file's end, so they are 0.
    return hugeRefused && wideLoaded && wideLoaded->samples.size() == 8192 &&
           std::fabs(wideLoaded->samples[0] - 25.0f / 65535.0f) < 1e-9f && wideLoaded->samples[1] == 0.0f &&
           wideLoaded->samples[8191] == 0.0f;
}
#endif

// A header may declare far more data than the file holds (a file from someone
// else's tone pack). Both files below hold 100 bytes of data: one declares 4 GiB
// and is refused as too long, the other declares 2 GiB spread over 65535
// channels, which is 8192 frames and so accepted, with the missing bytes silent.
// The loader then runs in a child with a capped address space: a loader that
// allocated what the header says would fail there.
TEST(WavLoader, HeaderDeclaringGigabytesAllocatesNoMoreThanTheFileHolds)
{
    TemporaryFolder folder;
    // 25 floats of 1.0, exactly 100 bytes of data.
    const std::string present = floatBytes(std::vector<float>(25, 1.0f));
    // 0xFFFFFFF0 declared bytes over 4-byte stereo PCM16 frames is 1073741820 frames, the count
    // the refusal line prints.
    const auto refused = folder.write(
        "huge.wav", riff(fmtChunk(1, 2, 48000, 16) + chunk("data", present, 0xFFFFFFF0)));
    // 8192 × 65535 × 4 declared bytes is exactly 8192 frames of 65535 float channels, which is the
    // longest response allowed. A declared size also means chunk adds no pad byte.
    const auto accepted = folder.write(
        "wide.wav", riff(fmtChunk(3, 65535, 48000, 32) + chunk("data", present, 8192ll * 65535 * 4)));

    ::testing::internal::CaptureStderr();
    // This first load runs in the parent, with no cap, only to check the refusal message.
    EXPECT_EQ(loadImpulseResponseWav(refused, "huge.wav", 48000.0), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              kRefused + "IR longa demais: 1073741820 amostras, maximo suportado 8192)\n");

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
#else
    // std::_Exit ends the child without unwinding, so the child never runs TemporaryFolder's
    // destructor. The function's result becomes exit code 0 or 1.
    EXPECT_EXIT(std::_Exit(loadsBothWithinACappedAddressSpace(refused, accepted) ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace

/*
 * Checks DryWetCapture, which records the dry and wet sides of the audio for a set length. prepare
 * fixes the length as trunc(rate × seconds) frames and records at most two channels. captureDry
 * and captureWet are called per block, each with the same block, from a simulated audio thread
 * that must not allocate. Recording stops exactly at the last frame, even mid-block.
 * writeCaptureWav writes one side as a 32-bit float WAV with a 44-byte header, zero-filling
 * unrecorded frames and returning false when the file can't be written whole.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "allocation_guard.h"
#include "audio_buffer_view.h"
#include "dry_wet_capture.h"

using quillo::dsp::AudioBufferView;
using quillo::dsp::CaptureSide;
using quillo::dsp::DryWetCapture;

namespace {

namespace fs = std::filesystem;

// A folder of its own under the system temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    // The path joins the process id and a per-process counter, so parallel test processes and
    // several folders in one test don't collide.
    TemporaryFolder()
        : m_path(fs::temp_directory_path() /
                 ("quillo_capture_" + std::to_string(::getpid()) + "_" + std::to_string(s_next++)))
    {
        fs::create_directories(m_path);
    }
    ~TemporaryFolder()
    {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    static inline int s_next = 0;
    fs::path m_path;
};

// Distinct values per frame, channel and side, so a sample out of place shows.
float dryValue(int64_t frame, int32_t channel) { return static_cast<float>(frame % 100003) * 1e-5f + channel; }
// Dry values stay at or above 0 (frame mod 100003 times 1e-5 is below 1.01, plus the channel
// number), while wet values are at most -0.5, so no wet sample ever equals a dry one.
float wetValue(int64_t frame, int32_t channel) { return -dryValue(frame, channel) - 0.5f; }

// Stands in for the engine block: the dry signal is captured, the "chain"
// replaces it with the wet signal, which is captured in turn.
class BlockRunner {
public:
    // Each channel holds 8192 frames and at most 16 channel pointers exist, so blocks must stay
    // within 8192 frames and channels within 16.
    BlockRunner(DryWetCapture& capture, int32_t channels) : m_capture(capture), m_channels(channels)
    {
        m_storage.assign(static_cast<size_t>(channels), std::vector<float>(8192));
        for (int32_t ch = 0; ch < channels; ++ch) m_pointers[ch] = m_storage[static_cast<size_t>(ch)].data();
    }

    // Runs `frames` frames through the capture in blocks of `block`; `frame` counts the input frames.
    void run(int64_t frames, int32_t block)
    {
        // The scope counts allocations and frees on this thread. Both must stay zero across the
        // capture calls, as on a real audio thread.
        quillo::test::AudioThreadScope scope;
        // Matches the capture's own limit of two recorded channels. Extra channels are in the
        // block but not copied.
        const int32_t recorded = std::min(m_channels, 2);
        for (int64_t done = 0; done < frames; done += block) {
            // The last block is shortened to the frames left. For example, run(1000, 128) gives
            // seven blocks of 128 and one of 104.
            AudioBufferView view{m_pointers, m_channels, static_cast<int32_t>(std::min<int64_t>(block, frames - done))};
            for (int32_t ch = 0; ch < m_channels; ++ch)
                for (int32_t i = 0; i < view.numFrames; ++i) view.channels[ch][i] = dryValue(m_frame + i, ch);
            // The same buffers carry the dry signal first and are then overwritten with the wet
            // one, as a chain processing in place would do.
            m_capture.captureDry(view, recorded);
            for (int32_t ch = 0; ch < m_channels; ++ch)
                for (int32_t i = 0; i < view.numFrames; ++i) view.channels[ch][i] = wetValue(m_frame + i, ch);
            m_capture.captureWet(view, recorded);
            // m_frame carries over between run calls, so values keep counting until restartCount.
            m_frame += view.numFrames;
        }
        EXPECT_EQ(scope.allocations(), 0);
        EXPECT_EQ(scope.frees(), 0);
    }

    void restartCount() { m_frame = 0; }

private:
    DryWetCapture& m_capture;
    int32_t m_channels;
    int64_t m_frame = 0;
    std::vector<std::vector<float>> m_storage;
    float* m_pointers[16] = {};
};

// Every recorded frame holds the input frame of the same index, dry and wet
// alike; every frame after `recordedFrames` is still zero.
void expectRecorded(const DryWetCapture& capture, int32_t recordedFrames)
{
    // Reports at most three mismatching frames per channel, then the total count, so a shifted
    // buffer doesn't flood the output.
    for (int32_t ch = 0; ch < capture.channels(); ++ch) {
        const auto dry = capture.samples(CaptureSide::kDry, ch);
        const auto wet = capture.samples(CaptureSide::kWet, ch);
        ASSERT_EQ(dry.size(), static_cast<size_t>(capture.totalFrames()));
        ASSERT_EQ(wet.size(), dry.size());
        int32_t wrong = 0;
        for (int32_t i = 0; i < capture.totalFrames(); ++i) {
            const bool recorded = i < recordedFrames;
            const float expectDry = recorded ? dryValue(i, ch) : 0.0f;
            const float expectWet = recorded ? wetValue(i, ch) : 0.0f;
            if (dry[static_cast<size_t>(i)] != expectDry || wet[static_cast<size_t>(i)] != expectWet) {
                if (++wrong < 4) ADD_FAILURE() << "channel " << ch << " frame " << i;
            }
        }
        EXPECT_EQ(wrong, 0) << "channel " << ch;
    }
}

// expectedFrames must not be a multiple of block, so the end falls inside a block.
struct CompletionCase {
    const char* name;
    double sampleRate;
    int32_t channels;       // of the blocks; at most 2 are recorded
    int32_t block;
    int32_t expectedFrames; // trunc(rate × 90)
};

class CaptureCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(CaptureCompletion, EndsExactlyAtNinetySecondsInTheMiddleOfABlock)
{
    const CompletionCase& c = GetParam();
    DryWetCapture capture;
    capture.prepare(c.sampleRate, c.channels, 90.0);
    ASSERT_EQ(capture.totalFrames(), c.expectedFrames);
    ASSERT_EQ(capture.channels(), std::min(c.channels, 2));
    ASSERT_NE(c.expectedFrames % c.block, 0) << "the case must cross the end inside a block";

    BlockRunner runner(capture, c.channels);
    // Stereo8k: 720000 / 256 = 2812 whole blocks, or 719872 frames, leaving 128 frames to record
    // inside the next block of 256.
    const int64_t beforeCrossing = static_cast<int64_t>(c.expectedFrames / c.block) * c.block;
    runner.run(beforeCrossing, c.block);
    EXPECT_FALSE(capture.complete());
    EXPECT_EQ(capture.position(), beforeCrossing);

    // Only the first part of this block fits: 128 of 256 frames in the stereo case.
    runner.run(c.block, c.block);  // crosses the end
    EXPECT_TRUE(capture.complete());
    EXPECT_EQ(capture.position(), c.expectedFrames);

    // After completion, further blocks leave both the position and the recorded samples untouched.
    runner.run(5 * c.block, c.block);  // nothing more is recorded
    EXPECT_EQ(capture.position(), c.expectedFrames);
    expectRecorded(capture, c.expectedFrames);
}

// Mono8k ends 54 frames into a block of 333. Four channels at 11025 Hz give 992250 frames, of
// which two channels are recorded.
INSTANTIATE_TEST_SUITE_P(Formats, CaptureCompletion,
                         ::testing::Values(CompletionCase{"Stereo8k", 8000.0, 2, 256, 720000},
                                           CompletionCase{"Mono8k", 8000.0, 1, 333, 720000},
                                           CompletionCase{"FourChannels11k025", 11025.0, 4, 128, 992250}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no prepare there is nothing to record into, so the position stays 0 and the capture never
// reports complete.
TEST(DryWetCapture, NeverCompletesBeforeItsFirstPrepare)
{
    DryWetCapture capture;
    BlockRunner runner(capture, 2);
    runner.run(4096, 256);
    EXPECT_FALSE(capture.complete());
    EXPECT_EQ(capture.position(), 0);
}

TEST(DryWetCapture, ASecondPrepareRestartsAtFrameZeroWithClearedBuffers)
{
    DryWetCapture capture;
    // 8000 × 0.5 = 4000 frames.
    capture.prepare(8000.0, 2, 0.5);  // 4000 frames
    BlockRunner runner(capture, 2);
    runner.run(3000, 256);
    ASSERT_FALSE(capture.complete());

    // A second prepare resets the position and zeroes both sides. expectRecorded with 0 checks
    // that every sample is zero.
    capture.prepare(8000.0, 2, 0.5);
    EXPECT_EQ(capture.position(), 0);
    expectRecorded(capture, 0);

    // Restarting the count makes frame 0 of the new recording carry dryValue(0) again.
    runner.restartCount();
    runner.run(4000, 256);
    EXPECT_TRUE(capture.complete());
    expectRecorded(capture, 4000);
}

TEST(DryWetCapture, AnEmptyBlockAfterAFullOneRecordsNothing)
{
    // Blocks of 300 up to frame 900 of 1000, then a block of 0 frames: a count
    // left over from the previous block would copy 300 frames that do not
    // exist and run past the end of the buffers.
    DryWetCapture capture;
    // 1000 frames. Three blocks of 300 reach 900.
    capture.prepare(1000.0, 2, 1.0);
    BlockRunner runner(capture, 2);
    runner.run(900, 300);

    // Null channel pointers with zero frames: the capture must not touch them.
    float* none[2] = {nullptr, nullptr};
    const AudioBufferView empty{none, 2, 0};
    capture.captureDry(empty, 2);
    capture.captureWet(empty, 2);
    EXPECT_EQ(capture.position(), 900);
    EXPECT_FALSE(capture.complete());

    // Only 100 of these 300 frames fit, which completes the capture at 1000.
    runner.run(300, 300);
    EXPECT_TRUE(capture.complete());
    expectRecorded(capture, 1000);
}

// The 44-byte header as the WAV format defines it, built by hand.
std::vector<uint8_t> expectedHeader(uint32_t channels, uint32_t rate, uint32_t frames)
{
    // All fields are little-endian. Format code 3 is IEEE float, the byte rate is rate × channels
    // × 4, the block align is channels × 4, and samples are 32 bits. RIFF size is 36 plus the data
    // size. For 2 channels, 8000 Hz and 720000 frames, the data is 5760000 bytes and the byte rate
    // is 64000.
    std::vector<uint8_t> h;
    auto tag = [&](const char* t) { for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(t[i])); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { h.push_back(static_cast<uint8_t>(v)); h.push_back(static_cast<uint8_t>(v >> 8)); };
    // Four bytes per float sample per channel.
    const uint32_t dataSize = channels * 4 * frames;
    tag("RIFF"); u32(36 + dataSize); tag("WAVE");
    tag("fmt "); u32(16); u16(3); u16(static_cast<uint16_t>(channels)); u32(rate); u32(rate * channels * 4);
    u16(static_cast<uint16_t>(channels * 4)); u16(32);
    tag("data"); u32(dataSize);
    return h;
}

std::vector<uint8_t> fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a WAV with libsndfile and checks it is 32-bit float with the given
// format; returns the interleaved samples.
std::vector<float> readWithSndfile(const fs::path& path, int channels, int rate, sf_count_t frames)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "libsndfile can't open " << path << ": " << sf_strerror(nullptr);
        return {};
    }
    // Both the container and the sample encoding must match exactly: WAV holding 32-bit float.
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.channels, channels);
    EXPECT_EQ(info.samplerate, rate);
    EXPECT_EQ(info.frames, frames);
    // Interleaved, so the sample for frame i and channel ch sits at i × channels + ch.
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}

void expectInterleaved(const std::vector<float>& interleaved, const DryWetCapture& capture, CaptureSide side)
{
    const int32_t channels = capture.channels();
    ASSERT_EQ(interleaved.size(), static_cast<size_t>(capture.totalFrames()) * channels);
    int32_t wrong = 0;
    for (int32_t ch = 0; ch < channels; ++ch) {
        const auto expected = capture.samples(side, ch);
        for (size_t i = 0; i < expected.size(); ++i)
            if (interleaved[i * channels + ch] != expected[i]) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(DryWetCaptureFile, FullCaptureReadsBackAsFloatWavOfTheRightRateAndLength)
{
    TemporaryFolder folder;
    DryWetCapture capture;
    capture.prepare(8000.0, 2, 90.0);
    BlockRunner runner(capture, 2);
    // 256 frames past the end, so the capture is surely complete.
    runner.run(720000 + 256, 256);
    ASSERT_TRUE(capture.complete());

    const fs::path dryPath = folder.path() / "quillo_dry.wav";
    const fs::path wetPath = folder.path() / "quillo_wet.wav";
    ASSERT_TRUE(capture.writeCaptureWav(dryPath.c_str(), CaptureSide::kDry));
    ASSERT_TRUE(capture.writeCaptureWav(wetPath.c_str(), CaptureSide::kWet));

    // 44 + 720000 frames × 2 channels × 4 bytes = 5760044 bytes.
    EXPECT_EQ(fs::file_size(dryPath), 44u + 720000u * 8u);
    const auto bytes = fileBytes(dryPath);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 44), expectedHeader(2, 8000, 720000));

    expectInterleaved(readWithSndfile(dryPath, 2, 8000, 720000), capture, CaptureSide::kDry);
    expectInterleaved(readWithSndfile(wetPath, 2, 8000, 720000), capture, CaptureSide::kWet);
}

TEST(DryWetCaptureFile, UnfinishedMonoCaptureWritesTheFullLengthWithAZeroTail)
{
    TemporaryFolder folder;
    DryWetCapture capture;
    // 22050.5 × 0.1 = 2205.05, truncated to 2205 frames. The header stores the rate as the integer
    // 22050.
    capture.prepare(22050.5, 1, 0.1);  // rate truncated in the header, 2205 frames
    ASSERT_EQ(capture.totalFrames(), 2205);
    BlockRunner runner(capture, 1);
    // 1000 frames in blocks of 128 (seven of 128 and one of 104) leave 1205 frames unrecorded.
    runner.run(1000, 128);
    ASSERT_FALSE(capture.complete());

    const fs::path path = folder.path() / "partial.wav";
    ASSERT_TRUE(capture.writeCaptureWav(path.c_str(), CaptureSide::kWet));
    const auto bytes = fileBytes(path);
    // The file has the full 2205 frames even though only 1000 were recorded: 44 + 2205 × 4 = 8864
    // bytes.
    ASSERT_EQ(bytes.size(), 44u + 2205u * 4u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 44), expectedHeader(1, 22050, 2205));

    const auto samples = readWithSndfile(path, 1, 22050, 2205);
    ASSERT_EQ(samples.size(), 2205u);
    for (size_t i = 0; i < samples.size(); ++i) {
        const float expected = i < 1000 ? wetValue(static_cast<int64_t>(i), 0) : 0.0f;
        if (samples[i] != expected) {
            ADD_FAILURE() << "frame " << i;
            break;
        }
    }
}

TEST(DryWetCaptureFile, ReportsAFileThatCantBeWrittenWhole)
{
    TemporaryFolder folder;
    DryWetCapture capture;
    capture.prepare(8000.0, 2, 2.0);
    BlockRunner runner(capture, 2);
    runner.run(16000, 256);
    ASSERT_TRUE(capture.complete());

    // The parent folder doesn't exist. The write must fail and leave no file behind.
    const fs::path missing = folder.path() / "no such folder" / "dry.wav";
    EXPECT_FALSE(capture.writeCaptureWav(missing.c_str(), CaptureSide::kDry));
    EXPECT_FALSE(fs::exists(missing));
    // A null path is refused as well.
    EXPECT_FALSE(capture.writeCaptureWav(nullptr, CaptureSide::kDry));

    // A full disk: every write is accepted into the buffer and fails at the flush.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full not available";
    // Writing to /dev/full fails, so both sides must report failure.
    EXPECT_FALSE(capture.writeCaptureWav("/dev/full", CaptureSide::kDry));
    EXPECT_FALSE(capture.writeCaptureWav("/dev/full", CaptureSide::kWet));
}

}  // namespace

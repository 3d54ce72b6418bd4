// The backing tracks through the program's real sound output (Qt Multimedia
// on a PulseAudio server of the test's own, a null sink as the default device),
// heard by recording the sink's monitor with parec: the preview player, and
// two stems with the guitar reduced. QUILLO_TEST_SOUND_SERVER picks the server; one
// the machine does not have skips the program, and is a failure under CI.
#include "features/song_audio/library_track_player.h"
#include "features/song_audio/qt_audio_output.h"
#include "features/song_audio/voice_mixer.h"
#include "features/song_playback/song_playback_mixer.h"

#include "../song_audio_fixtures.h"
#include "skip_program.h"
#include "sound_server/private_sound_server.h"

#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace quillo::app {
namespace {

test::PrivateSoundServer* server = nullptr;

// A server this machine does not have skips the whole program (a failure under
// CI); one it has that does not start fails it.
class PulseEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        server = new test::PrivateSoundServer;
        if (const QString absent = server->unavailable(false); !absent.isEmpty()) {
            if (test::missingServerFails()) FAIL() << absent.toStdString();
            QUILLO_SKIP_PROGRAM(absent.toStdString());
        }
        const QString problem = server->start();
        ASSERT_TRUE(problem.isEmpty()) << server->name().toStdString() << ": " << problem.toStdString();
    }
    void TearDown() override
    {
        delete server;
        server = nullptr;
    }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new PulseEnvironment);

constexpr int kRate = test::PrivateSoundServer::kRate;

// A stereo WAV holding a sine of `amplitude` at `frequency` in both channels.
void writeTone(const QString& path, double frequency, double amplitude, double seconds)
{
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] =
            float(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / kRate));
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, samples);
}

// The amplitude of `frequency` in one window (a whole number of its periods).
double amplitudeAt(const float* x, int n, double frequency)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * i / kRate;
        re += x[i] * std::cos(phase);
        im -= x[i] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / n;
}

// The level of `frequency` over the steady part of what was heard: the median
// of 50 ms windows, so that a late block on a busy machine does not move it.
double heardLevel(const std::vector<float>& left, double frequency)
{
    const auto start = std::find_if(left.begin(), left.end(), [](float s) { return std::fabs(s) > 0.02f; });
    if (start == left.end()) return 0.0;
    const std::size_t from = std::size_t(start - left.begin()) + kRate / 5;  // past the onset
    const int window = kRate / 20;                                           // 22 periods of 440 Hz, 33 of 660 Hz
    std::vector<double> levels;
    for (std::size_t at = from; at + window <= left.size() && levels.size() < 20; at += window)
        levels.push_back(amplitudeAt(left.data() + at, window, frequency));
    if (levels.size() < 10) return 0.0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

// The level heard against the level expected, in dB (printed for the record).
double db(double heard, double expected, const char* what)
{
    const double ratio = 20.0 * std::log10(std::max(heard / expected, 1e-9));
    std::printf("%s: heard %.4f, expected %.4f (%+.2f dB)\n", what, heard, expected, ratio);
    return ratio;
}

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(recording.start()) << "the sink's monitor cannot be recorded";
    }
    // Runs the event loop until a second and a half of sound has been heard after `from`.
    std::vector<float> hear(std::int64_t from)
    {
        const bool heard = test::waitUntil(
            [&] {
                const auto left = recording.left(from);
                const auto onset = std::find_if(left.begin(), left.end(), [](float s) { return std::fabs(s) > 0.02f; });
                return left.end() - onset > kRate * 3 / 2;
            },
            60000);
        EXPECT_TRUE(heard) << "no sound reached the sink within a minute";
        return recording.left(from);
    }

    QTemporaryDir dir;
    test::MonitorRecording recording;
    AudioPlaybackEngine engine{[] { return std::make_unique<QtAudioOutput>(); }};
};

TEST_F(SoundServerTest, ThePreviewPlayerIsHeardAtTheTracksLevel)
{
    const QString track = dir.filePath("tone.wav");
    writeTone(track, 440.0, 0.5, 4.0);
    LibraryTrackPlayer player(&engine);
    auto loaded = player.load(track);
    ASSERT_TRUE(test::waitFor(loaded));
    ASSERT_NO_THROW(loaded.waitForFinished());
    EXPECT_EQ(engine.outputRate(), kRate);
    const auto from = recording.frames();
    player.play();
    const auto heard = hear(from);
    EXPECT_NEAR(db(heardLevel(heard, 440.0), 0.5, "preview, 440 Hz"), 0.0, 1.0) << "the track plays unchanged";
    player.unload();
}

TEST_F(SoundServerTest, TwoStemsAreHeardAsTheRestPlusTheReducedGuitar)
{
    // Different tones, so that the level of each is exact whatever their offset.
    const QString guitar = dir.filePath("guitar_proxy.wav");
    const QString rest = dir.filePath("rest.wav");
    writeTone(guitar, 440.0, 0.5, 4.0);
    writeTone(rest, 660.0, 0.3, 4.0);
    SongPlaybackMixer mixer(&engine);
    auto loaded = mixer.loadStems(guitar, rest);
    ASSERT_TRUE(test::waitFor(loaded));
    ASSERT_NO_THROW(loaded.waitForFinished());
    mixer.setReductionIntensity(1.0);  // the largest reduction: the guitar at 0.4
    const auto from = recording.frames();
    mixer.play(false);
    const auto heard = hear(from);
    EXPECT_NEAR(db(heardLevel(heard, 440.0), 0.4 * 0.5, "guitar stem, 440 Hz"), 0.0, 1.0) << "the guitar at 0.4";
    EXPECT_NEAR(db(heardLevel(heard, 660.0), 0.3, "rest stem, 660 Hz"), 0.0, 1.0) << "the rest unchanged";
    mixer.dispose();
}

TEST_F(SoundServerTest, ASinkThatStallsAfterItsFirstBlockIsReportedNotSilent)
{
    // 40 ms: the server grants the stream less than one of the sink's periods.
    QtAudioOutput output(40000);
    VoiceMixer mixer;
    try {
        output.start(mixer);
    } catch (const std::runtime_error& e) {
        std::printf("40 ms: stalled after %lld bytes, reported\n", static_cast<long long>(output.bytesPulled()));
        EXPECT_NE(std::string(e.what()).find("A saída de som do sistema parou"), std::string::npos) << e.what();
        EXPECT_LT(output.bytesPulled(), std::int64_t(kRate) * 8 / 5) << "it had stalled: less than 0.2 s was pulled";
        return;
    }
    // PulseAudio 16 stalls here; a server that does serve 40 ms must then really keep pulling.
    EXPECT_NE(qEnvironmentVariable("QUILLO_TEST_SOUND_SERVER"), QStringLiteral("pulseaudio"))
        << "PulseAudio 16 stalls on 40 ms, and the start did not notice";
    const std::int64_t pulled = output.bytesPulled();
    std::printf("40 ms: served, %lld bytes pulled at the start\n", static_cast<long long>(pulled));
    EXPECT_TRUE(test::waitUntil([&] { return output.bytesPulled() > pulled + std::int64_t(kRate) * 8; }))
        << "a second more is pulled";
    output.stop();
}

}  // namespace
}  // namespace quillo::app

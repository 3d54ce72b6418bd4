// The backing-track engine on the null backend with the manual clock: what is
// mixed, sample by sample, for volumes, pause, loop, the end of a sound, a
// restart, rate conversion and files that cannot be decoded.
#include "features/song_audio/qt_audio_output.h"
#include "song_audio_fixtures.h"

#include <gmock/gmock.h>

#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <cmath>
#include <set>

namespace quillo::app {
namespace {

using test::NullEngine;

// Fixture: a started NullEngine plus two 48 kHz mono float files in a temporary folder.
// n.advanceLeft(k) mixes k frames and returns their left channel, one value per frame.
class AudioPlaybackEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Started before any load, because play and load on a stopped engine throw (see the
        // shut-down test).
        n.engine->start();
        rampPath = dir.filePath("ramp.wav");
        // Frame k (counting from 0) holds 0.0005*(k+1), so the values are easy to trace through
        // each advance.
        test::writeFloatWav(rampPath, 48000, test::ramp(1000, 0.0005f));  // 0.0005 … 0.5
        dcPath = dir.filePath("dc.wav");
        // 4800 frames is 100 ms at 48 kHz, longer than the 130 frames the volume test advances.
        test::writeFloatWav(dcPath, 48000, std::vector<float>(4800, 0.75f));
    }
    QString path(const char* name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    NullEngine n;
    QString rampPath, dcPath;
};

TEST_F(AudioPlaybackEngineTest, VolumesAreLinearGainsAndTheSumIsClampedNotWrapped)
{
    const SoundId dc = n.load(dcPath);
    const VoiceHandle a = n.engine->play(dc);
    EXPECT_FLOAT_EQ(n.advanceLeft(10)[9], 0.75f) << "a new voice plays at volume 1";
    n.engine->setVolume(a, 0.5f);
    // A gain of 0.5 applied to 0.75 gives 0.375.
    EXPECT_FLOAT_EQ(n.advanceLeft(10)[0], 0.375f);
    n.engine->setVolume(a, std::nanf(""));
    EXPECT_FLOAT_EQ(n.advanceLeft(10)[0], 0.375f) << "a non-finite gain is ignored";
    n.engine->setVolume(a, 1.0f);
    n.engine->play(dc);
    n.engine->play(dc);
    // Three voices of 0.75 sum to 2.25, which is held at 1.0 instead of wrapping.
    for (float sample : n.advanceLeft(100)) ASSERT_FLOAT_EQ(sample, 1.0f) << "three voices of 0.75 reach full scale";
}

TEST_F(AudioPlaybackEngineTest, PauseHoldsThePlaceAndLoopingStartsOverAtTheEnd)
{
    const SoundId sound = n.load(rampPath);
    const VoiceHandle voice = n.engine->play(sound);
    // Index 99 is the 100th frame: 0.0005*100 = 0.05.
    EXPECT_FLOAT_EQ(n.advanceLeft(100)[99], 0.05f);
    n.engine->setPaused(voice, true);
    // A paused voice adds silence and its position stays put for these 200 frames.
    for (float sample : n.advanceLeft(200)) ASSERT_EQ(sample, 0.0f);
    n.engine->setPaused(voice, false);
    // 101 frames have been played by now.
    EXPECT_FLOAT_EQ(n.advanceLeft(1)[0], 0.0505f) << "un-paused where it stopped";

    n.engine->setLooping(voice, true);
    const auto looped = n.advanceLeft(1500);  // frames 101 … 1000, then 1 … 600 again
    // looped[0] is the 102nd frame, so looped[898] is the 1000th (0.5) and looped[899] wraps to
    // the first.
    EXPECT_FLOAT_EQ(looped[898], 0.5f);
    EXPECT_FLOAT_EQ(looped[899], 0.0005f);
    n.engine->setLooping(voice, false);
    const auto ended = n.advanceLeft(1000);
    // 601 frames of the second pass have played, so ended[398] is frame 1000 and the next frame
    // lies past the end.
    EXPECT_FLOAT_EQ(ended[398], 0.5f);
    EXPECT_EQ(ended[399], 0.0f) << "a voice that is not looping falls silent at its end";
    EXPECT_NO_THROW(n.engine->stop(voice)) << "stopping a finished voice succeeds";
}

TEST_F(AudioPlaybackEngineTest, FinishedVoicesFreeTheirPlaceAndHandlesAreNeverReused)
{
    const SoundId sound = n.load(rampPath);
    std::set<VoiceHandle> handles;
    // Far more plays than the mixer has slots, so each slot is reused several times.
    for (int i = 0; i < 3 * VoiceMixer::kSlots; ++i) {
        handles.insert(n.engine->play(sound));
        // 1000 frames cover the whole ramp, so each voice ends within this advance.
        n.advanceLeft(1000);  // each runs out before the next starts
    }
    // Every handle is distinct even though the slots behind them were reused.
    EXPECT_EQ(handles.size(), 3u * VoiceMixer::kSlots);
    const VoiceHandle old = *handles.begin();
    const VoiceHandle fresh = n.engine->play(sound);
    // The oldest handle's slot now holds fresh, yet the zero volume does not reach it.
    EXPECT_NO_THROW(n.engine->setVolume(old, 0.0f)) << "an old handle is ignored";
    EXPECT_FLOAT_EQ(n.advanceLeft(1)[0], 0.0005f) << "…and does not reach the voice now in its place";
    n.engine->disposeSound(sound);
    EXPECT_EQ(n.advanceLeft(10)[0], 0.0f) << "disposing a sound stops its voices";
    EXPECT_NO_THROW(n.engine->stop(fresh));
}

// A disposed sound's samples go once the mixer has taken its stop, with no
// further call into the engine (nothing else may come: the screen was left).
TEST_F(AudioPlaybackEngineTest, ADisposedSoundIsFreedOnceTheMixerIsPastIt)
{
    const SoundId playing = n.load(rampPath);
    const SoundId idle = n.load(dcPath);
    n.engine->play(playing);
    n.advanceLeft(10);
    n.engine->disposeSound(playing);
    n.engine->disposeSound(idle);
    // heldSounds counts sounds whose samples are still kept; the idle one may go at once, but the
    // playing one waits for the mixer.
    EXPECT_GE(n.engine->heldSounds(), 1u) << "the mixer may still read the playing one";
    n.advanceLeft(1);  // the mixer takes the stops
    // Polled until it reaches zero, with no further engine call to trigger the release.
    EXPECT_TRUE(test::waitUntil([&] { return n.engine->heldSounds() == 0; })) << "freed without another call";
}

TEST_F(AudioPlaybackEngineTest, AfterShutDownEverythingFailsUntilTheNextStart)
{
    const SoundId sound = n.load(rampPath);
    const VoiceHandle voice = n.engine->play(sound);
    // After shutDown, every call that takes a handle throws AudioPlaybackError until the next
    // start.
    n.engine->shutDown();
    EXPECT_FALSE(n.engine->isRunning());
    EXPECT_THROW(n.engine->play(sound), AudioPlaybackError);
    EXPECT_THROW(n.engine->stop(voice), AudioPlaybackError);
    EXPECT_THROW(n.engine->setPaused(voice, true), AudioPlaybackError);
    EXPECT_THROW(n.engine->disposeSound(sound), AudioPlaybackError);
    // loadSound reports the refusal through its future's result instead of throwing at the call.
    auto refused = n.engine->loadSound(rampPath);
    ASSERT_TRUE(test::waitFor(refused));
    EXPECT_THROW(refused.result(), AudioPlaybackError);

    n.engine->start();
    // Sound ids from the earlier run are rejected, while stopping an old voice handle is still
    // allowed.
    EXPECT_THROW(n.engine->play(sound), AudioPlaybackError) << "sounds of the old run are discarded";
    EXPECT_NO_THROW(n.engine->stop(voice));
    const SoundId again = n.load(rampPath);
    // Ids are not reused across runs.
    EXPECT_NE(again, sound);
    n.engine->play(again);
    EXPECT_FLOAT_EQ(n.advanceLeft(1)[0], 0.0005f);

    auto pending = n.engine->loadSound(rampPath);
    // A start while a decode is pending makes that load fail.
    n.engine->start();  // a restart while decoding: the late sound is refused
    ASSERT_TRUE(test::waitFor(pending));
    EXPECT_THROW(pending.result(), AudioPlaybackError);
}

TEST_F(AudioPlaybackEngineTest, AStartThatFindsNoOutputFailsWithItsMessage)
{
    // The engine takes a factory for its output; this output throws from start.
    AudioPlaybackEngine engine([]() -> std::unique_ptr<AudioOutput> {
        struct Dead : AudioOutput {
            int start(VoiceMixer&) override { throw std::runtime_error("Nenhuma saída de som"); }
            void stop() override {}
        };
        return std::make_unique<Dead>();
    });
    try {
        engine.start();
        FAIL() << "started without an output";
    } catch (const AudioPlaybackError& e) {
        // The output's message is passed through unchanged in AudioPlaybackError.
        EXPECT_STREQ(e.what(), "Nenhuma saída de som");
    }
    EXPECT_FALSE(engine.isRunning());
}

// Zero crossings upwards per second over the steady part of the left channel.
double frequencyOf(const std::vector<float>& left, int rate, std::size_t from, std::size_t to)
{
    // first and last are the indices of the first and last upward crossings; count is how many
    // were found.
    int first = -1, last = -1, count = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (left[i - 1] < 0.0f && left[i] >= 0.0f) {
            if (first < 0) first = int(i);
            last = int(i);
            ++count;
        }
    // count-1 whole periods span last-first samples. At 441 Hz and 48 kHz a period is about 108.8
    // samples. Fewer than two crossings give 0.
    return count > 1 ? double(count - 1) * rate / double(last - first) : 0.0;
}

TEST_F(AudioPlaybackEngineTest, A44kFilePlayedAt48kKeepsItsLengthAndPitch)
{
    const QString file = path("sine44.wav");
    // One second of a two-channel 441 Hz sine at 44.1 kHz in 16-bit PCM.
    test::writeSine(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, 441.0);
    const SoundId sound = n.load(file);
    // The length comes from the file's own rate: 44100 frames at 44100 Hz make 1 s.
    EXPECT_EQ(n.engine->soundLengthMicros(sound), 1000000);
    n.engine->play(sound);
    // 52800 frames is 1.1 s at 48 kHz, so the end of the sound falls inside this advance.
    const auto left = n.advanceLeft(52800);
    std::size_t lastSound = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (std::fabs(left[i]) > 1e-3f) lastSound = i;
    // Conversion must turn 44100 source frames into about 48000 output frames, within 1 ms (48
    // frames).
    EXPECT_NEAR(double(lastSound), 48000.0, 48.0) << "one second at 48 kHz";
    // Measured between frames 2000 and 46000 so the edges of the sound do not count; the pitch
    // must hold within 0.5 Hz.
    EXPECT_NEAR(frequencyOf(left, 48000, 2000, 46000), 441.0, 0.5);
}

TEST_F(AudioPlaybackEngineTest, UndecodableTruncatedAndLyingFilesFailWithTheDecodersMessage)
{
    QByteArray noise(20000, '\0');
    // The byte pattern is computed, has no valid header, and is saved with an .mp3 name.
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    test::writeBytes(path("noise.mp3"), noise);

    test::writeSine(path("full.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 2.0, 440.0);
    const QByteArray full = test::readBytes(path("full.wav"));
    // The header of the 2 s file stays whole while most of its samples are cut off.
    test::writeBytes(path("truncated.wav"), full.left(full.size() / 3));

    // A header claiming about 2^31 bytes of samples over a file of 4 kB.
    QByteArray lying = full.left(4096);
    const qint32 claimed = 0x7ffffff0;
    const int data = lying.indexOf("data");
    ASSERT_GT(data, 0);
    // The four bytes after the "data" chunk id hold the chunk size, which is overwritten here with
    // the claimed value.
    lying.replace(data + 4, 4, QByteArray(reinterpret_cast<const char*>(&claimed), 4));
    test::writeBytes(path("lying.wav"), lying);

    struct Case {
        const char* file;
        const char* reason;
    };
    for (const Case& c : {Case{"noise.mp3", "formato de áudio não reconhecido"}, Case{"truncated.wav", "truncado"},
                          Case{"lying.wav", "truncado"}, Case{"missing.wav", "o arquivo não existe"}}) {
        SCOPED_TRACE(c.file);
        auto future = n.engine->loadSound(path(c.file));
        ASSERT_TRUE(test::waitFor(future));
        try {
            // result() rethrows the load's SoundLoadError.
            future.result();
            ADD_FAILURE() << "loaded";
        } catch (const SoundLoadError& e) {
            // The file's own name, not its folder (a library copy's folder is a 64-digit hash).
            const QString message = QString::fromUtf8(e.what());
            // The message starts with a fixed prefix naming the file by its name alone, and the
            // decoder's reason follows it.
            EXPECT_TRUE(message.startsWith(QStringLiteral("Não foi possível carregar \"%1\": ").arg(QString::fromUtf8(c.file))))
                << e.what();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.reason))) << e.what();
        }
    }
}

}  // namespace
}  // namespace quillo::app

namespace quillo::app {
namespace {

// The system's sound output: on a machine without a sound server the start
// fails with the message callers show; with one, a sound plays and stops.
// Either way nothing hangs or crashes.
TEST(SystemSoundOutput, StartsOrSaysWhy)
{
    QTemporaryDir dir;
    // 100 ms of silence, so the playback this test may cause is not heard.
    test::writeFloatWav(dir.filePath("short.wav"), 48000, std::vector<float>(4800, 0.0f));
    // If start throws, the test checks only the message and that the engine is not running, then
    // ends early.
    AudioPlaybackEngine engine([] { return std::make_unique<QtAudioOutput>(); });
    try {
        engine.start();
    } catch (const AudioPlaybackError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("PipeWire/PulseAudio"));
        EXPECT_FALSE(engine.isRunning());
        return;
    }
    EXPECT_GT(engine.outputRate(), 0);
    auto loaded = engine.loadSound(dir.filePath("short.wav"));
    ASSERT_TRUE(test::waitFor(loaded));
    engine.play(loaded.result());
    // shutDown must return while a voice is still playing.
    engine.shutDown();
    EXPECT_FALSE(engine.isRunning());
}

}  // namespace
}  // namespace quillo::app

namespace quillo::app {
namespace {

// QUILLO_AUDIO_HOST=virtual: the program's engine mixes on the null backend in
// real time, whether or not a sound server runs.
TEST(VirtualSoundOutput, TheProgramsEngineMixesOnRealTime)
{
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    AudioPlaybackEngine engine(AudioPlaybackEngine::programOutput());
    // Unset before start(), so the output has been chosen by the time the engine is constructed.
    qunsetenv("QUILLO_AUDIO_HOST");
    engine.start();
    // With the virtual host, the engine's output is the null output.
    auto* output = dynamic_cast<NullAudioOutput*>(engine.output());
    ASSERT_NE(output, nullptr);
    // framesMixed grows with no manual advance, which shows the output is driven in real time.
    EXPECT_TRUE(test::waitUntil([output] { return output->framesMixed() >= 4800; })) << "100 ms of sound mixed";
    engine.shutDown();
}

}  // namespace
}  // namespace quillo::app

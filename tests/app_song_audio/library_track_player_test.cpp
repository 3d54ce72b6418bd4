// The preview player on the null backend: what is heard after each step.
#include "features/song_audio/library_track_player.h"

#include "song_audio_fixtures.h"

#include <QTemporaryDir>

namespace quillo::app {
namespace {

// The player drives the NullEngine's engine. The two 1000-frame files are a rising ramp and a
// constant -0.25, so any one frame shows which file is heard and where in it.
class LibraryTrackPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        first = dir.filePath("first.wav");
        second = dir.filePath("second.wav");
        test::writeFloatWav(first, 48000, test::ramp(1000, 0.0005f));        // 0.0005 … 0.5
        test::writeFloatWav(second, 48000, std::vector<float>(1000, -0.25f));
    }
    void load(const QString& path)
    {
        // load returns a future; waitFor bounds the wait, and waitForFinished then surfaces a
        // failed load.
        auto future = player.load(path);
        ASSERT_TRUE(test::waitFor(future));
        future.waitForFinished();  // rethrows a failure
    }
    // Mixes one frame and returns its left value.
    float next() { return n.advanceLeft(1)[0]; }

    QTemporaryDir dir;
    test::NullEngine n;
    LibraryTrackPlayer player{n.engine.get()};
    QString first, second;
};

TEST_F(LibraryTrackPlayerTest, LoadingTheSamePathKeepsTheVoiceAnotherPathStopsIt)
{
    load(first);
    // The engine is not started by the fixture; the player's first load starts it.
    EXPECT_TRUE(n.engine->isRunning()) << "the first load starts the engine";
    player.play();
    // 99 frames have played, so the next frame is the 100th: 0.05.
    n.advanceLeft(99);
    load(first);
    EXPECT_FLOAT_EQ(next(), 0.05f) << "the same path: the voice plays on";
    load(second);
    EXPECT_EQ(next(), 0.0f) << "another path: the voice is stopped";
    EXPECT_EQ(player.loadedPath(), second);
    player.play();
    EXPECT_FLOAT_EQ(next(), -0.25f);
}

TEST_F(LibraryTrackPlayerTest, PlayAfterPauseStartsOverAndTheOldVoiceIsGone)
{
    load(first);
    player.play();
    // After 500 frames, pause and then play restarts the track at its first frame instead of
    // resuming.
    n.advanceLeft(500);
    player.pause();
    EXPECT_EQ(next(), 0.0f);
    player.play();
    EXPECT_FLOAT_EQ(next(), 0.0005f) << "from the beginning";
    // A paused voice left behind by each play would fill the engine's voices.
    for (int i = 0; i < 3 * VoiceMixer::kSlots; ++i) {
        // Runs more cycles than the mixer has slots, so play must not leave old voices behind.
        player.pause();
        ASSERT_NO_THROW(player.play()) << "cycle " << i;
    }
    EXPECT_FLOAT_EQ(next(), 0.0005f);
}

TEST_F(LibraryTrackPlayerTest, AFinishedTrackCanStillBeStoppedAndReleaseStartsTheEngineAfresh)
{
    load(first);
    player.play();
    // 2000 frames are twice the track's length, so it has ended, yet the player still holds its
    // voice.
    n.advanceLeft(2000);
    ASSERT_TRUE(player.currentVoice().has_value()) << "the end of a track is not observed";
    EXPECT_NO_THROW(player.stop());
    EXPECT_FALSE(player.currentVoice().has_value());

    // Stops the engine and drops the loaded sound; the next load starts the engine again.
    player.releaseSharedEngine();
    EXPECT_FALSE(n.engine->isRunning());
    EXPECT_FALSE(player.isLoaded());
    load(second);
    EXPECT_TRUE(n.engine->isRunning());
    player.play();
    EXPECT_FLOAT_EQ(next(), -0.25f);
}

TEST_F(LibraryTrackPlayerTest, PlayWithoutALoadedSoundAndAFailedLoadLeaveNothingLoaded)
{
    struct Step {
        const char* name;
        std::function<void()> before;
    };
    // Three ways to end up with nothing loaded. They run in order on one fixture, each starting
    // from the state the previous one left.
    const std::vector<Step> steps{
        {"never loaded", [] {}},
        {"after unload", [&] { load(first); player.unload(); }},
        {"after a failed load", [&] {
             load(first);
             auto failed = player.load(dir.filePath("missing.wav"));
             ASSERT_TRUE(test::waitFor(failed));
             // waitForFinished rethrows the load error, and the path loaded before the failure is
             // dropped too.
             EXPECT_THROW(failed.waitForFinished(), SoundLoadError);
             EXPECT_FALSE(player.loadedPath().has_value());
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        EXPECT_FALSE(player.isLoaded());
        try {
            player.play();
            ADD_FAILURE() << "played";
        } catch (const std::runtime_error& e) {
            // Every case fails with the same message before anything plays.
            EXPECT_STREQ(e.what(), "load() precisa ser chamado antes de play().");
        }
    }
}

}  // namespace
}  // namespace quillo::app

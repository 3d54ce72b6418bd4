// Two-stem playback on the null backend with a manual clock: the mix law, the
// state machine measured in the mixed output, stems that cannot load, and the
// engine started again after the preview player shut it down.
#include "features/song_import/file_hash.h"
#include "features/song_playback/song_playback_controller.h"
#include "features/song_separation/separation_engines.h"

#include "song_audio_fixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <sndfile.h>

namespace quillo::app {
namespace {

using test::NullEngine;

// Must agree with the manifest written in SetUp: sample_rate 48000, and kFrames / kRate = 4800 /
// 48000 = 0.1 s for duration_seconds.
constexpr int kRate = 48000;
constexpr int kFrames = 4800;  // 0.1 s stems

// An engine that must not be asked: cached stems need none.
class RefusingEngine : public SourceSeparationEngine {
public:
    bool isAvailable() override { return true; }
    QFuture<SeparationResult> separate(const QString&, const QString&) override
    {
        // Every call is counted and fails, so a test that sees separations == 0 knows the stems
        // came from the cache.
        ++separations;
        return failedFuture<SeparationResult>(std::make_exception_ptr(std::runtime_error("not expected")));
    }
    int separations = 0;
};

// Each test starts with a fresh temporary folder whose cache already holds both stems and a
// manifest under the input's digest, so loadAndProcess can finish without any separation.
class SongPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        input = dir.path() + QStringLiteral("/faixa.wav");
        test::writeBytes(input, "the input's bytes name its cache folder");
        cache = SeparationCache(dir.path() + QStringLiteral("/cache"));
        // The cache folder is keyed by the digest of the input's bytes, so the input must be
        // written first; tests that later overwrite files in this folder find it again the same
        // way.
        const QString folder = cache.cacheDirFor(computeDigest());
        QDir().mkpath(folder);
        // guitar proxy: a ramp 1e-4, 2e-4 …; rest: 0.25 throughout.
        test::writeFloatWav(folder + QStringLiteral("/guitar_proxy.wav"), kRate, test::ramp(kFrames, 1e-4f));
        test::writeFloatWav(folder + QStringLiteral("/rest.wav"), kRate, std::vector<float>(kFrames, 0.25f));
        test::writeBytes(folder + QStringLiteral("/manifest.json"),
                         R"({"sample_rate":48000,"duration_seconds":0.1,"guitar_stem_is_approximation":true})");
        engine = std::make_shared<RefusingEngine>();
        // The mixer plays into the null backend's engine, and next() reads that engine's output,
        // so each mixed sample can be checked against the stems.
        mixer = std::make_shared<SongPlaybackMixer>(null.engine.get());
        controller = std::make_unique<SongPlaybackController>(
            mixer, std::make_shared<ProcessSongUseCase>(SeparationEngineSelector({engine}), cache));
        // Counts every stateChanged emission; a test compares the count before and after a call to
        // show that nothing was published.
        QObject::connect(controller.get(), &SongPlaybackController::stateChanged, [this] { ++published; });
    }

    QString computeDigest() { return computeFileHash(input); }
    void load()
    {
        // waitFor must see the future finish; waitForFinished then rethrows any exception the
        // future holds, so load() suits only loads that report a failure through the state rather
        // than by throwing.
        auto future = controller->loadAndProcess(input);
        ASSERT_TRUE(test::waitFor(future));
        future.waitForFinished();
    }
    // Left channel of the next `frames` frames.
    std::vector<float> next(int frames) { return null.advanceLeft(frames); }

    // Members are destroyed in reverse order: the controller goes before the mixer, the mixer
    // before the null engine whose raw pointer it holds, and the temporary folder last.
    QTemporaryDir dir;
    QString input;
    SeparationCache cache;
    NullEngine null;
    std::shared_ptr<RefusingEngine> engine;
    std::shared_ptr<SongPlaybackMixer> mixer;
    std::unique_ptr<SongPlaybackController> controller;
    int published = 0;
};


TEST(SongMixLawTest, GuitarVolumeForIntensity)
{
    // The pairs fit volume = 1 − 0.6 · intensity with the intensity clamped to [0, 1]: 0.5 gives
    // 0.7, while −0.5 and 2.0 give the end values 1.0 and 0.4.
    const std::pair<double, double> cases[] = {{-0.5, 1.0}, {0.0, 1.0}, {0.5, 0.7}, {1.0, 0.4}, {2.0, 0.4}};
    for (const auto& [intensity, volume] : cases)
        EXPECT_NEAR(SongPlaybackMixer::guitarVolumeForIntensity(intensity), volume, 1e-12) << intensity;
}

TEST_F(SongPlaybackTest, CachedStemsAreReadyAtOnceWithTheStoredIntensity)
{
    null.engine->start();
    controller->setReductionIntensity(1.5);  // before any stem: stored, clamped, no volume to set
    // 1.5 is clamped to 1.0 both in the published state and in the mixer, which applies it once
    // stems load.
    EXPECT_EQ(controller->state().reductionIntensity, 1.0);
    EXPECT_EQ(mixer->intensity(), 1.0);
    load();
    ASSERT_TRUE(controller->state().song);
    EXPECT_EQ(controller->state().song->status, SongProcessingStatus::ready);
    EXPECT_EQ(engine->separations, 0);
    EXPECT_TRUE(mixer->hasStems());
    EXPECT_FALSE(controller->state().isPlaying) << "playback starts only on play()";

    controller->play();
    const auto out = next(100);
    ASSERT_EQ(out.size(), 100u);
    // Each left sample is rest plus guitar at volume 0.4 for intensity 1.0: frame 0 gives 0.25 +
    // 0.4 · 1e-4 = 0.25004 and frame 99 gives 0.25 + 0.4 · 0.01 = 0.254.
    for (int n = 0; n < 100; ++n) ASSERT_NEAR(out[n], 0.25f + 0.4f * (n + 1) * 1e-4f, 1e-6) << n;
}

TEST_F(SongPlaybackTest, StateMachineMeasuredInTheMix)
{
    load();
    controller->play();
    EXPECT_TRUE(controller->state().isPlaying);
    next(1000);
    // Voice handles are compared by value to tell a kept voice from a new one.
    const auto first = *mixer->guitarVoice();

    // play while playing: only un-pauses the current voices.
    controller->play();
    EXPECT_EQ(*mixer->guitarVoice(), first);

    controller->pause();
    EXPECT_FALSE(controller->state().isPlaying);
    // Paused voices produce silence, so every sample is exactly zero.
    for (float v : next(200)) ASSERT_EQ(v, 0.0f);

    // play after pause: two new voices from the start; the paused ones are gone.
    const auto pausedGuitar = *mixer->guitarVoice();
    const auto pausedRest = *mixer->restVoice();
    controller->play();
    EXPECT_NE(*mixer->guitarVoice(), pausedGuitar);
    null.engine->setPaused(pausedGuitar, false);  // a stale handle is ignored
    null.engine->setPaused(pausedRest, false);
    const auto restarted = next(10);
    // The guitar coefficient is 1, the mix law's volume when no intensity was set; had the stale
    // voices resumed, their samples would add on top and break these sums.
    for (int n = 0; n < 10; ++n) ASSERT_NEAR(restarted[n], 0.25f + (n + 1) * 1e-4f, 1e-6) << "from the beginning, once";

    // the loop flag reaches only voices made later.
    controller->toggleLoop();
    EXPECT_TRUE(controller->state().isLooping);
    // The new voices have played 10 of their 4800 frames, so this read runs past their end and the
    // next read lies beyond it.
    next(kFrames);
    for (float v : next(100)) ASSERT_EQ(v, 0.0f) << "the voices of before the toggle do not loop";
    EXPECT_TRUE(controller->state().isPlaying) << "the end of the stems is not observed";

    controller->stop();
    EXPECT_FALSE(controller->state().isPlaying);
    // stop() drops the voices instead of pausing them.
    EXPECT_FALSE(mixer->guitarVoice());
    controller->play();
    next(kFrames);
    // These voices were made after the toggle and carry the loop flag; 4800 frames is exactly one
    // pass of the stems, so these 10 frames are the start of the second pass.
    const auto looped = next(10);
    for (int n = 0; n < 10; ++n) ASSERT_NEAR(looped[n], 0.25f + (n + 1) * 1e-4f, 1e-6) << "looping voices start again";
}

TEST_F(SongPlaybackTest, PlayDoesNothingWithoutAReadySong)
{
    controller->play();
    // With no song, play() returns without publishing any state.
    EXPECT_EQ(published, 0);
    EXPECT_FALSE(controller->state().isPlaying);

    test::writeBytes(cache.cacheDirFor(computeDigest()) + QStringLiteral("/manifest.json"), "[]");  // a failed song
    load();
    ASSERT_EQ(controller->state().song->status, SongProcessingStatus::failed);
    const int before = published;
    controller->play();
    // A failed song is not playable either, and again no state is published.
    EXPECT_EQ(published, before);
}

TEST_F(SongPlaybackTest, AStemThatCannotLoadLeavesTheReadySongAndPlayFails)
{
    // The file keeps its name but its bytes are not a readable WAV, so processing finds the cache
    // while loading the stem into the mixer fails.
    test::writeBytes(cache.cacheDirFor(computeDigest()) + QStringLiteral("/guitar_proxy.wav"), "RIFF but not audio");
    auto future = controller->loadAndProcess(input);
    ASSERT_TRUE(test::waitFor(future));
    // The stem load error reaches the caller through the future, while the song itself stays ready
    // as checked below.
    EXPECT_THROW(future.waitForFinished(), std::exception);
    ASSERT_TRUE(controller->state().song);
    EXPECT_EQ(controller->state().song->status, SongProcessingStatus::ready);
    try {
        controller->play();
        ADD_FAILURE() << "play() without stems must fail";
    } catch (const std::exception& e) {
        // The message is checked verbatim, so it must change together with the mixer's text.
        EXPECT_STREQ(e.what(), "loadStems() precisa ser chamado antes de play().");
    }
    EXPECT_FALSE(controller->state().isPlaying);
}

TEST_F(SongPlaybackTest, AnUnreadableInputPublishesAFailedSong)
{
    // This file is never created, so reading it for its digest fails.
    input = dir.path() + QStringLiteral("/sumiu.wav");
    load();
    ASSERT_TRUE(controller->state().song);
    EXPECT_EQ(controller->state().song->status, SongProcessingStatus::failed);
    // value_or turns a missing message into an empty one, so both a null and an empty message fail
    // this check.
    EXPECT_FALSE(controller->state().song->errorMessage.value_or(QString()).isEmpty());
    EXPECT_EQ(controller->state().song->inputPath, input);
}

TEST_F(SongPlaybackTest, TheEngineShutDownByThePreviewIsStartedAgain)
{
    null.engine->start();
    load();
    null.engine->shutDown();  // what the preview player's release does
    // The second load finds the engine shut down; after it the engine must be running with the
    // stems loaded.
    load();
    EXPECT_TRUE(null.engine->isRunning());
    EXPECT_TRUE(mixer->hasStems());
    controller->play();
    // One frame with guitar volume 1.0, since no intensity was set: 0.25 + 1e-4.
    EXPECT_NEAR(next(1)[0], 0.25f + 1e-4f, 1e-6);
}

}  // namespace
}  // namespace quillo::app

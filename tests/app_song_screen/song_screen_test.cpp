// The SONG screen offscreen: its texts and tables, the controls without a
// selection, the show selector when no show is active, the stored search, and
// a whole guitar reduction through our stand-in separation server on the null
// backend, with the recorded mix measured against the stems. PNGs go to the
// build's screens/ folder.
#include "design_system/snack_bar.h"
#include "features/song_engine/song_playback_screen.h"
#include "features/song_separation/separation_engines.h"
#include "features/song_separation/spleeter_bridge_separation_engine.h"
#include "shared/app_folders.h"

#include "qt/screen_grab.h"
#include "song_audio_fixtures.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillo::app {
namespace {

// Every screen here is laid out and grabbed at this portrait size.
constexpr QSize kScreen(480, 820);

// findChild searches all descendants by object name and yields null when none matches; callers
// dereference the result at once.
template <typename T>
T* named(const QWidget& root, const char* name)
{
    return root.findChild<T*>(QLatin1String(name));
}

// Reads the whole file as interleaved floats, frames × channels values; on open failure it returns
// empty and leaves *channels untouched, so callers start their count at 0.
std::vector<float> readInterleaved(const QString& path, int* channels)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> samples(std::size_t(info.frames * info.channels));
    // sf_readf_float counts in frames, not samples, so a stereo file of 48000 frames fills all
    // 96000 values.
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    *channels = info.channels;
    return samples;
}

TEST(SongScreenTextsTest, DurationsPercentagesStatusesAndNames)
{
    // Durations round to the nearest second (59.4 → 0:59, 59.5 → 1:00) and minutes do not roll
    // into hours: 3900 s is 65:00; no duration shows --:--.
    const std::pair<std::optional<double>, const char*> durations[] = {
        {std::nullopt, "--:--"}, {0.0, "0:00"}, {59.4, "0:59"}, {59.5, "1:00"}, {187.0, "3:07"}, {3900.0, "65:00"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(SongScreenController::formatDuration(seconds), QString::fromUtf8(text));
    // Percentages round to the nearest whole: 0.005 is 0.5 % and shows 1 %, 0.994 is 99.4 % and
    // shows 99 %.
    const std::pair<double, const char*> percentages[] = {
        {0.0, "GUITAR REDUCTION: 0%"}, {0.005, "GUITAR REDUCTION: 1%"}, {0.994, "GUITAR REDUCTION: 99%"},
        {1.0, "GUITAR REDUCTION: 100%"}};
    for (const auto& [intensity, text] : percentages)
        EXPECT_EQ(SongScreenController::intensityText(intensity), QString::fromUtf8(text));
    EXPECT_EQ(SongScreenController::statusText(SongProcessingStatus::waiting), QStringLiteral("Aguardando"));
    EXPECT_EQ(SongScreenController::statusText(SongProcessingStatus::decoding), QStringLiteral("Carregando arquivo..."));
    EXPECT_EQ(SongScreenController::statusText(SongProcessingStatus::separating),
              QStringLiteral("Processando Guitar Reduction (pode levar 1-2 min)..."));
    EXPECT_EQ(SongScreenController::statusText(SongProcessingStatus::ready), QStringLiteral("Pronto"));
    EXPECT_EQ(SongScreenController::statusText(SongProcessingStatus::failed), QStringLiteral("Falha no processamento"));
    // Both backslash and slash separators are stripped, so either kind of path gives the bare file
    // name.
    EXPECT_EQ(SongScreenController::fileNameOf(QStringLiteral("C:\\músicas\\a.wav")), QStringLiteral("a.wav"));
    EXPECT_EQ(SongScreenController::fileNameOf(QStringLiteral("/x/y/b.mp3")), QStringLiteral("b.mp3"));
    // contains() is a substring test on the filter string, so each pattern only needs to appear
    // somewhere in it.
    for (const char* pattern : {"*.wav", "*.WAV", "*.flac", "*.FLAC", "*.mp3", "*.MP3", "*.aiff", "*.AIF", "*.ogg", "*.OGG"})
        EXPECT_TRUE(SongScreenController::importFilter().contains(QLatin1String(pattern))) << pattern;
}

// Every screen built in these tests plays into the null backend, and each test leaves the shared
// state as the next one expects.
class SongScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Swaps the shared playback engine for one built from the null backend, so null.output
        // records what a screen plays.
        AudioPlaybackEngine::replaceShared(null.factory());
        // A message left by an earlier test would break checks that the snack bar is empty.
        SnackBar::shared().dismiss();
    }
    void TearDown() override
    {
        // Clears the processing factory set by the reduction tests, restores a plain null output
        // and empties the stored search, since a new screen reads that search back.
        setSongProcessingFactory({});
        AudioPlaybackEngine::replaceShared([] { return std::make_unique<NullAudioOutput>(); });
        songLibraryProviders().librarySearchQueryProvider.read()->setText(QString());
    }

    test::NullEngine null;
};

TEST_F(SongScreenTest, ControlsNeedASelectionAndAddingNeedsAShow)
{
    SongPlaybackScreen screen;
    screen.resize(kScreen);
    // With no track selected the preview transport and the reduction button are off.
    for (const char* control : {"previewPlay", "previewStop"})
        EXPECT_FALSE(named<QToolButton>(screen, control)->isEnabled()) << control;
    EXPECT_FALSE(named<QPushButton>(screen, "reductionButton")->isEnabled());
    EXPECT_EQ(named<QPushButton>(screen, "showChip")->text(), QStringLiteral("Selecionar Show"));

    LibraryTrack track;
    // An id with no library row; the call below never gets as far as adding it.
    track.id = 41;
    track.title = QStringLiteral("Sem show");
    ASSERT_FALSE(screen.controller().activeShowId());
    // Without an active show the track is not added and the show selector opens instead.
    test::waitFor(screen.controller().addTrackToActiveShow(track));
    ASSERT_NE(screen.showSelector(), nullptr) << "the SHOWS page opens";
    EXPECT_EQ(named<QLabel>(*screen.showSelector(), "songTitle")->text(), QStringLiteral("SHOWS"));
    EXPECT_TRUE(SnackBar::shared().current().isEmpty()) << "nothing was added";
    // Leaving the page removes it through deferred deletion, so the wait flushes DeferredDelete
    // events on each poll until showSelector() is null.
    named<QToolButton>(*screen.showSelector(), "showsBack")->click();
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen.showSelector() == nullptr;
    }));
}

TEST_F(SongScreenTest, AFailedImportShowsItsMessageAndTheDismissedDialogNothing)
{
    // The picker lambda captures this by reference, so each later assignment is what the next
    // importMusic() receives; empty means the dialog was dismissed.
    QString chosen;  // dismissed
    SongPlaybackScreen screen([&chosen] { return chosen; });
    // A dismissed dialog still finishes the future, with no message and no selection.
    EXPECT_TRUE(test::waitFor(screen.controller().importMusic()));
    EXPECT_FALSE(screen.controller().importing());
    EXPECT_TRUE(SnackBar::shared().current().isEmpty());

    chosen = QStringLiteral("/nao/existe/faixa.wav");
    EXPECT_TRUE(test::waitFor(screen.controller().importMusic()));
    // A missing path is refused with its full path in the message.
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Arquivo não encontrado: /nao/existe/faixa.wav"));
    EXPECT_FALSE(screen.controller().importing());
    EXPECT_FALSE(screen.controller().selectedTrack());
    EXPECT_TRUE(named<QToolButton>(screen, "importButton")->isEnabled()) << "ready for the next attempt";
}

// Through the screen and the program's own import: each file that does not
// play is named in the message with its reason; the music library folder and
// the database stay as they were; a good file picked next is listed and selected.
TEST_F(SongScreenTest, FilesThatDoNotPlayAreRefusedByTheirNameAndAGoodOneEnters)
{
    QTemporaryDir sources;
    // Each returned entry names a file and the reason expected in its message.
    const auto unplayable = test::writeUnplayableFiles(sources.path());
    // One second of 440 Hz in 16-bit stereo FLAC at 44.1 kHz, the file that should import.
    test::writeSine(sources.filePath("boa.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440.0);
    QString chosen;
    SongPlaybackScreen screen([&chosen] { return chosen; });
    screen.resize(kScreen);
    screen.show();
    // The snack bar is drawn on this screen, so its message appears in the PNG grab.
    SnackBar::shared().setHost(&screen);
    SongScreenController& c = screen.controller();
    // One round trip through the library's worker: its file exists and is set up before the snapshot.
    ASSERT_TRUE(test::waitFor(songLibraryProviders().songLibraryRepositoryProvider.read()->findByHash(QStringLiteral("0"))));
    const QString database = AppFolders::applicationSupport() + "/quillo_music.sqlite";
    const QString folder = AppFolders::applicationSupport() + "/quillo_music_library";
    // The snapshot maps each file of the library folder to its contents, plus the database bytes
    // under the extra key "database", so any write or copy shows up as a difference.
    const auto state = [&] {
        auto snapshot = test::folderSnapshot(folder);
        snapshot["database"] = test::readBytes(database);
        return snapshot;
    };
    const auto before = state();
    // Rows are read by a separate Python process; the helper returns text starting with "python
    // failed" when it cannot run.
    const QString rowsBefore = test::pythonSqlite(database, "select id, title from library_tracks order by id");
    ASSERT_FALSE(rowsBefore.startsWith("python failed")) << rowsBefore.toStdString();

    for (const auto& file : unplayable) {
        SCOPED_TRACE(file.name.toStdString());
        chosen = sources.filePath(file.name);
        // Import decodes and measures the file, so it gets up to 60 s.
        ASSERT_TRUE(test::waitFor(c.importMusic(), 60000));
        // Every refusal names the file in quotes, followed by its reason.
        EXPECT_EQ(SnackBar::shared().current(), "Não foi possível importar \"" + file.name + "\": " + file.reason);
        EXPECT_FALSE(c.importing());
        EXPECT_FALSE(c.selectedTrack());
        const auto after = state();
        EXPECT_TRUE(after == before) << "nothing copied, nothing written: " << test::snapshotDifference(before, after).toStdString();
    }
    test::grabPng(screen, QStringLiteral("song_import_refused"), kScreen);
    EXPECT_EQ(test::pythonSqlite(database, "select id, title from library_tracks order by id"), rowsBefore);

    chosen = sources.filePath("boa.flac");
    ASSERT_TRUE(test::waitFor(c.importMusic(), 60000));
    ASSERT_TRUE(c.selectedTrack());
    // The title is the file name without its extension.
    EXPECT_EQ(c.selectedTrack()->title, QStringLiteral("boa"));
    EXPECT_TRUE(test::waitUntil([&] {
        // 44100 frames at 44100 Hz give 1.0 s; the query is polled until the row holds these
        // values, and sqlite prints the columns separated by '|'.
        return test::pythonSqlite(database, "select title, duration_seconds from library_tracks where title = 'boa'") == "boa|1.0";
    }));
    SnackBar::shared().setHost(nullptr);
}

TEST_F(SongScreenTest, AReopenedPageShowsTheStoredSearch)
{
    {
        // The first screen lives in its own scope, so it is destroyed before the second one is
        // built.
        SongPlaybackScreen first;
        // Clearing first makes the typed text the whole query, whatever an earlier test stored.
        named<QLineEdit>(first, "searchField")->setText(QString());
        QTest::keyClicks(named<QLineEdit>(first, "searchField"), QStringLiteral("nada assim"));
        EXPECT_EQ(first.controller().searchText(), QStringLiteral("nada assim"));
        // The note appears only once the filtered list arrives, so it is polled.
        ASSERT_TRUE(test::waitUntil([&] { return first.findChild<QLabel*>(QStringLiteral("listNote")) != nullptr; }));
        EXPECT_EQ(first.findChild<QLabel*>(QStringLiteral("listNote"))->text(),
                  QStringLiteral("Nenhuma música na biblioteca ainda"));
    }
    SongPlaybackScreen again;
    // The new screen reads the query back from the shared search provider, not from the destroyed
    // page.
    EXPECT_EQ(named<QLineEdit>(again, "searchField")->text(), QStringLiteral("nada assim"));
}

// A 3 s stereo mix at 48 kHz: a centred plucked tone, a 55 Hz bass and a tone on the left.
void writeMix(const QString& path)
{
    constexpr int rate = 48000;
    // 3 s at 48 kHz is 144000 frames, stored as 288000 interleaved values.
    std::vector<float> samples(std::size_t(rate * 3) * 2);
    for (std::size_t n = 0; n < samples.size() / 2; ++n) {
        const double t = double(n) / rate;
        // The envelope restarts every 0.5 s through fmod, giving six plucks, each decaying to
        // exp(−0.5 / 0.3) ≈ 0.19 of its 0.3 peak before the next.
        const double pluck = std::exp(-std::fmod(t, 0.5) / 0.3) * 0.3 * std::sin(2 * std::numbers::pi * 330.0 * t);
        const double bass = 0.2 * std::sin(2 * std::numbers::pi * 55.0 * t);
        const double side = 0.1 * std::sin(2 * std::numbers::pi * 550.0 * t);
        // Left carries the 550 Hz tone on top of the shared parts and right does not, so that tone
        // is off centre; the sum never exceeds 0.3 + 0.2 + 0.1 = 0.6, inside ±1.
        samples[2 * n] = float(pluck + bass + side);
        samples[2 * n + 1] = float(pluck + bass);
    }
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2, samples);
}

TEST_F(SongScreenTest, GuitarReductionThroughTheStandInServer)
{
    // QUILLO_SOURCE_DIR comes from the build and points at the source tree that holds the Python
    // environment.
    const QString source = QStringLiteral(QUILLO_SOURCE_DIR);
    if (!QFileInfo::exists(source + QStringLiteral("/tools/spleeter_env/venv/bin/python3"))) {
        // On CI a missing environment fails the test; elsewhere the test is skipped.
        if (qEnvironmentVariable("CI") == QLatin1String("true")) FAIL() << "tools/spleeter_env/venv is missing";
        GTEST_SKIP() << "tools/spleeter_env/venv is missing: run scripts/setup";
    }
    SpleeterBridgeOptions options;
    options.searchFrom = source;
    auto bridge = std::make_shared<SpleeterBridgeSeparationEngine>(options);
    setSongProcessingFactory([bridge] {
        // Each call builds a use case with these three engines in this order and the default
        // cache, all sharing the one bridge.
        return std::make_shared<ProcessSongUseCase>(
            SeparationEngineSelector({std::make_shared<QuilloGuitarReductionEngine>(), bridge,
                                      std::make_shared<NullSeparationEngine>()}),
            SeparationCache());
    });

    QTemporaryDir dir;
    const QString mix = dir.filePath(QStringLiteral("Faixa de ensaio.wav"));
    writeMix(mix);
    QString chosen = mix;
    SongPlaybackScreen screen([&chosen] { return chosen; });
    screen.resize(kScreen);
    SnackBar::shared().setHost(&screen);
    auto& c = screen.controller();

    ASSERT_TRUE(test::waitFor(c.importMusic(), 60000));
    ASSERT_TRUE(c.selectedTrack());
    EXPECT_EQ(c.selectedTrack()->title, QStringLiteral("Faixa de ensaio"));
    EXPECT_FALSE(c.importing());
    // Rows are built asynchronously, so the selected flag is polled.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto rows = screen.findChildren<QWidget*>(QStringLiteral("trackRow"));
        return std::any_of(rows.begin(), rows.end(), [](QWidget* row) { return row->property("selected").toBool(); });
    })) << "the imported track is listed and marked";
    EXPECT_TRUE(test::waitUntil([&] {
        const auto details = screen.findChildren<QLabel*>(QStringLiteral("rowDetail"));
        // 0:03 is formatDuration of the measured 3 s.
        return std::any_of(details.begin(), details.end(), [](QLabel* l) { return l->text() == QStringLiteral("0:03"); });
    })) << "its measured length is shown";
    EXPECT_TRUE(named<QPushButton>(screen, "reductionButton")->isEnabled());
    test::grabPng(screen, QStringLiteral("song_musicas"), kScreen);

    // Preview playback starts first, so the reduction below begins while a preview plays.
    ASSERT_TRUE(test::waitFor(c.toggleNormalPlayback()));
    EXPECT_TRUE(c.previewPlaying());
    test::grabPng(screen, QStringLiteral("song_normal_transport"), kScreen);

    // Separation runs through the Python server and gets up to 120 s.
    ASSERT_TRUE(test::waitFor(c.startGuitarReduction(), 120000));
    ASSERT_TRUE(c.playback().song);
    const Song song = *c.playback().song;
    ASSERT_EQ(song.status, SongProcessingStatus::ready) << song.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(song.sampleRate, 48000);
    EXPECT_EQ(named<QLabel>(screen, "statusText")->text(), QStringLiteral("Pronto"));
    EXPECT_TRUE(named<QLabel>(screen, "prototypeNotice")->isVisibleTo(&screen));
    EXPECT_TRUE(c.reductionMode());

    // Intensity 1.0 sets the guitar volume to 0.4 by the mix law.
    c.setReductionIntensity(1.0);
    EXPECT_EQ(named<QLabel>(screen, "intensityText")->text(), QStringLiteral("GUITAR REDUCTION: 100%"));
    c.toggleReductionPlayback();
    ASSERT_TRUE(c.playback().isPlaying);
    ASSERT_NE(null.output, nullptr);
    // Drops what the preview recorded, so the recording starts with the reduction mix.
    null.output->clearRecording();
    constexpr int frames = 48000;
    // Advancing 48000 frames records one second of stereo output.
    null.output->advance(frames);
    const std::vector<float> recorded = null.output->recorded();
    int gChannels = 0, rChannels = 0;
    const auto guitar = readInterleaved(*song.guitarProxyStemPath, &gChannels);
    const auto rest = readInterleaved(*song.restStemPath, &rChannels);
    ASSERT_EQ(gChannels, 2);
    ASSERT_EQ(rChannels, 2);
    ASSERT_GE(recorded.size(), std::size_t(frames) * 2);
    double worst = 0.0, guitarEnergy = 0.0;
    for (std::size_t i = 0; i < std::size_t(frames) * 2; ++i) {
        // Each interleaved sample must equal rest + 0.4 · guitar, so stems and output must share
        // rate and channel order, with playback starting at the stems' first frame.
        worst = std::max(worst, std::abs(double(recorded[i]) - (double(rest[i]) + 0.4 * guitar[i])));
        // Sum of squares over both channels; a silent stem would give 0, so this shows the
        // comparison above is not met trivially.
        guitarEnergy += double(guitar[i]) * guitar[i];
    }
    EXPECT_LE(worst, 1e-4);
    EXPECT_GT(guitarEnergy, 1.0) << "the guitar stem holds the centred tone";
    test::grabPng(screen, QStringLiteral("song_reduction_ready"), kScreen);

    SnackBar::shared().setHost(nullptr);
}

// Decoded audio is held only while it plays or is about to: a stopped preview
// and a closed screen give it back (the null clock runs, as a sink would pull).
TEST_F(SongScreenTest, AStoppedPreviewAndALeftScreenGiveTheTrackBack)
{
    QTemporaryDir dir;
    const QString mix = dir.filePath(QStringLiteral("Memória.wav"));
    test::writeSine(mix, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0, 440.0);
    auto& engine = AudioPlaybackEngine::shared();
    // Each poll advances the null clock 480 frames (10 ms at 48 kHz) when an output exists and
    // runs deferred deletions, then compares the engine's held count.
    const auto held = [&](std::size_t sounds) {
        return test::waitUntil([&] {
            if (null.output) null.output->advance(480);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return engine.heldSounds() == sounds;
        });
    };
    // Held through unique_ptr so the screen can be destroyed while its preview plays.
    auto screen = std::make_unique<SongPlaybackScreen>([mix] { return mix; });
    auto& c = screen->controller();
    ASSERT_TRUE(test::waitFor(c.importMusic(), 60000));
    ASSERT_TRUE(test::waitFor(c.toggleNormalPlayback()));
    ASSERT_TRUE(c.previewPlaying());
    // One sound is held while the preview plays; anything decoded during the import must already
    // be released.
    EXPECT_TRUE(held(1)) << "the playing track, and nothing of the import's measurement";
    c.stopNormalPlayback();
    EXPECT_TRUE(held(0)) << "a stopped preview";
    ASSERT_TRUE(test::waitFor(c.toggleNormalPlayback()));
    EXPECT_TRUE(c.previewPlaying()) << "the next play loads it again";
    EXPECT_TRUE(held(1));
    // Destroying the screen must release the playing track as well.
    screen.reset();
    EXPECT_TRUE(held(0)) << "a screen left while its preview plays";
}

// An engine whose separation fails as a server would.
class FailingEngine : public SourceSeparationEngine {
public:
    bool isAvailable() override { return true; }
    QFuture<SeparationResult> separate(const QString&, const QString&) override
    {
        // A state error carrying the server's text; the screen shows this text unchanged.
        return failedFuture<SeparationResult>(std::make_exception_ptr(SeparationError(
            SeparationError::Kind::state, QStringLiteral("Spleeter bridge (servidor) falhou: sem memoria"))));
    }
};

TEST_F(SongScreenTest, AFailedReductionShowsItsError)
{
    // Only the failing engine is offered, so every reduction fails.
    setSongProcessingFactory([] {
        return std::make_shared<ProcessSongUseCase>(SeparationEngineSelector({std::make_shared<FailingEngine>()}),
                                                    SeparationCache());
    });
    QTemporaryDir dir;
    const QString mix = dir.filePath(QStringLiteral("Outra faixa.wav"));
    test::writeSine(mix, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0, 440.0);
    SongPlaybackScreen screen([mix] { return mix; });
    screen.resize(kScreen);
    auto& c = screen.controller();
    ASSERT_TRUE(test::waitFor(c.importMusic(), 60000));
    ASSERT_TRUE(c.selectedTrack());
    // The future finishes even though separation fails; the failure is published in the song's
    // status.
    ASSERT_TRUE(test::waitFor(c.startGuitarReduction()));
    ASSERT_TRUE(c.playback().song);
    EXPECT_EQ(c.playback().song->status, SongProcessingStatus::failed);
    EXPECT_EQ(named<QLabel>(screen, "statusText")->text(), QStringLiteral("Falha no processamento"));
    EXPECT_EQ(named<QLabel>(screen, "statusError")->text(),
              QStringLiteral("Spleeter bridge (servidor) falhou: sem memoria"));
    EXPECT_TRUE(named<QLabel>(screen, "statusError")->isVisibleTo(&screen));
    EXPECT_FALSE(named<QLabel>(screen, "prototypeNotice")->isVisibleTo(&screen));
    // With no stems the intensity slider stays hidden.
    EXPECT_FALSE(named<QWidget>(screen, "intensitySlider")->isVisibleTo(&screen)) << "no transport without stems";
    test::grabPng(screen, QStringLiteral("song_reduction_failed"), kScreen);

    // Going back to normal mode shows the reduction button again for another try.
    named<QPushButton>(screen, "backToNormal")->click();
    EXPECT_FALSE(c.reductionMode());
    EXPECT_TRUE(named<QPushButton>(screen, "reductionButton")->isVisibleTo(&screen));
}

}  // namespace
}  // namespace quillo::app

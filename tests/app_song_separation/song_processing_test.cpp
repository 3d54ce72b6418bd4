// Song processing: the stem cache, the engine order and the passthrough copy,
// on temporary cache folders; engines are the real ones, a counting wrapper
// around them, and the bridge on a fake server or on our stand-in server.
#include "features/song_import/file_hash.h"
#include "features/song_separation/process_song_use_case.h"
#include "features/song_separation/separation_engines.h"
#include "features/song_separation/spleeter_bridge_separation_engine.h"

#include "separation_test_support.h"

#include <QDir>
#include <QFileInfo>

namespace quillo::app {
namespace {

// Counts the separations it passes on; its availability is the test's to set.
class CountingEngine : public SourceSeparationEngine {
public:
    explicit CountingEngine(std::shared_ptr<SourceSeparationEngine> inner) : m_inner(std::move(inner)) {}
    // Each query is counted, and the engine offers itself only when the test's flag and the
    // wrapped engine both agree.
    bool isAvailable() override
    {
        ++asked;
        return available && m_inner->isAvailable();
    }
    QFuture<SeparationResult> separate(const QString& input, const QString& output) override
    {
        // Counted before forwarding, so a separation that later fails is still counted.
        ++separations;
        return m_inner->separate(input, output);
    }
    bool separatesForReal() const override { return m_inner->separatesForReal(); }
    bool available = true;
    int asked = 0;
    int separations = 0;

private:
    std::shared_ptr<SourceSeparationEngine> m_inner;
};

class SongProcessingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The input is not audio. The passthrough engine copies its bytes unchanged, which the
        // tests compare.
        input = dir.path() + QStringLiteral("/faixa.mp3");
        test::writeText(input, "ID3 not really audio, copied byte for byte");
        // The cache folder is keyed by the hash of the input's contents, so folder is known before
        // any processing.
        digest = computeFileHash(input);
        cache = SeparationCache(dir.path() + QStringLiteral("/song_engine_cache"));
        folder = cache.cacheDirFor(digest);
        // The model file is not created here. Only
        // AModelFileMakesNewContentsFailAndKeepsCachedOnes writes it, to change what the model
        // engine does.
        modelPath = dir.path() + QStringLiteral("/quillo_guitar_reduction_v1.onnx");
    }

    // The default chain's order on this test's folders: model engine, bridge (none), passthrough.
    ProcessSongUseCase chain(std::shared_ptr<SourceSeparationEngine> bridge = nullptr)
    {
        // With no bridge given, one is built that searches from the temporary folder, where no
        // project marker lies above.
        if (!bridge) {
            SpleeterBridgeOptions none;
            none.searchFrom = dir.path();  // no project marker above it
            bridge = std::make_shared<SpleeterBridgeSeparationEngine>(none);
        }
        // A new counting passthrough is made on every chain() call, so its counters start at zero
        // for each use case.
        passthrough = std::make_shared<CountingEngine>(std::make_shared<NullSeparationEngine>());
        // The order is the selection order: the model engine first, then the bridge, with the
        // passthrough last.
        return ProcessSongUseCase(SeparationEngineSelector({std::make_shared<QuilloGuitarReductionEngine>(modelPath),
                                                            std::move(bridge), passthrough}),
                                  cache);
    }

    Song process(ProcessSongUseCase& useCase)
    {
        // When the call yields no value, a failure is recorded with the error text and a default
        // Song is returned, so the test can go on.
        const auto outcome = test::outcomeOf(useCase.call(input));
        EXPECT_TRUE(outcome.value) << outcome.error.toStdString();
        return outcome.value.value_or(Song{});
    }

    QTemporaryDir dir;
    QString input, digest, folder, modelPath;
    SeparationCache cache;
    std::shared_ptr<CountingEngine> passthrough;
};

TEST_F(SongProcessingTest, PassthroughCopiesThenAnswersFromTheCache)
{
    auto useCase = chain();
    const Song song = process(useCase);
    EXPECT_EQ(song.status, SongProcessingStatus::ready);
    EXPECT_EQ(song.inputPath, input);
    EXPECT_EQ(song.inputHash, digest);
    // The passthrough writes sample rate 0 and duration 0.0 into its manifest, and these come back
    // in the Song.
    EXPECT_EQ(song.sampleRate, 0);
    EXPECT_EQ(song.durationSeconds, 0.0);
    EXPECT_TRUE(song.separationIsApproximation);
    EXPECT_FALSE(song.errorMessage);
    EXPECT_EQ(song.guitarProxyStemPath, folder + QStringLiteral("/guitar_proxy.wav"));
    EXPECT_EQ(song.restStemPath, folder + QStringLiteral("/rest.wav"));
    EXPECT_EQ(test::readAll(*song.guitarProxyStemPath), test::readAll(input));
    EXPECT_EQ(test::readAll(*song.restStemPath), test::readAll(input));
    // The manifest is compared byte for byte, so key order, the "0.0" number form and the
    // unescaped input path appended at the end all matter.
    const QByteArray expected = QByteArrayLiteral(
        "{\"model\":\"null (passthrough \xE2\x80\x94 separacao indisponivel)\",\"guitar_stem_is_approximation\":true,"
        "\"unavailable\":true,\"sample_rate\":0,\"duration_seconds\":0.0,\"input_file\":\"") + input.toUtf8() + "\"}";
    EXPECT_EQ(test::readAll(folder + QStringLiteral("/manifest.json")), expected);
    EXPECT_EQ(passthrough->separations, 1);

    const Song again = process(useCase);
    // The whole Song, read back from the cache, must equal the first result.
    EXPECT_EQ(again, song);
    EXPECT_EQ(passthrough->separations, 1) << "the second processing comes from the cache";
}

TEST_F(SongProcessingTest, AnEntryWithoutRestIsSeparatedAgainIntoTheSameFolder)
{
    auto useCase = chain();
    process(useCase);
    // Deleting one stem leaves the entry incomplete, so the next call separates again instead of
    // reading the cache.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/rest.wav")));
    const Song song = process(useCase);
    EXPECT_EQ(song.status, SongProcessingStatus::ready);
    EXPECT_EQ(passthrough->separations, 2);
    EXPECT_EQ(test::readAll(folder + QStringLiteral("/rest.wav")), test::readAll(input));
}

TEST_F(SongProcessingTest, ManifestValuesAndTheirFaults)
{
    // Each case is a stored manifest and what the Song must show. The rate, duration and
    // approximation columns are checked only for ready cases.
    const struct {
        const char* manifest;
        bool ready;
        int rate;
        double duration;
        bool approximation;
    } cases[] = {
        {R"({"sample_rate":48000.9})", true, 48000, 0.0, true},
        {R"({"sample_rate":44100,"duration_seconds":12.5,"guitar_stem_is_approximation":false,"x":[1]})", true, 44100,
         12.5, false},
        {R"({"sample_rate":null,"duration_seconds":null,"guitar_stem_is_approximation":null})", true, 0, 0.0, true},
        {R"({"sample_rate":"x"})", false, 0, 0, true},
        {R"([])", false, 0, 0, true},
        {R"({"guitar_stem_is_approximation":1})", false, 0, 0, true},
        {R"({"duration_seconds":"3"})", false, 0, 0, true},
        {R"({"sample_rate":1e300})", false, 0, 0, true},
        {R"({"sample_rate":-1})", false, 0, 0, true},
        {"{not json", false, 0, 0, true},
    };
    // The stems are written once. Only the manifest changes between cases.
    QDir().mkpath(folder);
    test::writeText(folder + QStringLiteral("/guitar_proxy.wav"), "g");
    test::writeText(folder + QStringLiteral("/rest.wav"), "r");
    for (const auto& c : cases) {
        test::writeText(folder + QStringLiteral("/manifest.json"), c.manifest);
        // A new use case per case resets the passthrough count, which the next check relies on.
        auto useCase = chain();
        const Song song = process(useCase);
        SCOPED_TRACE(c.manifest);
        EXPECT_EQ(passthrough->separations, 0) << "a cache entry, good or bad, is not separated again";
        if (c.ready) {
            EXPECT_EQ(song.status, SongProcessingStatus::ready);
            EXPECT_EQ(song.sampleRate, c.rate);
            EXPECT_EQ(song.durationSeconds, c.duration);
            EXPECT_EQ(song.separationIsApproximation, c.approximation);
        } else {
            EXPECT_EQ(song.status, SongProcessingStatus::failed);
            EXPECT_TRUE(song.errorMessage && !song.errorMessage->isEmpty());
            // A failed song carries neither stem path nor rate nor duration.
            EXPECT_FALSE(song.guitarProxyStemPath || song.restStemPath || song.sampleRate || song.durationSeconds);
            EXPECT_EQ(test::readAll(folder + QStringLiteral("/manifest.json")), QByteArray(c.manifest))
                << "the folder stays as it is";
        }
    }
}

TEST_F(SongProcessingTest, AModelFileMakesNewContentsFailAndKeepsCachedOnes)
{
    auto useCase = chain();
    // The first run caches the content while the model file is still absent.
    process(useCase);  // cached by the passthrough engine
    test::writeText(modelPath, "weights");
    const Song cached = process(useCase);
    // The content cached earlier still loads after the model file appears.
    EXPECT_EQ(cached.status, SongProcessingStatus::ready) << "a cached content still loads";

    const QString other = dir.path() + QStringLiteral("/outra.wav");
    test::writeText(other, "another content");
    const auto fresh = test::outcomeOf(useCase.call(other));
    ASSERT_TRUE(fresh.value);
    // New content now reaches the model engine, whose inference fails, and the song is marked
    // failed instead of falling through to the passthrough.
    EXPECT_EQ(fresh.value->status, SongProcessingStatus::failed);
    EXPECT_EQ(fresh.value->errorMessage,
              QStringLiteral("Inferencia do QuilloGuitarReductionEngine ainda nao implementada (aguardando pesos "
                             "treinados da Fase 2)."));
    // Still one separation: the count is from the first processing only.
    EXPECT_EQ(passthrough->separations, 1);
}

TEST_F(SongProcessingTest, AFailingServerFailsTheSongWithoutFallingBack)
{
    // The behaviour line makes the fake answer every request with ok false and the given error
    // text.
    test::FakeProject project("reply=raw:{\"ok\":false,\"error\":\"sem memoria\"}\n");
    test::TestBridge t(project.root);
    auto useCase = chain(t.bridge);
    const Song song = process(useCase);
    EXPECT_EQ(song.status, SongProcessingStatus::failed);
    EXPECT_EQ(song.errorMessage, QStringLiteral("Spleeter bridge (servidor) falhou: sem memoria"));
    // Selection stops at the available bridge, so the passthrough is never asked and a server
    // error is final.
    EXPECT_EQ(passthrough->asked, 0) << "engines after the bridge are not asked";
    EXPECT_EQ(passthrough->separations, 0);
}

TEST_F(SongProcessingTest, APassthroughEntryIsRedoneOnceAServerExists)
{
    {
        auto useCase = chain();
        process(useCase);
    }
    test::FakeProject project("reply=ok\n");
    test::TestBridge t(project.root);
    auto useCase = chain(t.bridge);
    // An entry the passthrough wrote is not taken as final, so the available bridge separates the
    // content again.
    const Song song = process(useCase);
    EXPECT_EQ(song.status, SongProcessingStatus::ready);
    // The rate 44100 comes from the fake server's ok reply, not from the non-audio input.
    EXPECT_EQ(song.sampleRate, 44100);
    EXPECT_EQ(t.bridge->startCount(), 1);
    EXPECT_EQ(song.guitarProxyStemPath, folder + QStringLiteral("/guitar_proxy.wav")) << "into the same folder";
}

TEST_F(SongProcessingTest, TwoProcessingsOfOneContentShareOneSeparation)
{
    auto useCase = chain();
    // Both calls start before either is awaited, so they overlap and must share one separation.
    auto first = useCase.call(input);
    auto second = useCase.call(input);
    const auto a = test::outcomeOf(first);
    const auto b = test::outcomeOf(second);
    ASSERT_TRUE(a.value && b.value);
    EXPECT_EQ(passthrough->separations, 1);
    EXPECT_EQ(*a.value, *b.value);
    EXPECT_EQ(a.value->status, SongProcessingStatus::ready);
}

TEST_F(SongProcessingTest, AnUnreadableInputFailsTheCallItself)
{
    auto useCase = chain();
    // A missing input makes the returned future carry an error, not a failed Song.
    const auto outcome = test::outcomeOf(useCase.call(dir.path() + QStringLiteral("/missing.wav")));
    EXPECT_FALSE(outcome.value);
    EXPECT_FALSE(outcome.error.isEmpty());
}

TEST(SongRecordTest, CopyWithKeepsWhatIsNotGiven)
{
    // The positional fields are input path, hash, duration, sample rate, status, guitar stem, rest
    // stem, approximation flag and error message.
    Song song{QStringLiteral("/a.wav"), QStringLiteral("ab"), 3.0, 48000, SongProcessingStatus::decoding,
              QStringLiteral("/g.wav"), QStringLiteral("/r.wav"), false, std::nullopt};
    const Song failed = song.copyWith(SongProcessingStatus::failed, {.errorMessage = QStringLiteral("x")});
    EXPECT_EQ(failed.status, SongProcessingStatus::failed);
    EXPECT_EQ(failed.errorMessage, QStringLiteral("x"));
    EXPECT_EQ(failed.sampleRate, 48000);
    EXPECT_EQ(failed.guitarProxyStemPath, song.guitarProxyStemPath);
    EXPECT_FALSE(failed.separationIsApproximation);
    EXPECT_NE(failed, song);
    // An empty optional in copyWith means keep the current value, so an error message cannot be
    // removed this way.
    EXPECT_EQ(failed.copyWith(SongProcessingStatus::decoding, {.errorMessage = std::nullopt}).errorMessage,
              QStringLiteral("x"))
        << "no field can be cleared";
}

// The real chain of engines with our stand-in server: a generated track is
// ready at its own rate; processed again by a new bridge, it comes from the
// cache without a server start.
TEST_F(SongProcessingTest, StandInServerMakesTheSongReadyAndCachesIt)
{
    // This test uses the real source tree's environment. It is skipped when the environment is
    // absent and fails when the CI variable is "true".
    const QString source = QStringLiteral(QUILLO_SOURCE_DIR);
    if (!QFileInfo::exists(source + QStringLiteral("/tools/spleeter_env/venv/bin/python3"))) {
        if (qEnvironmentVariable("CI") == QLatin1String("true")) FAIL() << "tools/spleeter_env/venv is missing";
        GTEST_SKIP() << "tools/spleeter_env/venv is missing: run scripts/setup";
    }
    input = dir.path() + QStringLiteral("/gerada.wav");
    // 1.5 s at 44100 Hz, which the ready song must report back.
    test::writeStereoWav(input, 44100, 1.5);
    QList<qint64> pids;
    Song first;
    {
        test::TestBridge t(source);
        auto useCase = chain(t.bridge);
        first = process(useCase);
        ASSERT_EQ(first.status, SongProcessingStatus::ready) << first.errorMessage.value_or("").toStdString();
        EXPECT_EQ(first.sampleRate, 44100);
        EXPECT_DOUBLE_EQ(first.durationSeconds.value_or(0), 1.5);
        EXPECT_EQ(passthrough->separations, 0);
        EXPECT_EQ(t.bridge->startCount(), 1);
        pids = t.bridge->startedPids();
    }
    // Waits up to the default 30 s for every started server process to stop running.
    EXPECT_TRUE(test::nonRun(pids));
    test::TestBridge fresh(source);
    auto useCase = chain(fresh.bridge);
    // A new bridge with the same cache gives an equal Song without starting its server.
    EXPECT_EQ(process(useCase), first);
    EXPECT_EQ(fresh.bridge->startCount(), 0) << "answered from the cache";
}

}  // namespace
}  // namespace quillo::app

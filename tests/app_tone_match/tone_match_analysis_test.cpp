// The tone-match result as the page reads it: which engine value lands where,
// the warnings with their exact numbers, the improvement figure, and the
// worker routine's calls over the recording stand-in engine.
#include "fake_engine_fixture.h"

#include "features/tone_match/domain/tone_match_analysis.h"
#include "features/tone_match/infrastructure/native_tone_match_analyzer.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using namespace quillo::app;
using quillo::test::FakeEngineLibrary;
using ::testing::ElementsAre;

namespace {

// A good engine answer: curves 10·i.. and the scalars given.
QuilloToneMatchNativeResult engineResult(std::vector<double> scalars, bool ok = true)
{
    QuilloToneMatchNativeResult r;
    r.ok = ok;
    r.message = ok ? QStringLiteral("Pronto.") : QStringLiteral("A referência está muda.");
    // Curve i holds {10·i, 10·i + 1}. The mapping test below shows curves 0 to 4 becoming the
    // frequencies, reference, guitar, requested and real curves.
    for (int i = 0; i < 7; ++i) r.curves[i] = {10.0 * i, 10.0 * i + 1};
    r.scalars = std::move(scalars);
    r.correctionFilter = {1.0f, 0.5f};
    return r;
}

// Every scalar a good recording gives: level 0, errors 4 → 1, coverages 0.9, confidence 0.8.
std::vector<double> goodScalars() { return {0.0, 4.0, 1.0, 0, 0, 0, 0.9, 0.9, 0.9, 0.8}; }

ToneMatchAnalysis analysisWith(double ToneMatchAnalysis::*field, double value)
{
    // Starts from a good analysis with no warnings, so changing one field shows that field's
    // threshold on its own.
    ToneMatchAnalysis a = ToneMatchAnalysis::fromNative(engineResult(goodScalars()), std::nullopt);
    a.*field = value;
    return a;
}

}  // namespace

TEST(ToneMatchAnalysisMapping, EngineValuesLandInTheirPlaces)
{
    // A merged response of two samples with a cut energy of −42 dB.
    const QuilloIrMergeResult merged{{0.5f, 0.25f}, -42.0};
    std::vector<double> scalars = goodScalars();
    scalars[3] = 99;  // scalars 3 to 5 are not read
    // An eleventh scalar beyond the ten read is ignored.
    scalars.push_back(77);

    const ToneMatchAnalysis a = ToneMatchAnalysis::fromNative(engineResult(scalars), merged);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.message, "Pronto.");
    EXPECT_THAT(a.frequencies, ElementsAre(0, 1));
    EXPECT_THAT(a.referenceDb, ElementsAre(10, 11));
    EXPECT_THAT(a.guitarDb, ElementsAre(20, 21));
    EXPECT_THAT(a.requestedDb, ElementsAre(30, 31));
    EXPECT_THAT(a.realDb, ElementsAre(40, 41));
    EXPECT_EQ(a.errorBeforeDb, 4.0);
    EXPECT_EQ(a.errorAfterDb, 1.0);
    EXPECT_EQ(a.lowCoverage, 0.9);
    EXPECT_EQ(a.confidence, 0.8);
    EXPECT_THAT(*a.mergedIr, ElementsAre(0.5f, 0.25f));
    EXPECT_EQ(a.cutEnergyDb, -42.0);
    // Good scalars sit on the safe side of every threshold, so no warning is produced.
    EXPECT_TRUE(a.warnings().isEmpty());

    struct Case {
        const char* name;
        QuilloToneMatchNativeResult engine;
        std::optional<QuilloIrMergeResult> merge;
        bool ok;
        QString message;
        int warnings;
        bool confidence;
        bool mergedIr;
    };
    const Case cases[] = {
        // Missing scalars read as 0: three coverages of 0, so three warnings.
        {"three scalars", engineResult({0.0, 3.0, 1.0}), std::nullopt, true, "Pronto.", 3, false, false},
        {"confidence not measured", engineResult({0.0, 3.0, 1.0, 0, 0, 0, 0.9, 0.9, 0.9, -1.0}), std::nullopt, true,
         "Pronto.", 0, false, false},
        {"merge that gives nothing", engineResult(goodScalars()), QuilloIrMergeResult{{}, -200.0}, false,
         QString::fromUtf8(ToneMatchAnalysis::kMergeFailed), 0, true, false},
        {"engine failure", engineResult(goodScalars(), false), std::nullopt, false, "A referência está muda.", 0, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToneMatchAnalysis r = ToneMatchAnalysis::fromNative(c.engine, c.merge);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.warnings().size(), c.warnings) << r.warnings().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(r.confidence.has_value(), c.confidence);
        EXPECT_EQ(r.mergedIr.has_value(), c.mergedIr);
        // The cut energy is present exactly when the merged response is, in every case.
        EXPECT_EQ(r.cutEnergyDb.has_value(), c.mergedIr);
    }

    // A failure built from a message alone carries no curves, no optionals, and an improvement of
    // 0.
    const ToneMatchAnalysis failed = ToneMatchAnalysis::failed(QStringLiteral("O cálculo falhou: x"));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "O cálculo falhou: x");
    EXPECT_TRUE(failed.frequencies.empty() && failed.realDb.empty());
    EXPECT_FALSE(failed.confidence || failed.mergedIr || failed.cutEnergyDb);
    EXPECT_EQ(failed.improvement(), 0.0);
}

TEST(ToneMatchAnalysisWarnings, ExactTextsAndTheirThresholds)
{
    using A = ToneMatchAnalysis;
    const QString bass = QStringLiteral(
        "Pouco grave na gravação: toque mais notas nas cordas graves. Nos graves a correção foi reduzida.");
    const QString middle = QStringLiteral("Pouco médio na gravação: toque acordes e notas no meio do braço.");
    const QString treble = QStringLiteral(
        "Pouco agudo na gravação: toque notas agudas e palhetadas abertas. Nos agudos a correção foi reduzida.");
    const auto confidence = [](const char* percent) {
        return QStringLiteral("Confiança baixa (%1%): a referência distorce ou reage diferente do amp da QUILLO. A cor "
                              "foi copiada, mas a distorção continua a do amp escolhido. Tente um amp mais parecido.")
            .arg(QLatin1String(percent));
    };
    const auto leftOver = [](const char* db) {
        return QStringLiteral("Ainda sobra diferença (%1 dB). Escolha um amp e um gabinete mais parecidos com a "
                              "referência e clone de novo.")
            .arg(QLatin1String(db));
    };
    const auto volume = [](const char* db) {
        return QStringLiteral("A referência e a QUILLO estavam com volumes muito diferentes (%1 dB). O cálculo "
                              "igualou, mas confira os níveis de entrada.")
            .arg(QLatin1String(db));
    };
    struct Case {
        double A::*field;
        double value;
        QStringList expected;
    };
    const Case cases[] = {
        {&A::lowCoverage, 0.59, {bass}},
        {&A::lowCoverage, 0.6, {}},
        {&A::middleCoverage, 0.1, {middle}},
        {&A::highCoverage, 0.599, {treble}},
        {&A::errorAfterDb, 1.6, {leftOver("1,6")}},
        {&A::errorAfterDb, 1.5, {}},
        {&A::errorAfterDb, 2.25, {leftOver("2,3")}},
        {&A::levelDifferenceDb, -12.4, {volume("-12")}},
        {&A::levelDifferenceDb, -11.9, {}},
        {&A::levelDifferenceDb, 13.2, {volume("+13")}},
        {&A::levelDifferenceDb, 12.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(analysisWith(c.field, c.value).warnings(), c.expected);
    }

    ToneMatchAnalysis a = analysisWith(&A::errorAfterDb, 1.0);
    // Confidence below 0.6 warns, shown as a whole percent: 0.55 gives "55".
    a.confidence = 0.55;
    EXPECT_EQ(a.warnings(), QStringList{confidence("55")});
    a.confidence = 0.6;
    EXPECT_TRUE(a.warnings().isEmpty());

    // Everything at once, in order; and nothing for an analysis that failed.
    ToneMatchAnalysis all = ToneMatchAnalysis::fromNative(engineResult({13.2, 4.0, 1.6, 0, 0, 0, 0, 0, 0, 0.104}),
                                                          std::nullopt);
    EXPECT_EQ(all.warnings(), (QStringList{bass, middle, treble, confidence("10"), leftOver("1,6"), volume("+13")}));
    // A failed analysis shows no warnings at all, whatever its numbers.
    all.ok = false;
    EXPECT_TRUE(all.warnings().isEmpty());
}

TEST(ToneMatchAnalysisImprovement, ShareOfTheDifferenceRemoved)
{
    struct Case {
        double before, after, expected;
    };
    // The improvement is (before − after) / before, clamped to 0..1: 4 → 1 gives 0.75. A before of
    // zero or below, an after above before, or a NaN gives 0, and an after below zero clamps to 1.
    for (const Case c : {Case{4, 1, 0.75}, Case{0, 0, 0}, Case{-1, -2, 0}, Case{2, 3, 0}, Case{2, 0, 1},
                         Case{2, -1, 1}, Case{std::numeric_limits<double>::quiet_NaN(), 1, 0},
                         Case{2, std::numeric_limits<double>::quiet_NaN(), 0}}) {
        ToneMatchAnalysis a;
        a.errorBeforeDb = c.before;
        a.errorAfterDb = c.after;
        EXPECT_DOUBLE_EQ(a.improvement(), c.expected) << c.before << " -> " << c.after;
    }
}

TEST(ToneMatchAnalyzer, TheWorkerAnalysesThenMergesWithTheCabinet)
{
    FakeEngineLibrary fake;
    fake.script("tm_ok", "1");
    ToneMatchRequest request;
    request.reference = {0.25f, 0.5f};
    request.referenceRate = 44100;
    request.guitar = {0.125f};
    request.guitarRate = 48000;
    request.smoothing = 12;
    request.amount = 0.5;
    request.live = true;
    request.cabinet = std::vector<float>{1.0f, 0.5f};

    const ToneMatchAnalysis a = nativeToneMatchAnalyzer(request, fake.api).result();
    const auto calls = fake.calls();
    // The arguments show the reference samples, their count and rate, then the guitar samples,
    // count and rate, then 48000, the smoothing, the amount, and live passed as 1.
    EXPECT_EQ(calls.front(), "quillo_tm_analyze([0.25|0.5],2,44100,[0.125],1,48000,48000,12,0.5,1)");
    // Merging is the last call: the cabinet and its length, the engine's correction filter
    // [1|-0.5] and its length, then 8192.
    EXPECT_EQ(calls.back(), "quillo_tm_merge_ir([1|0.5],2,[1|-0.5],2,8192)");
    EXPECT_TRUE(a.ok);
    // This equals the convolution of [1, 0.5] and [1, −0.5]: 1, then −0.5 + 0.5 = 0, then 0.5 ·
    // −0.5 = −0.25.
    EXPECT_THAT(*a.mergedIr, ElementsAre(1.0f, 0.0f, -0.25f));
    EXPECT_EQ(a.cutEnergyDb, -60.0);
    // No native result object is left alive once the worker has finished.
    EXPECT_EQ(fake.liveResults(), 0);

    // No cabinet, or an empty one: no merge, and a good analysis without a merged response.
    for (const auto& cabinet : {std::optional<std::vector<float>>{}, std::optional<std::vector<float>>{std::vector<float>{}}}) {
        fake.clearCalls();
        request.cabinet = cabinet;
        // analyzeNow runs the same routine on the calling thread, with no future involved.
        const ToneMatchAnalysis alone = analyzeNow(*fake.api, request);
        EXPECT_TRUE(alone.ok);
        EXPECT_FALSE(alone.mergedIr);
        EXPECT_THAT(fake.callsSinceClear(), ::testing::Not(::testing::Contains(::testing::StartsWith("quillo_tm_merge_ir"))));
    }

    // An engine that makes no filter leaves nothing to merge: the merge message.
    fake.script("fir_result", "0");
    request.cabinet = std::vector<float>{1.0f};
    const ToneMatchAnalysis unmerged = analyzeNow(*fake.api, request);
    EXPECT_FALSE(unmerged.ok);
    EXPECT_EQ(unmerged.message, "Não deu para juntar a correção ao gabinete.");

    // An engine failure: no merge is tried.
    fake.script("tm_ok", "0");
    fake.script("tm_message", "Gravação curta demais.");
    // The filter count is set to 2 here so that only the engine's refusal, not an empty filter,
    // can explain the missing merge.
    fake.script("fir_result", "2");
    fake.clearCalls();
    const ToneMatchAnalysis refused = nativeToneMatchAnalyzer(request, fake.api).result();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "Gravação curta demais.");
    EXPECT_FALSE(refused.mergedIr);
    EXPECT_THAT(fake.callsSinceClear(), ::testing::Not(::testing::Contains(::testing::StartsWith("quillo_tm_merge_ir"))));
}

TEST(ToneMatchAnalyzer, AnErrorInsideTheWorkerCompletesTheFutureWithIt)
{
    FakeEngineLibrary fake;
    fake.script("tm_ok", "1");
    // A count below zero makes the worker throw, and the future rethrows that same exception type
    // from waitForFinished.
    fake.script("fir_result", "-1");  // a negative count from the engine
    ToneMatchRequest request;
    request.reference = {0.5f};
    request.guitar = {0.5f};
    QFuture<ToneMatchAnalysis> future = nativeToneMatchAnalyzer(request, fake.api);
    EXPECT_THROW(future.waitForFinished(), QuilloEngineResultError);  // the error itself, not a wrapper
    // The native result is released even when the worker throws.
    EXPECT_EQ(fake.liveResults(), 0);
}

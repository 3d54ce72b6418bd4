// The effect-match block and result as the page reads them: the 21 values and
// their defaults, the metrics by position, the warnings with their exact
// numbers, the musical time, and the worker routine over the recording
// stand-in engine.
#include "fake_engine_fixture.h"

#include "features/tone_match/domain/effect_match_analysis.h"
#include "features/tone_match/infrastructure/native_effect_match_analyzer.h"

#include <gmock/gmock.h>

#include <numeric>

using namespace quillo::app;
using quillo::test::FakeEngineLibrary;

namespace {

const std::vector<double> kDefaults = {0, 350, 35, 30, 0, 12000, 60,   0,  0.8, 40, 35,
                                       70, 0, 0, 1800, 15, 30, 0, 40, 8000, 150};

// Metrics 0..13 with the given values set.
std::vector<double> metrics(std::initializer_list<std::pair<int, double>> set)
{
    std::vector<double> m(14, 0.0);
    for (const auto& [index, value] : set) m[static_cast<std::size_t>(index)] = value;
    return m;
}

std::vector<double> blocks(bool delay, bool chorus, bool reverb)
{
    std::vector<double> p = kDefaults;
    p[EffectMatchParams::kDelayOn] = delay;
    p[EffectMatchParams::kChorusOn] = chorus;
    p[EffectMatchParams::kReverbOn] = reverb;
    return p;
}

}  // namespace

TEST(EffectMatchParamsList, OrderDefaultsAndFlags)
{
    // An empty list yields the default of every field, so fromList fills missing positions from
    // the defaults rather than with zeros.
    EXPECT_EQ(EffectMatchParams::fromList({}), EffectMatchParams{});
    EXPECT_EQ(EffectMatchParams{}.toList(), kDefaults);
    EXPECT_EQ(EffectMatchParams::fromList(kDefaults), EffectMatchParams{});

    // Every position lands in its own field: 100 + i everywhere, flags on.
    std::vector<double> distinct(21);
    // iota fills 100, 101, …, 120, so the field at position i must read 100 + i; delayLowCutHz at
    // position 6 reads 106 and reverbLowCutHz at position 20 reads 120.
    std::iota(distinct.begin(), distinct.end(), 100.0);
    const EffectMatchParams p = EffectMatchParams::fromList(distinct);
    EXPECT_TRUE(p.delayOn && p.chorusOn && p.reverbOn);
    EXPECT_EQ(p.delayLowCutHz, 106);
    EXPECT_EQ(p.chorusWidthPercent, 111);  // width before level, unlike the engine's chorus parameters
    EXPECT_EQ(p.chorusLevelDb, 112);
    EXPECT_EQ(p.reverbLowCutHz, 120);
    // toList writes a flag back as 1.0, not the 100, 107 or 113 that set it, so the expected list
    // differs from the input only at positions 0, 7 and 13.
    std::vector<double> back = distinct;
    back[0] = back[7] = back[13] = 1.0;
    EXPECT_EQ(p.toList(), back);
    EXPECT_EQ(EffectMatchParams::fromList(p.toList()), p);

    // A short list keeps the defaults after it; 0.5 is off, 0.51 on.
    const EffectMatchParams shortList = EffectMatchParams::fromList(std::vector<double>{0.5, 420, 20, 10, -3, 5000, 90, 0.51});
    // The eight values cover positions 0..7. Position 0 holds 0.5 and reads as off, and position 7
    // holds 0.51 and reads as on, so a flag turns on only strictly above 0.5. Positions 8..20 keep
    // their defaults, for example chorusRateHz 0.8 and reverbLowCutHz 150.
    EXPECT_FALSE(shortList.delayOn);
    EXPECT_EQ(shortList.delayTimeMs, 420);
    EXPECT_TRUE(shortList.chorusOn);
    EXPECT_EQ(shortList.chorusRateHz, 0.8);
    EXPECT_FALSE(shortList.reverbOn);
    EXPECT_EQ(shortList.reverbLowCutHz, 150);
}

TEST(EffectMatchAnalysisMapping, MetricsByPositionAndShortLists)
{
    // Metrics are read by position: 0..2 are the delay, chorus and reverb scores, 4 is the second
    // delay, 5 the tempo, 6 the note value, 9 the chorus centre, 10 and 11 the difference before
    // and after, and 0.51 at 12 turns renderedComparison on. sameClock comes from the fourth
    // argument, not from the metrics.
    const EffectMatchAnalysis a = EffectMatchAnalysis::fromNative(
        metrics({{0, 0.9}, {1, 0.4}, {2, 0.7}, {3, 375}, {4, 250}, {5, 120}, {6, 2.4}, {9, 14}, {10, 6}, {11, 2}, {12, 0.51},
                 {13, 8000}}),
        QStringLiteral("Delay 375 ms."), true, true, blocks(true, false, true));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.message, "Delay 375 ms.");
    EXPECT_TRUE(a.found.delayOn);
    EXPECT_FALSE(a.found.chorusOn);
    EXPECT_EQ(a.delayScore, 0.9);
    EXPECT_EQ(a.chorusScore, 0.4);
    EXPECT_EQ(a.reverbScore, 0.7);
    EXPECT_EQ(a.secondDelayMs, 250);
    EXPECT_EQ(a.tempoBpm, 120);
    EXPECT_EQ(a.noteValue, 2);
    EXPECT_EQ(a.chorusCentreMs, 14);
    EXPECT_EQ(a.differenceBeforeDb, 6);
    EXPECT_EQ(a.differenceAfterDb, 2);
    EXPECT_TRUE(a.renderedComparison);
    EXPECT_TRUE(a.sameClock);
    // Note value 2 at 120 BPM maps to this text, as in the musical-time table below.
    EXPECT_EQ(a.musicalTime(), "colcheia pontuada a 120 BPM");

    // Fewer than 14 metrics: zeros, so no second delay, no musical time, no comparison.
    const EffectMatchAnalysis few = EffectMatchAnalysis::fromNative(std::vector<double>{0.9, 0.1, 0.2, 375}, {}, true,
                                                                    true, blocks(true, false, false));
    // With only four metrics, every position from 4 to 13 reads as zero.
    EXPECT_EQ(few.secondDelayMs, 0);
    EXPECT_EQ(few.musicalTime(), "");
    EXPECT_FALSE(few.renderedComparison);
    // No warning fires: the clock is the same, there is no second delay, and only the delay is
    // found, so neither chorus warning applies.
    EXPECT_TRUE(few.warnings().isEmpty());

    // failed keeps the message, clears ok, and leaves default parameters with all three blocks
    // off, both clock flags false and tempo zero.
    const EffectMatchAnalysis failed = EffectMatchAnalysis::failed(QStringLiteral("O cálculo falhou: x"));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "O cálculo falhou: x");
    EXPECT_EQ(failed.found, EffectMatchParams{});
    EXPECT_FALSE(failed.found.delayOn || failed.found.chorusOn || failed.found.reverbOn);
    EXPECT_FALSE(failed.sameClock || failed.renderedComparison);
    EXPECT_EQ(failed.tempoBpm, 0);
}

TEST(EffectMatchAnalysisWarnings, ExactTextsAndTheirThresholds)
{
    const QString fileMode = QStringLiteral(
        "Modo arquivo: as medidas dependem de você ter tocado parecido com a referência (notas soltas e pausas no fim "
        "das frases ajudam a medir o reverb).");
    const QString hiddenChorus = QStringLiteral(
        "Chorus não encontrado. Com reverb e delay juntos, um chorus pode ficar escondido nas caudas; se você ouve "
        "chorus na referência, ligue o chorus e ajuste de ouvido (e confira o reverb: ele pode ter saído um pouco mais "
        "curto).");
    // The reference centre is printed with one decimal, so 8.96 appears as "9.0".
    const auto centre = [](const char* ms) {
        return QStringLiteral("O chorus da referência balança em volta de %1 ms; o da QUILLO fica em volta de 15 ms. "
                              "Velocidade e profundidade foram copiadas.")
            .arg(QLatin1String(ms));
    };
    // The second delay is printed in whole milliseconds, so 187.6 appears as "188".
    const auto second = [](const char* ms) {
        return QStringLiteral("A referência parece ter um SEGUNDO delay (%1 ms). A QUILLO tem um delay só: foi usado o "
                              "principal.")
            .arg(QLatin1String(ms));
    };
    // Each case gives the metrics, the clock flag and the found blocks, then the exact warning
    // list in its expected order.
    struct Case {
        const char* name;
        std::vector<double> metrics;
        bool sameClock;
        std::vector<double> found;
        QStringList expected;
    };
    // The centre warning fires only when a chorus is found and its centre lies outside 9.0..21.0.
    // Both 9.0 and 21.0 are quiet. 8.96 warns even though it prints as "9.0", so the test compares
    // the unrounded value. The hidden-chorus text fires when a reverb is found without a chorus,
    // whether or not the delay is on. In the combined cases the order is second delay, then file
    // mode, then the chorus warning.
    const Case cases[] = {
        {"chorus centre 8.96", metrics({{9, 8.96}}), true, blocks(false, true, false), {centre("9.0")}},
        {"chorus centre 9.0", metrics({{9, 9.0}}), true, blocks(false, true, false), {}},
        {"chorus centre 21.0", metrics({{9, 21.0}}), true, blocks(false, true, false), {}},
        {"chorus centre 21.04", metrics({{9, 21.04}}), true, blocks(false, true, false), {centre("21.0")}},
        {"centre of a chorus not found", metrics({{9, 3}}), true, blocks(true, false, false), {}},
        {"second delay", metrics({{4, 187.6}}), true, blocks(true, false, false), {second("188")}},
        {"file mode", metrics({}), false, blocks(true, false, false), {fileMode}},
        {"reverb without chorus", metrics({}), true, blocks(false, false, true), {hiddenChorus}},
        {"all, in order", metrics({{4, 600}, {9, 30}}), false, blocks(true, true, true),
         {second("600"), fileMode, centre("30.0")}},
        {"all with the chorus hidden", metrics({{4, 600}}), false, blocks(true, false, true),
         {second("600"), fileMode, hiddenChorus}},
    };
    // Each case runs with ok both true and false and must give the same list, so ok never changes
    // the warnings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Given whatever ok is.
        for (const bool ok : {true, false})
            EXPECT_EQ(EffectMatchAnalysis::fromNative(c.metrics, {}, ok, c.sameClock, c.found).warnings(), c.expected);
    }
}

// Codes 1..6 name note values, and a fractional code rounds to the nearest one (5.6 gives code 6).
// Codes 0, 7, 1e300 and NaN give no text, and so does a tempo of zero or below. The tempo is
// printed rounded: 99.5 gives 100 and 72.4 gives 72.
TEST(EffectMatchAnalysisMusicalTime, NoteValueAndTempo)
{
    struct Case {
        double code, tempo;
        const char* expected;
    };
    for (const Case c : {Case{1, 90, "semínima a 90 BPM"}, Case{2, 120, "colcheia pontuada a 120 BPM"},
                         Case{3, 99.5, "colcheia a 100 BPM"}, Case{4, 80, "tercina de semínima a 80 BPM"},
                         Case{5, 60, "semínima pontuada a 60 BPM"}, Case{6, 72.4, "mínima a 72 BPM"},
                         Case{5.6, 100, "mínima a 100 BPM"}, Case{7, 120, ""}, Case{0, 120, ""}, Case{3, 0, ""},
                         Case{3, -10, ""}, Case{1e300, 120, ""}, Case{std::nan(""), 120, ""}}) {
        // The tempo goes in at metric position 5 and the code at position 6.
        const EffectMatchAnalysis a =
            EffectMatchAnalysis::fromNative(metrics({{5, c.tempo}, {6, c.code}}), {}, true, true, kDefaults);
        EXPECT_EQ(a.musicalTime(), QString::fromUtf8(c.expected)) << c.code << " at " << c.tempo;
    }
}

TEST(EffectMatchAnalyzer, TheWorkerSendsThePresetsValuesAndReadsTheSuggestions)
{
    FakeEngineLibrary fake;
    // These script the recording engine's replies for the ok flag and the message the analyzer
    // reads back.
    fake.script("em_ok", "1");
    fake.script("em_message", "Delay encontrado.");
    EffectMatchRequest request;
    request.reference = {0.5f, 0.25f};
    request.referenceRate = 48000;
    request.guitar = {0.125f};
    request.guitarRate = 48000;
    request.live = true;
    // Only the delay time differs from the defaults, so the sent list shows 420 at position 1 and
    // the default everywhere else.
    request.current.delayTimeMs = 420;

    const EffectMatchAnalysis a = nativeEffectMatchAnalyzer(request, fake.api).result();
    // The recorded call carries the reference samples and their count, then the reference rate,
    // the guitar samples, count and rate, then live as 1, then the current preset's 21 values.
    EXPECT_EQ(fake.calls().back(),
              "quillo_em_analyze([0.5|0.25],2,48000,[0.125],1,48000,1,"
              "[0|420|35|30|0|12000|60|0|0.8|40|35|70|0|0|1800|15|30|0|40|8000|150],512)");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.message, "Delay encontrado.");
    EXPECT_EQ(a.found.delayTimeMs, 520);  // the stand-in suggests each value plus 100
    EXPECT_TRUE(a.found.delayOn);
    EXPECT_EQ(a.tempoBpm, 5);             // and metric i = i
    EXPECT_EQ(a.noteValue, 6);
    EXPECT_TRUE(a.renderedComparison);
    // sameClock holds here because the request is live and both rates are 48000.
    EXPECT_TRUE(a.sameClock);

    // Same clock only for one live recording at one rate.
    struct Case {
        bool live;
        double referenceRate;
        bool sameClock;
    };
    // A reference rate that differs from the guitar's, or file mode, must each clear sameClock,
    // even though the other condition still holds.
    for (const Case c : {Case{true, 44100, false}, Case{false, 48000, false}}) {
        request.live = c.live;
        request.referenceRate = c.referenceRate;
        EXPECT_EQ(analyzeEffectsNow(*fake.api, request).sameClock, c.sameClock);
    }
}

// The whole effect-match analysis through the exported function, on synthetic takes
// whose effect is known (heavy: release only). Each case prints the analysis time.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <thread>

#include "analysis/effect_match_params.h"
#include "analysis/effect_match_renderer.h"
#include "quillo_engine.h"
#include "signal_kit.h"

using namespace quillo::analysis;
using namespace quillo::test;

namespace {

// Sample rate of every synthetic take unless a case picks another.
constexpr double kRate = 48000;

// Everything one call to quillo_em_analyze hands back: the return code, the 21 raw parameter
// slots, their decoded form, 14 metrics and the message text.
struct Outcome {
    int32_t ok = 0;
    EffectMatchParams params;
    std::array<double, 21> raw{};
    // Index 13 is the analysis time in milliseconds. Index 12 is 1 when the paired refinement ran
    // and 0 otherwise. The tests check indexes 0 to 12 as measures.
    std::array<double, 14> metrics{};
    std::string message;
};

// Wraps the exported function with owned buffers. A null current stands for the default settings.
// capacity is the size of the message buffer passed to the call.
Outcome analyze(const std::vector<float>& reference, const std::vector<float>& played, double referenceRate,
                double playedRate, bool live, const double* current = nullptr, int32_t capacity = 512)
{
    Outcome o;
    // At least one byte is allocated, so data() is never null even for a capacity of 0. The 'z'
    // fill means any text the call does not write shows up as z's instead of reading as empty.
    std::vector<char> message(static_cast<size_t>(std::max(capacity, 1)), 'z');
    o.ok = quillo_em_analyze(reference.data(), static_cast<int32_t>(reference.size()), referenceRate, played.data(),
                             static_cast<int32_t>(played.size()), playedRate, live ? 1 : 0, current, o.raw.data(),
                             o.metrics.data(), message.data(), capacity);
    // The raw slots are decoded even when ok is 0, because refusals must write back the caller's
    // settings and the tests compare them.
    o.params = EffectMatchParams::fromArray(o.raw.data());
    o.message = message.data();
    return o;
}

// Prints one line per case: the suggested settings, metrics 0 to 12, then the time from
// metrics[13].
void report(const char* name, const Outcome& o)
{
    std::printf("%s: ok %d delay %d %.2f ms mix %.1f fb %.1f | chorus %d %.2f Hz %.0f %% mix %.0f | reverb %d %.0f ms "
                "pre %.1f mix %.1f | metrics 0-12:", name, o.ok, o.params.delayOn, o.params.delayTimeMs,
                o.params.delayMixPercent, o.params.delayFeedbackPercent, o.params.chorusOn, o.params.chorusRateHz,
                o.params.chorusDepthPercent, o.params.chorusMixPercent, o.params.reverbOn, o.params.reverbDecayMs,
                o.params.reverbPreDelayMs, o.params.reverbMixPercent);
    for (int i = 0; i < 13; ++i) std::printf(" %.3g", o.metrics[static_cast<size_t>(i)]);
    std::printf(" | time %.0f ms\n", o.metrics[13]);
}

// Two 30-second busy phrases are built once and shared by every case. seed must be 1 or 2, and it
// picks takes[seed - 1].
const std::vector<float>& busyTake(uint32_t seed)
{
    // A function-local static is initialised once even under concurrent first calls, which the
    // two-thread case relies on.
    static const std::vector<float> takes[2] = {pluckPhrase(30, kRate, 1, PhraseStyle::kBusy),
                                                pluckPhrase(30, kRate, 2, PhraseStyle::kBusy)};
    return takes[seed - 1];
}

// Default settings with only the delay switched on and set.
EffectMatchParams delay(double ms, double feedback, double mix)
{
    EffectMatchParams p;
    p.delayOn = true;
    p.delayTimeMs = ms;
    p.delayFeedbackPercent = feedback;
    p.delayMixPercent = mix;
    return p;
}

// Unpaired: the reference is another take through `effect`.
Outcome unpaired(const char* name, const EffectMatchParams& effect)
{
    // The reference is take 2 through the effect and the played take is take 1, with live off. No
    // sample of the reference lines up with the played take.
    const Outcome o = analyze(renderThroughEffects(busyTake(2), kRate, effect), busyTake(1), kRate, kRate, false);
    report(name, o);
    return o;
}

// Paired: the reference is the played take itself through `effect`, recorded together.
Outcome paired(const char* name, const EffectMatchParams& effect, const std::vector<float>& played)
{
    // With live on and the reference rendered from the played take itself, the call may refine,
    // and the tests see metrics[12] == 1.
    const Outcome o = analyze(renderThroughEffects(played, kRate, effect), played, kRate, kRate, true);
    report(name, o);
    return o;
}

TEST(EffectMatchExport, DelayAlone)
{
    // At 1000 ms only the first echo fits in the cepstrum (lagMax 96000 samples), so
    // mix and feedback trade against each other there: its feedback is not checked.
    struct Case { const char* name; double ms, feedback, mix; int tempo, code; bool oneTap; };
    // 375 ms is three quarters of a 500 ms beat at 120, and 1000 ms is one beat at 60. The 100 ms
    // delay fits no tempo, so both its tempo and code are expected as 0.
    for (Case c : {Case{"EM-D1", 375, 35, 30, 120, 2, false}, Case{"EM-D3", 1000, 30, 30, 60, 1, true},
                   Case{"EM-D4", 100, 35, 30, 0, 0, false}}) {
        const Outcome o = unpaired(c.name, delay(c.ms, c.feedback, c.mix));
        ASSERT_EQ(o.ok, 1) << c.name;
        EXPECT_EQ(o.message, "") << c.name;
        EXPECT_TRUE(o.params.delayOn) << c.name;
        // metrics[3] is the measured delay time; the next check requires the suggested delayTimeMs
        // to be that same value exactly.
        EXPECT_NEAR(o.metrics[3], c.ms, 1.0) << c.name;
        EXPECT_EQ(o.params.delayTimeMs, o.metrics[3]) << c.name;
        EXPECT_EQ(o.metrics[5], c.tempo) << c.name;
        EXPECT_EQ(o.metrics[6], c.code) << c.name;
        if (!c.oneTap) {
            EXPECT_NEAR(o.params.delayMixPercent, c.mix, 8) << c.name;
            EXPECT_NEAR(o.params.delayFeedbackPercent, c.feedback, 15) << c.name;
        }
        EXPECT_FALSE(o.params.chorusOn) << c.name;
        EXPECT_FALSE(o.params.reverbOn) << c.name;  // the strings' own decay is no reverb
        // When a delay is found, metrics[0] must lie in (0, 1].
        EXPECT_GT(o.metrics[0], 0) << c.name;
        EXPECT_LE(o.metrics[0], 1) << c.name;
        EXPECT_EQ(o.metrics[12], 0) << c.name;  // no refinement unpaired
    }
}

TEST(EffectMatchExport, DelayPairedIsRefined)
{
    // 500 ms at 20 % feedback and 25 % mix, with the reference rendered from take 1 itself.
    const Outcome o = paired("EM-D2", delay(500, 20, 25), busyTake(1));
    ASSERT_EQ(o.ok, 1);
    EXPECT_TRUE(o.params.delayOn);
    EXPECT_NEAR(o.params.delayTimeMs, 500, 1);
    EXPECT_EQ(o.metrics[5], 90);  // the dotted eighth is tried before the quarter note at 120
    EXPECT_EQ(o.metrics[6], 2);
    // The pairing was used, so refinement ran.
    EXPECT_EQ(o.metrics[12], 1);
    EXPECT_LE(o.metrics[11], o.metrics[10]);
}

TEST(EffectMatchExport, NothingFound)
{
    // The unpaired pass compares two different dry takes. The live pass hands in take 1 as both
    // reference and played, so the two are identical and there is no effect to find.
    for (bool live : {false, true}) {
        // Starts from the default slots so that only the slots changed below differ from the
        // defaults.
        std::array<double, 21> current = EffectMatchParams{}.toArray();
        current[1] = 420;     // settings the analysis does not estimate stay the caller's
        current[4] = -6;      // levels are set to 0
        current[11] = 55;
        current[12] = 3;
        current[0] = current[7] = current[13] = 1;  // flags are switched off
        const Outcome o = analyze(live ? busyTake(1) : busyTake(2), busyTake(1), kRate, kRate, live, current.data());
        report(live ? "EM-N2" : "EM-N1", o);
        ASSERT_EQ(o.ok, 1);
        EXPECT_EQ(o.message, "Não achei delay, chorus nem reverb claros na referência.");
        // The expected result is the caller's array with the three flags and slots 4, 12 and 17
        // zeroed. Slot 17 already holds 0 in the defaults, so only six slots actually change.
        std::array<double, 21> expected = current;
        expected[0] = expected[7] = expected[13] = 0;
        expected[4] = expected[12] = expected[17] = 0;
        // Both branches expect the same settings and differ only in whether refinement ran.
        if (live) {  // the refinement leaves switched-off effects alone
            EXPECT_EQ(o.raw, expected);
            EXPECT_EQ(o.metrics[12], 1);
        } else {
            EXPECT_EQ(o.raw, expected);
            EXPECT_EQ(o.metrics[12], 0);
        }
    }
}

TEST(EffectMatchExport, LiveTakesAtTwoRatesAreAnalysedUnpaired)
{
    // Rendered at 44100 Hz while the reference is at 48000 Hz, so the two cannot be paired sample
    // by sample.
    const std::vector<float> played = pluckPhrase(30, 44100, 1, PhraseStyle::kBusy);
    const Outcome o = analyze(renderThroughEffects(busyTake(2), kRate, delay(375, 35, 30)), played, kRate, 44100, true);
    report("EM-M1", o);
    ASSERT_EQ(o.ok, 1);
    EXPECT_TRUE(o.params.delayOn);
    EXPECT_NEAR(o.params.delayTimeMs, 375, 1);
    // Different rates force the unpaired path even though live is on; the delay is still read in
    // milliseconds.
    EXPECT_EQ(o.metrics[12], 0);
}

TEST(EffectMatchExport, RefusalsKeepTheCallersSettings)
{
    const std::vector<float> loud = pinkNoise(8, kRate, 3);
    const std::vector<float> silent(static_cast<size_t>(8 * kRate), 0.0f);
    std::array<double, 21> current{};
    // Slots hold 10 to 30, each distinct, so a swapped or reset slot shows up. The flags at 0, 7
    // and 13 hold 10, 17 and 23, and fromArray/toArray turns each of them into 1.
    for (size_t i = 0; i < current.size(); ++i) current[i] = 10.0 + static_cast<double>(i);
    // 8 s at kRate is 384000 samples, so this take has 383999. The "silent played" case shows that
    // 384000 samples get past the length check.
    const std::vector<float> shortTake(loud.begin(), loud.end() - 1);
    struct Case { const char* name; const std::vector<float>* reference; const std::vector<float>* played; double rate; const char* message; };
    // Going by the expected messages, a rate of 0 gets past the length check and is refused for
    // low level, while negative and NaN rates are refused as too short.
    for (Case c : {Case{"one sample short", &shortTake, &loud, kRate, "Áudio curto demais: grave pelo menos 10 segundos tocando."},
                   Case{"played short", &loud, &shortTake, kRate, "Áudio curto demais: grave pelo menos 10 segundos tocando."},
                   Case{"silent reference", &silent, &silent, kRate, "A referência quase não tem som (ou está muito baixa)."},
                   Case{"silent played", &loud, &silent, kRate, "O som da QUILLO quase não tem som: toque mais tempo."},
                   Case{"rate 0", &loud, &loud, 0.0, "A referência quase não tem som (ou está muito baixa)."},
                   Case{"negative rate", &loud, &loud, -48000.0, "Áudio curto demais: grave pelo menos 10 segundos tocando."},
                   Case{"NaN rate", &loud, &loud, std::nan(""), "Áudio curto demais: grave pelo menos 10 segundos tocando."}}) {
        const Outcome o = analyze(*c.reference, *c.played, c.rate, c.rate, false, current.data());
        EXPECT_EQ(o.ok, 0) << c.name;
        EXPECT_EQ(o.message, c.message) << c.name;
        // Refusals write back the caller's settings after the same flag normalisation, not the raw
        // input.
        EXPECT_EQ(o.raw, EffectMatchParams::fromArray(current.data()).toArray()) << c.name;
        // Every measure is zeroed on refusal; only the elapsed time at index 13 may be nonzero.
        for (int i = 0; i < 13; ++i) EXPECT_EQ(o.metrics[static_cast<size_t>(i)], 0.0) << c.name << " metric " << i;
        EXPECT_GE(o.metrics[13], 0.0);
    }
    // Null samples, negative counts; null current settings stand for the defaults.
    double params[21];
    // This call passes a null reference, a negative played count, and a null message buffer with
    // capacity 0. It is still refused, and it still writes the default settings because current is
    // null.
    EXPECT_EQ(quillo_em_analyze(nullptr, 480000, kRate, loud.data(), -5, kRate, 0, nullptr, params, nullptr, nullptr, 0), 0);
    EXPECT_EQ(EffectMatchParams::fromArray(params).toArray(), EffectMatchParams{}.toArray());
    // A one-byte buffer holds only the end of the text.
    const Outcome tiny = analyze(shortTake, loud, kRate, kRate, false, nullptr, 1);
    EXPECT_EQ(tiny.message, "");
}

// Below 8000 Hz the measures used to come out as NaN with ok set (reference
// rates of 200 to 354 Hz); such rates are now refused with their message.
TEST(EffectMatchExport, RatesTooLowForTheAnalysisAreRefusedAndTheLowestUsableGivesFiniteMetrics)
{
    constexpr char kLow[] = "Taxa de amostragem baixa demais para a análise: use pelo menos 8000 Hz.";
    std::array<double, 21> current{};
    for (size_t i = 0; i < current.size(); ++i) current[i] = 10.0 + static_cast<double>(i);
    struct Case { double referenceRate, playedRate; };
    // Low rates are refused on either side: four reference rates below 8000 Hz, and one played
    // rate of 300 Hz against a 48000 Hz reference.
    for (Case c : {Case{200, 48000}, Case{300, 48000}, Case{354, 48000}, Case{7999, 48000}, Case{48000, 300}}) {
        // Eight seconds at each rate keeps every take as long in time as the accepted ones, so
        // only the rate decides the refusal.
        const std::vector<float> reference = pinkNoise(8, c.referenceRate, 5);
        const std::vector<float> played = pinkNoise(8, c.playedRate, 6);
        const Outcome o = analyze(reference, played, c.referenceRate, c.playedRate, false, current.data());
        EXPECT_EQ(o.ok, 0) << c.referenceRate << " / " << c.playedRate;
        EXPECT_EQ(o.message, kLow) << c.referenceRate << " / " << c.playedRate;
        EXPECT_EQ(o.raw, EffectMatchParams::fromArray(current.data()).toArray());
        for (int i = 0; i < 13; ++i) EXPECT_EQ(o.metrics[static_cast<size_t>(i)], 0.0) << "metric " << i;
    }
    // 8000 Hz is the lowest rate accepted. A delay there must give an answer with every metric and
    // every setting finite.
    const std::vector<float> reference = renderThroughEffects(pinkNoise(9, 8000, 7), 8000, delay(375, 35, 30));
    const Outcome o = analyze(reference, pinkNoise(9, 8000, 8), 8000, 8000, false);
    EXPECT_EQ(o.ok, 1) << o.message;
    for (double m : o.metrics) EXPECT_TRUE(std::isfinite(m));
    for (double p : o.raw) EXPECT_TRUE(std::isfinite(p));
}

TEST(EffectMatchExport, NonFiniteSamplesAreHeardAsSilence)
{
    std::vector<float> reference = renderThroughEffects(busyTake(2), kRate, delay(375, 35, 30));
    // The step 4801 is odd, so the index parity alternates. Sample 1000 becomes infinity, 5801
    // NaN, 10602 infinity, and so on to the end.
    for (size_t i = 1000; i < reference.size(); i += 4801) reference[i] = (i % 2) ? NAN : INFINITY;
    const Outcome o = analyze(reference, busyTake(1), kRate, kRate, false);
    report("non-finite", o);
    ASSERT_EQ(o.ok, 1);
    EXPECT_TRUE(o.params.delayOn);
    EXPECT_NEAR(o.params.delayTimeMs, 375, 1);
}

// A width of 0 makes the renderer treat both channels alike, so the reference carries a mono
// chorus.
EffectMatchParams monoChorus(double rate, double depth, double mix)
{
    EffectMatchParams p;
    p.chorusOn = true;
    p.chorusRateHz = rate;
    p.chorusDepthPercent = depth;
    p.chorusMixPercent = mix;
    p.chorusStereoWidthPercent = 0;
    return p;
}

// The caller's current settings carry the rig's chorus width, as the application's do.
const double* widthZero()
{
    // Built once by an immediately invoked lambda and shared by every call.
    static const std::array<double, 21> current = [] {
        EffectMatchParams p;
        p.chorusStereoWidthPercent = 0;
        return p.toArray();
    }();
    return current.data();
}

// A mono chorus on band-limited noise (see the chorus search tests for why plucked
// strings and wide choruses are not found).
Outcome chorusUnpaired()
{
    // Reference from dark noise seed 2, played from seed 1: unpaired, like the delay cases.
    const std::vector<float> reference = renderThroughEffects(darkNoise(30, kRate, 2), kRate, monoChorus(0.8, 40, 35));
    return analyze(reference, darkNoise(30, kRate, 1), kRate, kRate, false, widthZero());
}

TEST(EffectMatchExport, ChorusAlone)
{
    const Outcome c1 = chorusUnpaired();
    report("EM-C1", c1);
    ASSERT_EQ(c1.ok, 1);
    EXPECT_TRUE(c1.params.chorusOn);
    EXPECT_NEAR(c1.params.chorusRateHz, 0.8, 0.08);
    EXPECT_GE(c1.params.chorusDepthPercent, 28);
    EXPECT_LE(c1.params.chorusDepthPercent, 55);
    EXPECT_GE(c1.params.chorusMixPercent, 15);
    EXPECT_LE(c1.params.chorusMixPercent, 50);
    // metrics[9] is the chorus centre delay in milliseconds, as the guitar tests print it.
    EXPECT_NEAR(c1.metrics[9], 15, 1.5);
    EXPECT_GT(c1.metrics[1], 0);
    EXPECT_FALSE(c1.params.delayOn);

    const std::vector<float> played = darkNoise(30, kRate, 1);
    // The reference is rendered from the played take itself with live on, so the chorus estimate
    // goes through refinement.
    const Outcome c2 = analyze(renderThroughEffects(played, kRate, monoChorus(2.0, 25, 50)), played, kRate, kRate,
                               true, widthZero());
    report("EM-C2", c2);
    ASSERT_EQ(c2.ok, 1);
    EXPECT_TRUE(c2.params.chorusOn);
    EXPECT_NEAR(c2.params.chorusRateHz, 2.0, 0.2);
    EXPECT_EQ(c2.metrics[12], 1);
}

EffectMatchParams reverb(double decay, double preDelay, double mix)
{
    EffectMatchParams p;
    p.reverbOn = true;
    p.reverbDecayMs = decay;
    p.reverbPreDelayMs = preDelay;
    p.reverbMixPercent = mix;
    return p;
}

TEST(EffectMatchExport, ReverbPairedIsReadFromTheMeasuredResponse)
{
    // 2.5 s decay, 20 ms pre-delay, 30 % mix, paired on take 1.
    const Outcome o = paired("EM-R1", reverb(2500, 20, 30), busyTake(1));
    ASSERT_EQ(o.ok, 1);
    EXPECT_TRUE(o.params.reverbOn);
    EXPECT_NEAR(o.params.reverbDecayMs, 2500, 750);
    EXPECT_NEAR(o.params.reverbPreDelayMs, 20, 10);
    EXPECT_NEAR(o.params.reverbMixPercent, 30, 10);
    EXPECT_GT(o.metrics[7], 250);
    // The reported pre-delay is the measured one, unchanged.
    EXPECT_EQ(o.metrics[8], o.params.reverbPreDelayMs);
    EXPECT_GT(o.metrics[2], 0);
    EXPECT_FALSE(o.params.delayOn);
}

TEST(EffectMatchExport, ReverbUnpairedIsFittedThroughDecays)
{
    // Phrased takes are used for both sides here instead of the busy ones.
    const std::vector<float> played = pluckPhrase(30, kRate, 1, PhraseStyle::kPhrased);
    const std::vector<float> other = pluckPhrase(30, kRate, 2, PhraseStyle::kPhrased);
    const Outcome o = analyze(renderThroughEffects(other, kRate, reverb(2000, 15, 30)), played, kRate, kRate, false);
    report("EM-R2", o);
    ASSERT_EQ(o.ok, 1);
    EXPECT_TRUE(o.params.reverbOn);
    EXPECT_NEAR(o.params.reverbDecayMs, 2000, 800);
    EXPECT_GT(o.metrics[10], o.metrics[11]);
    // Unpaired, the suggested decay is metrics[7] exactly.
    EXPECT_EQ(o.metrics[7], o.params.reverbDecayMs);
}

TEST(EffectMatchExport, DelayIsDividedOutOfTheMeasuredReverb)
{
    // Only the decay is set; pre-delay and mix keep the defaults of 15 ms and 30 %. The decay
    // tolerance is 0.35 × 1800 = 630 ms.
    EffectMatchParams both = delay(375, 35, 30);
    both.reverbOn = true;
    both.reverbDecayMs = 1800;
    const Outcome o = paired("EM-DR", both, busyTake(1));
    ASSERT_EQ(o.ok, 1);
    EXPECT_TRUE(o.params.delayOn);
    EXPECT_TRUE(o.params.reverbOn);
    EXPECT_NEAR(o.params.delayTimeMs, 375, 1);
    EXPECT_NEAR(o.params.reverbDecayMs, 1800, 0.35 * 1800);
}

TEST(EffectMatchExport, RunsAreRepeatableAndIndependent)
{
    const auto delayed = [] { return unpaired("EM-D1", delay(375, 35, 30)); };
    // A chorus analysis runs between the two delay runs, so state left behind by one analysis
    // would change the repeat.
    const Outcome d1 = delayed(), c1 = chorusUnpaired();
    const Outcome d1Again = delayed();
    EXPECT_EQ(d1Again.raw, d1.raw);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(d1Again.metrics[static_cast<size_t>(i)], d1.metrics[static_cast<size_t>(i)]) << i;

    // Two analyses at once share nothing: each gives its sequential answer.
    Outcome d1Thread, c1Thread;
    // The threads write separate Outcome objects captured by reference; join comes before any
    // read.
    std::thread a([&] { d1Thread = delayed(); });
    std::thread b([&] { c1Thread = chorusUnpaired(); });
    a.join();
    b.join();
    EXPECT_EQ(d1Thread.raw, d1.raw);
    EXPECT_EQ(c1Thread.raw, c1.raw);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(d1Thread.metrics[static_cast<size_t>(i)], d1.metrics[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(c1Thread.metrics[static_cast<size_t>(i)], c1.metrics[static_cast<size_t>(i)]) << i;
    }
}

}  // namespace

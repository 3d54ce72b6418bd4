/* The tone-match exports seen from C11 with plain buffers: a real analysis
   read back through every accessor, then null pointers and negative counts,
   which must give the documented neutral answers without touching memory. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "c_check.h"
#include "quillo_engine.h"

/* Drives the quillo_tm_* C exports with plain static buffers in three stages. First, noise against
   a half-level copy of itself is analysed and read back through every accessor. Next, a low-passed
   copy is analysed under different output rates and smoothings to see which outputs change. Last,
   null pointers, negative counts and bad indexes must return zero or the short-audio refusal
   without writing anything. Only the first stage fills `reference`, and later stages reuse it and
   `played` as left behind, so the call order in main matters. The curve and taps buffers carry
   eight spare slots, so a write past the requested count shows up. */
enum { kSamples = 65536, kGrid = 479, kTaps = 2048 };

static float reference[kSamples];
static float played[kSamples];
static float curve[kGrid + 8];
static float taps[kTaps + 8];

/* A linear congruential step per sample: the top 24 bits of the state divided by 2^23 lie in [0,
   2), so after subtracting 1 and scaling, each value lies in [-0.25, 0.25). The same seed always
   gives the same noise. */
static void fillNoise(float* x, int n, uint32_t seed)
{
    for (int i = 0; i < n; ++i) {
        seed = 1664525u * seed + 1013904223u;
        x[i] = (float)((double)(seed >> 8) / 8388608.0 - 1.0) * 0.25f;
    }
}

/* Exact comparison, used to prove that refused calls left the -7 sentinel in place, spare slots
   included. */
static int allEqual(const float* x, int n, float value)
{
    for (int i = 0; i < n; ++i)
        if (x[i] != value) return 0;
    return 1;
}

static void analysisWithPlainBuffers(void)
{
    fillNoise(reference, kSamples, 1);
    /* Half amplitude is a level ratio of 2, which is 20·log10(2) ≈ 6.02 dB, the value checked in
       slot 0 below. */
    for (int i = 0; i < kSamples; ++i) played[i] = 0.5f * reference[i]; /* 6 dB quieter, same tone */

    ToneMatchResult* r = quillo_tm_analyze(reference, kSamples, 48000.0, played, kSamples, 48000.0, 0.0, 6, 1.0, 1);
    CHECK(r != NULL);
    CHECK(quillo_tm_result_ok(r) == 1);
    CHECK(strcmp(quillo_tm_result_message(r), "") == 0);

    double scalars[16];
    /* The -99 sentinel shows which slots the accessor left alone. It reports 10 written, so slot
       10 must keep it. */
    for (int i = 0; i < 16; ++i) scalars[i] = -99.0;
    CHECK(quillo_tm_result_scalars(r, scalars, 16) == 10);
    CHECK(fabs(scalars[0] - 20.0 * log10(2.0)) < 1e-6); /* level difference */
    CHECK(scalars[3] == 15.0 && scalars[4] == 15.0);     /* kept frames of 65536 samples */
    CHECK(scalars[5] == 0.0);                           /* no lag */
    CHECK(scalars[9] > 0.999);                          /* fully coherent */
    CHECK(scalars[10] == -99.0);                        /* nothing past the tenth */

    /* Curve indexes 0 to 6 are accepted and each returns the full 479 values even when more room
       is offered. Index 7 is refused further down. */
    for (int index = 0; index < 7; ++index) CHECK(quillo_tm_result_curve(r, index, curve, kGrid + 8) == kGrid);
    CHECK(quillo_tm_result_curve(r, 0, curve, kGrid) == kGrid);
    CHECK(curve[0] == 20.0f);
    CHECK(quillo_tm_result_fir(r, taps, kTaps + 8) == kTaps);
    CHECK(fabsf(taps[0] - 1.0f) < 1e-5f);

    /* A small capacity gets the first values. */
    float three[3] = {0};
    /* With a capacity below the grid, the call returns the capacity and fills only that prefix. */
    CHECK(quillo_tm_result_curve(r, 0, three, 3) == 3);
    CHECK(three[0] == 20.0f && three[1] > 20.0f && three[2] > three[1]);
    /* The -1.5 in slot 4 checks that a capacity of 4 stops the copy after four values. */
    double four[5] = {0, 0, 0, 0, -1.5};
    CHECK(quillo_tm_result_scalars(r, four, 4) == 4);
    CHECK(four[3] == 15.0 && four[4] == -1.5);
    quillo_tm_result_free(r);
}

/* Taps and the played curve of one analysis of a tilted copy of the reference. */
static void analyseTilted(double outputRate, int32_t smoothing, float* firOut, float* playedCurve)
{
    /* Each sample moves `previous` a fifth of the way toward the reference, which dulls the highs.
       `played` is overwritten, and later tests analyse this filtered copy. */
    float previous = 0.0f;
    for (int i = 0; i < kSamples; ++i) { /* a one-pole low-pass: a tone to correct */
        previous += 0.2f * (reference[i] - previous);
        played[i] = previous;
    }
    ToneMatchResult* r = quillo_tm_analyze(reference, kSamples, 48000.0, played, kSamples, 48000.0, outputRate,
                                           smoothing, 1.0, 0);
    CHECK(quillo_tm_result_ok(r) == 1);
    CHECK(quillo_tm_result_fir(r, firOut, kTaps) == kTaps);
    CHECK(quillo_tm_result_curve(r, 2, playedCurve, kGrid) == kGrid);
    quillo_tm_result_free(r);
}

static void optionsAsTheExportReadsThem(void)
{
    static float firA[kTaps], firB[kTaps], curveA[kGrid], curveB[kGrid];
    analyseTilted(48000.0, 6, firA, curveA);
    analyseTilted(0.0, 5, firB, curveB); /* output rate 0 is 48 kHz; smoothing 5 is 6 */
    /* Output rate 0 with smoothing 5 must give bit-identical taps and curves to 48000 with 6,
       hence memcmp rather than a tolerance. */
    CHECK(memcmp(firA, firB, sizeof firA) == 0 && memcmp(curveA, curveB, sizeof curveA) == 0);
    analyseTilted(-1.0, 3, firB, curveB); /* a third of an octave smooths more */
    CHECK(memcmp(firA, firB, sizeof firA) != 0 && memcmp(curveA, curveB, sizeof curveA) != 0);
    analyseTilted(44100.0, 6, firB, curveB); /* the filter follows the output rate */
    /* Only the taps may change at 44.1 kHz; the played curve must stay identical byte for byte. */
    CHECK(memcmp(firA, firB, sizeof firA) != 0 && memcmp(curveA, curveB, sizeof curveA) == 0);
}

static void nullPointersAndNegativeCounts(void)
{
    /* Missing or negative-length recordings: the short-audio refusal, never a crash. */
    const char* tooShort = "\xC3\x81udio curto demais: grave pelo menos 5 segundos tocando.";
    /* Two null inputs and two negative lengths, including a negative played length with the last
       flag set to 1. */
    ToneMatchResult* cases[] = {
        quillo_tm_analyze(NULL, kSamples, 48000.0, played, kSamples, 48000.0, 48000.0, 6, 1.0, 0),
        quillo_tm_analyze(reference, kSamples, 48000.0, NULL, kSamples, 48000.0, 48000.0, 6, 1.0, 0),
        quillo_tm_analyze(reference, -kSamples, 48000.0, played, kSamples, 48000.0, 48000.0, 6, 1.0, 0),
        quillo_tm_analyze(reference, kSamples, 48000.0, played, -1, 48000.0, 48000.0, 6, 1.0, 1),
    };
    for (int i = 0; i < 4; ++i) {
        CHECK(cases[i] != NULL);
        CHECK(quillo_tm_result_ok(cases[i]) == 0);
        CHECK(strcmp(quillo_tm_result_message(cases[i]), tooShort) == 0);
        double scalars[10];
        CHECK(quillo_tm_result_scalars(cases[i], scalars, 10) == 10);
        /* Even a refused result reports all 10 scalars, with slot 3 at 0 and slot 9 at -1. */
        CHECK(scalars[3] == 0.0 && scalars[9] == -1.0);
        CHECK(quillo_tm_result_curve(cases[i], 0, curve, kGrid) == 0);
        CHECK(quillo_tm_result_fir(cases[i], taps, kTaps) == 0);
        quillo_tm_result_free(cases[i]);
    }

    ToneMatchResult* r = quillo_tm_analyze(reference, kSamples, 48000.0, played, kSamples, 48000.0, 48000.0, 6, 1.0, 0);
    /* Sentinel fill over the whole arrays, so the allEqual check below also covers the spare
       slots. */
    for (int i = 0; i < kGrid + 8; ++i) curve[i] = -7.0f;
    for (int i = 0; i < kTaps + 8; ++i) taps[i] = -7.0f;
    CHECK(quillo_tm_result_curve(r, -1, curve, kGrid) == 0);
    CHECK(quillo_tm_result_curve(r, 7, curve, kGrid) == 0);
    CHECK(quillo_tm_result_curve(r, 0, curve, -5) == 0);
    CHECK(quillo_tm_result_curve(r, 0, curve, 0) == 0);
    CHECK(quillo_tm_result_curve(r, 0, NULL, kGrid) == 0);
    CHECK(quillo_tm_result_fir(r, taps, -5) == 0);
    CHECK(quillo_tm_result_fir(r, NULL, kTaps) == 0);
    CHECK(allEqual(curve, kGrid + 8, -7.0f) && allEqual(taps, kTaps + 8, -7.0f));
    double scalars[2] = {-7.0, -7.0};
    /* Neither a negative capacity nor a null buffer may write anything, so scalars[0] must still
       hold -7. */
    CHECK(quillo_tm_result_scalars(r, scalars, -1) == 0);
    CHECK(quillo_tm_result_scalars(r, NULL, 10) == 0);
    CHECK(scalars[0] == -7.0);
    quillo_tm_result_free(r);

    /* A null result gives 0, an empty message and not-ok from every accessor, and freeing it must
       return quietly. */
    CHECK(quillo_tm_result_curve(NULL, 0, curve, kGrid) == 0);
    CHECK(quillo_tm_result_fir(NULL, taps, kTaps) == 0);
    CHECK(quillo_tm_result_scalars(NULL, scalars, 10) == 0);
    CHECK(strcmp(quillo_tm_result_message(NULL), "") == 0);
    CHECK(quillo_tm_result_ok(NULL) == 0);
    quillo_tm_result_free(NULL);

    /* The merge: [2] * [3], then every refusal with out and tailDb untouched. */
    const float two = 2.0f, three = 3.0f;
    float out[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
    double tailDb = 1.0;
    /* One sample of 2 merged with one of 3 gives the single value 6. out[1] keeps -7, and tailDb
       is written as -200. */
    CHECK(quillo_tm_merge_ir(&two, 1, &three, 1, out, 4, &tailDb) == 1);
    CHECK(out[0] == 6.0f && out[1] == -7.0f && tailDb == -200.0);
    out[0] = -7.0f;
    tailDb = 1.0;
    /* Each refusal returns 0. out[0] and tailDb were reset just before, so the check after these
       calls proves none of them wrote. */
    CHECK(quillo_tm_merge_ir(&two, 1, &three, -1, out, 4, &tailDb) == 0);
    CHECK(quillo_tm_merge_ir(&two, 1, &three, 1, out, -4, &tailDb) == 0);
    CHECK(quillo_tm_merge_ir(&two, 1, NULL, 1, out, 4, &tailDb) == 0);
    CHECK(quillo_tm_merge_ir(&two, 1, &three, 1, NULL, 4, &tailDb) == 0);
    CHECK(allEqual(out, 4, -7.0f) && tailDb == 1.0);
    /* No first response (null or negative length): the second, copied. */
    CHECK(quillo_tm_merge_ir(NULL, 1, &three, 1, out, 4, &tailDb) == 1);
    /* On the copy path a null tailDb is accepted, and tailDb keeps the 1.0 from the earlier
       refusals. */
    CHECK(quillo_tm_merge_ir(&two, -3, &three, 1, out, 4, NULL) == 1);
    CHECK(out[0] == 3.0f && out[1] == -7.0f && tailDb == 1.0);
}

int main(void)
{
    analysisWithPlainBuffers();
    optionsAsTheExportReadsThem();
    nullPointersAndNegativeCounts();
    /* The exit status is 0 only when no CHECK failed. */
    if (failures == 0) printf("the tone-match exports answered plain buffers, nulls and negative counts as documented\n");
    return failures == 0 ? 0 : 1;
}

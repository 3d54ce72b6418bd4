/*
 * Builds the rack's fifteen built-in presets and compiles a parameter block into the per-sample
 * values the rack's processing loop reads. The preset builder starts each slot from a default
 * block and fills it through small helpers: `tap` for delay taps, `applyShared` for the block-wide
 * fields and `plate` for the reverb. `compileRack80Values` clamps every setting to its range and
 * scales the feedback of each line. It then updates each tap's glide and crossfade state and
 * redesigns the tap filters through `designFilter`, which skips a filter whose corner has not
 * moved. A call with `reset` set (at prepare or after a rate change) puts every glide at its
 * target and clears the filters. Later calls with `reset` clear leave unchanged taps untouched.
 */
#include "rack80_presets.h"

#include <cmath>

namespace quillo::dsp::nodes {

using rack80::clampValue;

namespace {

// The wrapper type picks the `tap` overload, so each call states whether its number is
// milliseconds or beats.
struct Ms { float value; };
struct Beats { float value; };

// `timeMs` and `beats` default to 0, so exactly one of them is set by the overloads below; the
// other eight fields have no defaults and every row lists them.
struct TapRow {
    float timeMs = 0.0f, beats = 0.0f;
    float levelDb, pan, feedback, cross, lowCut, highCut, depthMs, phase;
};

// `invert` is not in the row and keeps its default, false.
Rack80TapParams tap(TapRow row)
{
    Rack80TapParams t;
    t.timeMs = row.timeMs;
    t.beats = row.beats;
    t.levelDb = row.levelDb;
    t.pan = row.pan;
    t.feedbackPercent = row.feedback;
    t.crossFeedbackPercent = row.cross;
    t.lowCutHz = row.lowCut;
    t.highCutHz = row.highCut;
    t.modDepthMs = row.depthMs;
    t.lfoPhase = row.phase;
    return t;
}

// time, level, pan, feedback %, cross %, low cut, high cut, depth ms, phase
Rack80TapParams tap(Ms time, float levelDb, float pan, float feedback, float cross, float lowCut, float highCut,
                    float depthMs, float phase)
{
    // `beats` stays 0, so the compiler uses `timeMs`.
    return tap(TapRow{time.value, 0.0f, levelDb, pan, feedback, cross, lowCut, highCut, depthMs, phase});
}

Rack80TapParams tap(Beats time, float levelDb, float pan, float feedback, float cross, float lowCut, float highCut,
                    float depthMs, float phase)
{
    // `timeMs` stays 0; a `Beats` value of 0 or below would fall back to it and compile to the
    // 5-sample minimum delay.
    return tap(TapRow{0.0f, time.value, levelDb, pan, feedback, cross, lowCut, highCut, depthMs, phase});
}

// Brace rows in `buildRack80Presets` follow this field order. For example, `{0, -96, 42, ...}`
// leaves the left input at 0 dB, mutes the right one (at or below -90 dB) and sets diffusion to 42
// %.
struct SharedRow {
    float inputLeftDb, inputRightDb, diffusionPercent, lfoRateHz, duckDepthDb, duckThresholdDb, duckReleaseMs,
        delayMix;
    bool lofi, reverbOn, reverbAfterDelays;
    float reverbMix;
};

// Fields outside the row, such as `bpm`, `glidePercent` and `outputDb`, keep the defaults of the
// fresh block.
void applyShared(Rack80ParameterBlock& b, const SharedRow& r)
{
    b.inputLeftDb = r.inputLeftDb;
    b.inputRightDb = r.inputRightDb;
    b.diffusionPercent = r.diffusionPercent;
    b.lfoRateHz = r.lfoRateHz;
    b.duckDepthDb = r.duckDepthDb;
    b.duckThresholdDb = r.duckThresholdDb;
    b.duckReleaseMs = r.duckReleaseMs;
    b.delayMix = r.delayMix;
    b.lofi = r.lofi;
    b.reverbOn = r.reverbOn;
    b.reverbAfterDelays = r.reverbAfterDelays;
    b.reverbMix = r.reverbMix;
}

// decay, bass ratio, crossover, damping, pre-delay, size, diffusion, bandwidth, mod rate, excursion
Rack80ReverbParams plate(float decay, float bassRatio, float crossover, float damping, float preDelayMs, float size,
                         float diffusion, float bandwidth, float modRate, float excursion)
{
    // `width` and `freeze` are not set and keep their defaults, 1 and false.
    Rack80ReverbParams r;
    r.decaySeconds = decay;
    r.bassRatio = bassRatio;
    r.crossoverHz = crossover;
    r.dampingHz = damping;
    r.preDelayMs = preDelayMs;
    r.size = size;
    r.diffusion = diffusion;
    r.bandwidthHz = bandwidth;
    r.modRateHz = modRate;
    r.modExcursionMs = excursion;
    return r;
}

float dbToGain(double db) noexcept
{
    // NaN fails `db == db` and, like anything at or below -90 dB, gives 0. The upper clamp caps
    // the gain at 10^10. Example: -6 dB gives 10^-0.3 ≈ 0.501.
    return db <= -90.0 || !(db == db) ? 0.0f : static_cast<float>(std::pow(10.0, clampValue(db, -90.0, 200.0) / 20.0));
}

// Coefficients of the tap's state-variable filter, recomputed only when its
// corner moved, so a recompile of the same block leaves the filter untouched.
void designFilter(Rack80TapFilter& filter, double hz, bool on, bool highPass, double sr) noexcept
{
    filter.on = on;
    filter.highPass = highPass;
    // A filter that is off, or whose requested corner equals the stored one, keeps its
    // coefficients and states.
    if (!on || static_cast<float>(hz) == filter.frequency) return;
    // Kept below 0.45·sr because tan(π·f/sr) grows without bound as f nears sr/2; at 48 kHz the
    // limit is 21600 Hz.
    const double f = clampValue(hz, 10.0, 0.45 * sr);
    // Prewarped gain of the state-variable filter, and damping k = √2 for Q 0.7071. Example: f
    // 12000 Hz at 48 kHz gives g = tan(π/4) = 1 and a1 = 1/(1 + 1 + 1.4142) ≈ 0.2929, which is
    // also a2 and a3.
    const double g = std::tan(M_PI * f / sr);
    const double k = std::sqrt(2.0);
    const double a1 = 1.0 / (1.0 + g * (g + k));
    filter.a1 = static_cast<float>(a1);
    filter.a2 = static_cast<float>(g * a1);
    filter.a3 = static_cast<float>(g * g * a1);
    filter.k = static_cast<float>(k);
    // Stores the requested corner, not the clamped one, so the next compile of the same value
    // matches the test at the top.
    filter.frequency = static_cast<float>(hz);
}

}  // namespace

Rack80PresetTable buildRack80Presets()
{
    Rack80PresetTable t{};
    // Each slot is reset to a default block, whose taps sit at -96 dB with no feedback. The
    // returned pointer points into `t`, which lives until it is returned.
    const auto fresh = [&t](int32_t i, std::string_view id, std::string_view name, std::string_view macro) {
        t[static_cast<size_t>(i)] = Rack80Preset{id, name, macro, Rack80ParameterBlock{}};
        return &t[static_cast<size_t>(i)].params;
    };
    Rack80ParameterBlock* p = nullptr;

    // Circular: three taps on the left line, heard from the left input only.
    const Rack80TapParams circular[3] = {
        tap(Ms{888}, 0, 0, 30, 0, 0, 0, 0, 0),
        tap(Ms{584}, -6, 0, 0, 0, 0, 0, 0, 0),
        tap(Ms{292}, -6, 50, 0, 0, 0, 0, 0, 0)};
    // Placed at indices 3 and 4, so these taps read the right line.
    const Rack80TapParams pan[2] = {
        tap(Ms{768}, -9, -50, 31, 0, 0, 0, 0, 0),
        tap(Ms{376}, 0, 50, 0, 0, 0, 0, 0, 0)};

    // The right input at -96 dB is muted, so only the left input feeds the three left-line taps.
    p = fresh(0, "01_circular_80", "Circular 80", "Difusao");
    for (int32_t k = 0; k < 3; ++k) p->taps[k] = circular[k];
    applyShared(*p, {0, -96, 42, 0, 0, -40, 400, 0.45f, false, false, true, 0.25f});

    p = fresh(1, "02_pan_delay_80", "Pan Delay 80", "Mix");
    p->taps[3] = pan[0];
    p->taps[4] = pan[1];
    applyShared(*p, {-96, 0, 0, 0, 0, -40, 400, 0.45f, false, false, true, 0.25f});

    p = fresh(2, "03_circular_pan_80", "Circular + Pan 80", "Difusao");
    for (int32_t k = 0; k < 3; ++k) p->taps[k] = circular[k];
    p->taps[3] = pan[0];
    p->taps[4] = pan[1];
    applyShared(*p, {0, 0, 42, 0, 0, -40, 400, 0.38f, false, false, true, 0.25f});

    p = fresh(3, "04_dotted_8ths_80", "Dotted 8ths 80", "Repeticoes");
    // At the default 120 bpm a beat is 500 ms, so 0.75 beats compiles to 375 ms.
    p->taps[0] = tap(Beats{0.75f}, 0, -35, 38, 0, 180, 4500, 0, 0);
    p->taps[3] = tap(Beats{1}, -3, 35, 26, 0, 180, 3800, 0, 0);
    applyShared(*p, {0, 0, 10, 0, 0, -40, 400, 0.42f, false, false, true, 0.25f});

    p = fresh(4, "05_tape_echo_80", "Tape Echo 80", "Escurecer");
    p->taps[0] = tap(Beats{1}, 0, -12, 48, 0, 220, 2800, 0.35f, 0);
    p->taps[3] = tap(Beats{1}, -1, 12, 46, 0, 220, 2600, 0.35f, 0.5f);
    // `lofi` is on only in this preset.
    applyShared(*p, {0, 0, 15, 0.7f, 0, -40, 400, 0.42f, true, false, true, 0.25f});

    const Rack80TapParams laLead[2] = {
        tap(Ms{410}, 0, -50, 20, 12, 150, 5000, 1.2f, 0),
        tap(Ms{530}, 0, 50, 20, 12, 150, 5000, 1.2f, 0.5f)};

    p = fresh(5, "06_la_lead_80", "L.A. Lead 80", "Ducking");
    p->taps[0] = laLead[0];
    p->taps[3] = laLead[1];
    applyShared(*p, {0, 0, 20, 0.9f, 9, -38, 350, 0.5f, false, false, true, 0.25f});

    p = fresh(6, "07_duck_lead_80", "Duck Lead 80", "Sensibilidade");
    p->taps[0] = tap(Beats{0.75f}, 0, -50, 36, 0, 160, 5500, 2, 0);
    p->taps[3] = tap(Beats{0.5f}, 0, 50, 36, 0, 160, 5500, 2, 0.25f);
    applyShared(*p, {0, 0, 0, 0.5f, 14, -42, 600, 0.6f, false, false, true, 0.25f});

    p = fresh(7, "08_ping_pong_80", "Ping-Pong 80", "Repeticoes");
    // Each tap has no own feedback and 50 % cross feedback, so every repeat moves to the other
    // line. Each line's sum is 0.5, which is below 0.98, so nothing is scaled.
    p->taps[0] = tap(Beats{0.5f}, 0, -50, 0, 50, 170, 4000, 0, 0);
    p->taps[3] = tap(Beats{0.5f}, 0, 50, 0, 50, 170, 4000, 0, 0);
    applyShared(*p, {0, -96, 0, 0, 0, -40, 400, 0.45f, false, false, true, 0.25f});

    // Six short taps spaced 1/6 cycle apart in LFO phase, with rising depths. `reverbAfterDelays`
    // is false, so the plate hears the input alone.
    p = fresh(8, "09_chorus_hall_80", "Chorus + Hall 80", "Chorus");
    p->taps[0] = tap(Ms{8.3f}, -7, -50, 0, 0, 120, 9000, 1.6f, 0);
    p->taps[1] = tap(Ms{11.7f}, -7, -20, 0, 0, 120, 9000, 1.95f, 1.0f / 6.0f);
    p->taps[2] = tap(Ms{15.1f}, -7, 10, 0, 0, 120, 9000, 2.3f, 2.0f / 6.0f);
    p->taps[3] = tap(Ms{9.1f}, -7, 50, 0, 0, 120, 9000, 2.65f, 3.0f / 6.0f);
    p->taps[4] = tap(Ms{13.3f}, -7, 20, 0, 0, 120, 9000, 3, 4.0f / 6.0f);
    p->taps[5] = tap(Ms{17.9f}, -7, -10, 0, 0, 120, 9000, 3.35f, 5.0f / 6.0f);
    applyShared(*p, {0, 0, 0, 0.55f, 0, -40, 400, 0.55f, false, true, false, 0.16f});
    p->reverb = plate(1.8f, 1.2f, 700, 6500, 18, 1.3f, 0.75f, 9000, 0.8f, 0.45f);

    p = fresh(9, "10_concert_hall_80", "Concert Hall 80", "Decay");
    applyShared(*p, {0, 0, 0, 0, 0, -40, 400, 0.35f, false, true, false, 0.32f});
    p->reverb = plate(2.6f, 1.3f, 650, 5500, 28, 1.7f, 0.7f, 9000, 0.9f, 0.55f);

    p = fresh(10, "11_plate_80", "Plate 80", "Decay");
    applyShared(*p, {0, 0, 0, 0, 0, -40, 400, 0.35f, false, true, false, 0.28f});
    p->reverb = plate(1.7f, 0.9f, 500, 9000, 8, 1.0f, 0.85f, 12000, 0.6f, 0.35f);

    // Reuses the L.A. Lead taps and ducking, with the reverb placed after the delays.
    p = fresh(11, "12_lead_delay_hall_80", "Lead Delay + Hall 80", "Ducking");
    p->taps[0] = laLead[0];
    p->taps[3] = laLead[1];
    applyShared(*p, {0, 0, 20, 0.9f, 9, -38, 350, 0.5f, false, true, true, 0.2f});
    p->reverb = plate(2.2f, 1.1f, 700, 5000, 35, 1.5f, 0.75f, 9000, 0.8f, 0.45f);

    p = fresh(12, "13_ambient_hall_80", "Ambient Hall 80", "Mix");
    p->taps[0] = tap(Beats{1.5f}, -2, -45, 42, 10, 200, 3800, 2.5f, 0);
    p->taps[3] = tap(Beats{1}, -2, 45, 42, 10, 200, 3800, 2.5f, 0.5f);
    applyShared(*p, {0, 0, 45, 0.35f, 0, -40, 400, 0.4f, false, true, true, 0.3f});
    p->reverb = plate(5.5f, 1.2f, 700, 4500, 40, 2.0f, 0.75f, 9000, 0.5f, 0.8f);

    p = fresh(13, "14_studio_lead_80", "Studio Lead 80", "Mix");
    p->taps[0] = tap(Ms{290}, 0, -50, 0, 14, 120, 8000, 1.2f, 0);
    p->taps[1] = tap(Ms{580}, -3, 30, 20, 0, 120, 7500, 1.2f, 0.33f);
    p->taps[2] = tap(Ms{120}, -11, 5, 0, 0, 150, 8000, 0.8f, 0.66f);
    p->taps[3] = tap(Ms{410}, 0, 50, 0, 14, 120, 8000, 1.2f, 0.5f);
    p->taps[4] = tap(Ms{700}, -2, 50, 22, 0, 120, 7500, 1.2f, 0.83f);
    p->taps[5] = tap(Ms{220}, -7, 25, 0, 0, 150, 8000, 0.8f, 0.16f);
    applyShared(*p, {0, 0, 30, 0.8f, 0, -38, 400, 0.23f, false, true, true, 0.12f});
    p->reverb = plate(1.6f, 1.0f, 700, 7000, 12, 1.3f, 0.8f, 9000, 0.8f, 0.45f);

    p = fresh(14, "15_meditation_clean_80", "Meditation Clean 80", "Mix");
    p->taps[0] = tap(Ms{375}, -6, -50, 30, 10, 150, 6000, 1, 0);
    p->taps[1] = tap(Ms{11.7f}, -2, -50, 0, 0, 120, 9000, 2.2f, 0);
    p->taps[2] = tap(Ms{15.1f}, -3, -35, 0, 0, 120, 9000, 2.6f, 0.25f);
    p->taps[3] = tap(Ms{500}, -6, 50, 30, 10, 150, 6000, 1, 0.5f);
    p->taps[4] = tap(Ms{13.3f}, -2, 50, 0, 0, 120, 9000, 2.2f, 0.5f);
    p->taps[5] = tap(Ms{17.9f}, -3, 35, 0, 0, 120, 9000, 2.6f, 0.75f);
    applyShared(*p, {0, 0, 20, 0.9f, 0, -38, 400, 0.9f, false, true, true, 0.7f});
    p->reverb = plate(3.6f, 1.1f, 700, 6500, 20, 1.6f, 0.8f, 9000, 0.9f, 0.6f);

    return t;
}

void compileRack80Values(const Rack80ParameterBlock& block, float sampleRate, bool reset, bool jumpOnly,
                         std::array<Rack80TapState, 6>& taps, Rack80SharedValues& shared) noexcept
{
    const double sr = sampleRate;
    // Example: 120 bpm gives 500 ms per beat; NaN clamps to 40 bpm, giving 1500 ms.
    const double msPerBeat = 60000.0 / clampValue(block.bpm, 40.0, 400.0);
    const double timeScale = clampValue(block.timeScalePercent, 0.0, 200.0) / 100.0;
    const double feedbackScale = clampValue(block.feedbackScalePercent, 0.0, 100.0) / 100.0;
    // The feedback fraction scaled by `feedbackScalePercent`; NaN becomes 0.
    const auto share = [feedbackScale](float percent) {
        const double v = static_cast<double>(percent) / 100.0 * feedbackScale;
        return v == v ? v : 0.0;
    };

    // Scale each line's total feedback down to 0.98 at most, keeping the ratios.
    double sumLeft = 0.0, sumRight = 0.0;
    // Taps 0 to 2 add their own feedback to the left sum and their cross feedback to the right
    // sum; taps 3 to 5 do the reverse. Example: three left taps at 50 % own give 1.5, so
    // `normLeft` = 0.98/1.5 ≈ 0.653 and each tap compiles to about 0.327.
    for (size_t i = 0; i < 6; ++i) {
        const Rack80TapParams& t = block.taps[i];
        const double own = std::fabs(share(t.feedbackPercent));
        const double cross = std::fabs(share(t.crossFeedbackPercent));
        (i < 3 ? sumLeft : sumRight) += own;
        (i < 3 ? sumRight : sumLeft) += cross;
    }
    const double normLeft = sumLeft > 0.98 ? 0.98 / sumLeft : 1.0;
    const double normRight = sumRight > 0.98 ? 0.98 / sumRight : 1.0;

    // Runs from 0.0015 at 0 % to 0.5 at 100 %; the default 50 % gives 0.0015·√333.3 ≈ 0.0274.
    const double maxSpeed = 0.0015 * std::pow(1000.0 / 3.0, clampValue(block.glidePercent, 0.0, 100.0) / 100.0);
    // 12 ms, for example 576 samples at 48 kHz, and never below 1.
    const int32_t crossfadeLength = std::max(1, static_cast<int32_t>(sr * 0.012));
    // The default 1365 ms is 65520 samples at 48 kHz.
    const double jumpThreshold = clampValue(block.glideJumpMs * sr / 1000.0, 0.0, 1.0e12);
    // 2^(semitones/12), so +12 doubles a corner and -12 halves it.
    const double highShift = std::pow(2.0, clampValue(block.highCutShiftSemitones, -240.0, 240.0) / 12.0);
    const double lowShift = std::pow(2.0, clampValue(block.lowCutShiftSemitones, -240.0, 240.0) / 12.0);

    for (size_t i = 0; i < 6; ++i) {
        const Rack80TapParams& p = block.taps[i];
        Rack80TapState& t = taps[i];
        // `beats` wins when above 0; NaN fails the test and falls back to `timeMs`.
        const double ms = p.beats > 0.0f ? p.beats * msPerBeat : static_cast<double>(p.timeMs);
        // Clamped to 0..5460 ms, then floored at 5 samples. Example: 888 ms at 48 kHz and scale 1
        // gives 42624 samples.
        const double target = std::max(5.0, clampValue(ms * timeScale, 0.0, 5460.0) * sr / 1000.0);

        t.maxSpeed = maxSpeed;
        // Reaches `maxSpeed` after 60 ms worth of samples.
        t.acceleration = maxSpeed / (0.06 * sr);
        t.crossfadeLength = crossfadeLength;
        t.jumpThreshold = jumpThreshold;
        if (reset) {
            t.current = t.target = t.previous = target;
            t.velocity = 0.0;
            t.crossfadeCounter = crossfadeLength;
        } else {
            // Keeps a running crossfade within a length that may have shrunk.
            t.crossfadeCounter = std::min(t.crossfadeCounter, crossfadeLength);
            const double threshold = jumpOnly ? 0.0 : jumpThreshold;
            // With `jumpOnly` any change jumps. `target != t.target` keeps a recompile of the same
            // block from restarting a crossfade. A jump makes the old position `previous` and
            // restarts the crossfade counter; a smaller change only moves the target and is left
            // to the glide.
            if (target != t.target && std::fabs(target - t.current) > threshold) {
                t.previous = t.current;
                t.current = target;
                t.crossfadeCounter = 0;
                t.velocity = 0.0;
            }
            t.target = target;
        }

        const double own = share(p.feedbackPercent);
        const double cross = share(p.crossFeedbackPercent);
        // A tap is active if it is audible or feeds either line.
        t.active = p.levelDb > -90.0f || own != 0.0 || cross != 0.0;
        t.gain = dbToGain(p.levelDb) * (p.invert ? -1.0f : 1.0f);
        // sqrt2 cos a and sqrt2 sin a with a = (pan + 50) / 100 × pi/2, both written as
        // sines so that either end of the pan gives an exact 0 on the far side.
        const double pan = clampValue(p.pan, -50.0, 50.0);
        // Example: pan 0 gives √2·sin(π/4) = 1 on both sides. Pan +50 gives 0 left and min(1, √2)
        // = 1 right. Pan -35 gives 1 left and about 0.33 right.
        t.leftGain = static_cast<float>(std::min(1.0, std::sqrt(2.0) * std::sin((50.0 - pan) / 100.0 * (M_PI / 2.0))));
        t.rightGain = static_cast<float>(std::min(1.0, std::sqrt(2.0) * std::sin((pan + 50.0) / 100.0 * (M_PI / 2.0))));
        // Each term is scaled by the norm of the line it feeds, matching the sums above.
        t.ownFeedback = static_cast<float>(own * (i < 3 ? normLeft : normRight));
        t.crossFeedback = static_cast<float>(cross * (i < 3 ? normRight : normLeft));

        const double high = p.highCutHz > 0.0f ? p.highCutHz * highShift : 0.0;
        const double low = p.lowCutHz > 0.0f ? p.lowCutHz * lowShift : 0.0;
        // A cleared filter has `frequency` 0, so `designFilter` recomputes it.
        if (reset) {
            // Also after a rate change: the remembered corners were for the old rate.
            t.lowPass = Rack80TapFilter{};
            t.highPass = Rack80TapFilter{};
            t.smoothedMod = 0.0f;
        }
        // After the shift, the low-pass is on only between 0 and 20000 Hz and the high-pass only
        // above 20 Hz.
        designFilter(t.lowPass, high, high > 0.0 && high < 20000.0, false, sr);
        designFilter(t.highPass, low, low > 20.0, true, sr);
        t.modDepth = static_cast<float>(clampValue(p.modDepthMs, 0.0, 1.0e6) * sr / 1000.0);
        // A NaN phase becomes 0.
        t.phaseOffset = p.lfoPhase == p.lfoPhase ? p.lfoPhase : 0.0f;
    }

    shared.inputLeftGain = dbToGain(block.inputLeftDb);
    shared.inputRightGain = dbToGain(block.inputRightDb);
    // 100 % diffusion maps to 0.72.
    shared.diffusion = static_cast<float>(clampValue(block.diffusionPercent, 0.0, 100.0) / 100.0 * 0.72);
    // With `lfoBeats` above 0 the rate follows the tempo: 1 beat at 120 bpm is 2 Hz. The rate is
    // clamped to 0..25 Hz before becoming a per-sample phase step.
    const double rate = block.lfoBeats > 0.0f ? 1000.0 / (block.lfoBeats * msPerBeat) : static_cast<double>(block.lfoRateHz);
    shared.modPhaseIncrement = static_cast<float>(clampValue(rate, 0.0, 25.0) / sr);
    // One-pole coefficient with a 4 ms time constant; the attack and release below are
    // exp(-1/(sr·τ)) with 1 ms and 40 ms.
    shared.modSmoothing = static_cast<float>(1.0 - std::exp(-1.0 / (sr * 0.004)));
    shared.envelopeAttack = static_cast<float>(std::exp(-1.0 / (sr * 0.001)));
    shared.envelopeRelease = static_cast<float>(std::exp(-1.0 / (sr * 0.040)));
    // 120 ms in samples.
    shared.envelopeHold = static_cast<int32_t>(sr * 0.12);
    shared.duckDepthDb = static_cast<float>(clampValue(block.duckDepthDb, 0.0, 1.0e6));
    shared.duckAttack = static_cast<float>(std::exp(-1.0 / (sr * 0.005)));
    // Raised to the power of the release length in samples, this factor gives e^-3 ≈ 0.05.
    shared.duckRelease = static_cast<float>(std::exp(-3.0 / (clampValue(block.duckReleaseMs, 10.0, 1.0e9) * 0.001 * sr)));
    shared.delayMixGain = static_cast<float>(clampValue(block.delayMix, 0.0, 1.5));
    shared.outputGain = dbToGain(block.outputDb);
    shared.reverbMixGain = static_cast<float>(clampValue(block.reverbMix, 0.0, 1.5));
}

}  // namespace quillo::dsp::nodes

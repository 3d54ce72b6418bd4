/*
 * Runs a stereo six-tap delay sample by sample, with a plate reverb beside it. prepare sizes two
 * power-of-two delay lines and six input diffusers from the sample rate, takes the shared
 * interpolation table and compiles the parameter block. Later blocks are recompiled by
 * setParameterBlock, and copyTapLanes spreads each tap's filter and mix values into eight-lane
 * arrays. Each frame of process tracks the input envelopes for ducking, diffuses the input and
 * writes it with last frame's feedback, moves each tap's delay toward its target, reads the taps
 * through the windowed-sinc table, filters and mixes them four lanes at a time, and adds the wet
 * result to the dry signal.
 */
#include "rack80_node.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

namespace quillo::dsp::nodes {

using rack80::clampValue;
using rack80::flush;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int32_t kTableRows = 512;  // fractions r / 512, plus the closing row (a power of two)
constexpr int32_t kTableTaps = 16;   // points 7 before to 8 after the read position

// Modified Bessel function of order 0, from its power series.
double besselI0(double z)
{
    // Sums (z²/4)^j / (j!)² term by term: each term is the previous one times quarter / j². The
    // loop stops once a term falls below 1e-12 of the sum, or after 38 terms.
    const double quarter = z * z / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int32_t j = 1; j < 39; ++j) {
        term *= quarter / (static_cast<double>(j) * j);
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

}  // namespace

// Kaiser-windowed (beta 9, +-8 samples) sinc at 0.95 of the band, one row per
// fraction, each row summing to 1 so that no fraction changes the level; and each
// row's step to the next, so a read blends two rows with one multiply-add a point.
struct alignas(16) Rack80FractionalDelayTable {
    float rows[kTableRows + 1][kTableTaps];
    float steps[kTableRows][kTableTaps];
};

namespace {

using FractionalDelayTable = Rack80FractionalDelayTable;

// Row r holds the 16 weights for a read at fraction r/512 past a point. Row 512 is a whole-sample
// shift and serves only as the upper end of row 511's step.
FractionalDelayTable buildFractionalDelayTable()
{
    FractionalDelayTable table{};
    const double i0Beta = besselI0(9.0);
    for (int32_t r = 0; r <= kTableRows; ++r) {
        double h[kTableTaps];
        double sum = 0.0;
        for (int32_t k = 0; k < kTableTaps; ++k) {
            // x is the distance from point k (seven before to eight after) to the read position;
            // in row 0, point 7 sits on it with x = 0.
            const double x = k - 7 - static_cast<double>(r) / kTableRows;
            const double z = 0.95 * x;
            // At z = 0, sin(πz)/(πz) is 0/0, so its limit 1 is used.
            const double sinc = std::fabs(z) < 1e-12 ? 1.0 : std::sin(M_PI * z) / (M_PI * z);
            const double inside = 1.0 - (x / 8.0) * (x / 8.0);
            // The window is zero outside |x| < 8, which zeroes point 15 (x = 8) in row 0.
            const double window = inside > 0.0 ? besselI0(9.0 * std::sqrt(inside)) / i0Beta : 0.0;
            h[k] = 0.95 * sinc * window;
            sum += h[k];
        }
        // Dividing by the row's own sum makes every row add to 1, so a constant signal reads back
        // unchanged at any fraction.
        for (int32_t k = 0; k < kTableTaps; ++k) table.rows[r][k] = static_cast<float>(h[k] / sum);
    }
    for (int32_t r = 0; r < kTableRows; ++r)
        for (int32_t k = 0; k < kTableTaps; ++k) table.steps[r][k] = table.rows[r + 1][k] - table.rows[r][k];
    return table;
}

// Shared by every rack node; built once, thread-safely, and read-only afterwards.
const FractionalDelayTable& fractionalDelayTable()
{
    static const FractionalDelayTable table = buildFractionalDelayTable();
    return table;
}

// floor for the read positions (well inside ±2^62), without a library call at the baseline.
[[gnu::always_inline]] inline double floorPosition(double x) noexcept
{
    // The cast truncates toward zero, so a negative non-integer lands one above its floor and is
    // lowered by 1: −2.5 truncates to −2 and becomes −3, while −2.0 stays −2.
    const auto i = static_cast<int64_t>(x);
    return static_cast<double>(i - (x < static_cast<double>(i) ? 1 : 0));
}

// Shape 0 is sine, 1 cosine, 2 square, 3 rising saw, 4 a pulse high while phase < pulseWidth, and
// 5 triangle; any other value gives 0. The caller passes phase wrapped into [0, 1).
float waveform(int32_t shape, float phase, float pulseWidth) noexcept
{
    switch (shape) {
    case 0: return std::sin(static_cast<float>(kTwoPi) * phase);
    case 1: return std::cos(static_cast<float>(kTwoPi) * phase);
    case 2: return phase < 0.5f ? 1.0f : -1.0f;
    case 3: return 2.0f * phase - 1.0f;
    case 4: return phase < pulseWidth ? 1.0f : -1.0f;
    // Triangle from −1 at phase 0 up to +1 at 0.5 and back down; phases 0.25 and 0.75 both give 0.
    case 5: return phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
    default: return 0.0f;
    }
}

// Both filters of a tap kind across four lanes: the state-variable step of each lane
// whose filter runs, the input passed unchanged (and the state kept) elsewhere.
[[gnu::always_inline]] inline __m128 select(__m128 mask, __m128 a, __m128 b) noexcept
{
    // Bitwise blend: lanes whose mask bits are all ones take a, and all-zero lanes take b. The
    // masks come from FilterLanes' on and highPass words.
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Triangular dither from two steps of the generator, then quantisation to 2^-17.
float lofi(float m, uint32_t& state) noexcept
{
    // r1 and r2 are both taken from the prior state, through two linear congruential steps with
    // different constants; only the second step's value is stored back.
    const uint32_t first = state * 1664525u + 1013904223u;
    // The top 24 bits scaled by 2^-24 give a value in [0, 1).
    const double r1 = static_cast<double>(first >> 8) * 0x1p-24;
    state = state * 389569705u + 1196435762u;
    const double r2 = static_cast<double>(state >> 8) * 0x1p-24;
    // r1 − r2 lies in (−1, 1) with a triangular density and is added in units of 2^-17 before
    // rounding. Example: m = 0.25 scales to 32768, the dither shifts it by less than one step, and
    // rounding yields 32767, 32768 or 32769, then divided by 131072.
    return static_cast<float>(std::nearbyint(r1 - r2 + static_cast<double>(m) * 131072.0) / 131072.0);
}

// Peak follower. A magnitude at or above the level pulls the level up through envelopeAttack and
// restarts the hold. While the hold counts down, the level stays put. After the hold, the level
// decays toward the magnitude through envelopeRelease. Example: with attack 0.5, level 0 and
// magnitude 1, the level becomes 0.5.
[[gnu::always_inline]] inline void followEnvelope(float& level, int32_t& holdCounter, float magnitude, const Rack80SharedValues& s) noexcept
{
    if (magnitude >= level) {
        level = (level - magnitude) * s.envelopeAttack + magnitude;
        holdCounter = s.envelopeHold;
    } else if (holdCounter > 0) {
        --holdCounter;
    } else {
        level = flush((level - magnitude) * s.envelopeRelease + magnitude);
    }
}

}  // namespace

void Rack80Node::prepare(const ProcessSpec& spec)
{
    const double sr = spec.sampleRate;
    // The negated test also rejects NaN; the 768 kHz cap bounds the line length computed below.
    if (!(std::isfinite(sr) && sr > 0.0 && sr <= 768000.0)) {
        m_prepared = false;  // no line could be sized for it: pass the audio through
        return;
    }
    m_sampleRate = static_cast<float>(sr);
    // The longest tap (5460 ms) plus modulation and interpolation headroom.
    const int64_t needed = static_cast<int64_t>(std::ceil(sr * 2730.0 * 2.0 / 1000.0)) + 84;
    // The length is rounded up to a power of two so indices wrap with m_mask. At 48 kHz, needed is
    // 262080 + 84 = 262164, and length becomes 524288.
    int64_t length = 1;
    while (length < needed) length <<= 1;
    // Past the end, a copy of the first points, so a read's sixteen points are contiguous.
    for (auto& line : m_lines) line.assign(static_cast<size_t>(length + kTableTaps), 0.0f);
    // length − 1 as a bit mask: index & m_mask wraps any index, negative ones included, into [0,
    // length).
    m_mask = static_cast<int32_t>(length - 1);
    // With the delay clamped to length − 19, a read's earliest point (seven before its floor)
    // stays at least 11 samples newer than the slot about to be overwritten.
    m_longestDelay = static_cast<double>(length) - 19.0;
    m_writeIndex = 0;

    constexpr double kDiffuserMs[6] = {3.13, 5.27, 7.91, 3.47, 5.83, 8.39};
    for (size_t i = 0; i < 6; ++i) {
        // Each diffuser holds its delay in whole samples, at least one: 3.13 ms at 48 kHz
        // truncates to 150.
        m_diffusers[i].buffer.assign(static_cast<size_t>(std::max(1, static_cast<int32_t>(kDiffuserMs[i] * sr / 1000.0))), 0.0f);
        m_diffusers[i].index = 0;
        m_diffusers[i].length = static_cast<int32_t>(m_diffusers[i].buffer.size());
    }
    m_envelopes = {};
    m_modPhase = 0.0f;
    m_duckDb = 0.0f;
    m_feedback[0] = m_feedback[1] = 0.0f;
    m_reverb.prepare(m_sampleRate);
    m_table = &fractionalDelayTable();  // built here rather than in the first audio block
    m_prepared = true;
    // Compiles with reset, which also zeroes the six taps' filter states in copyTapLanes; the rate
    // and m_prepared must already be set above.
    compileRack80Preset(true, false);
}

void Rack80Node::compileRack80Preset(bool reset, bool jumpOnly) noexcept
{
    // compileRack80Values fills m_taps and m_shared from the block; every step after this reads
    // those results, so it must come first.
    compileRack80Values(m_block, m_sampleRate, reset, jumpOnly, m_taps, m_shared);
    copyTapLanes(reset);
    m_sineLfo = false;
    // Sine and cosine of one increment's angle, used in process to turn the running LFO pair by
    // one sample.
    m_lfoStepSine = static_cast<float>(std::sin(kTwoPi * m_shared.modPhaseIncrement));
    m_lfoStepCosine = static_cast<float>(std::cos(kTwoPi * m_shared.modPhaseIncrement));
    // Zero makes the next sample recompute sin and cos from m_modPhase, rather than turning a pair
    // built with an older increment.
    m_lfoResync = 0;
    for (size_t k = 0; k < 6; ++k) {
        // Set when any tap with depth uses waveform 0 or 1; otherwise process skips the rotating
        // pair altogether.
        m_sineLfo |= m_taps[k].modDepth > 0.0f && (m_block.lfoWaveform == 0 || m_block.lfoWaveform == 1);
        float offset = m_taps[k].phaseOffset;
        // Wraps the offset into [0, 1): 1.25 becomes 0.25, and −0.25 becomes 0.75.
        offset -= std::floor(offset);
        m_offsetSine[k] = std::sin(static_cast<float>(kTwoPi) * offset);
        m_offsetCosine[k] = std::cos(static_cast<float>(kTwoPi) * offset);
    }
    m_reverb.update(m_block.reverb);
}

void Rack80Node::copyTapLanes(bool reset) noexcept
{
    const auto copyFilter = [reset](FilterLanes& lanes, size_t k, const Rack80TapFilter& f, bool active) {
        lanes.a1[k] = f.a1;
        lanes.a2[k] = f.a2;
        lanes.a3[k] = f.a3;
        lanes.k[k] = f.k;
        // An inactive tap's filters are switched off too, so its lanes keep their state and pass
        // its zero output unchanged.
        lanes.on[k] = f.on && active ? ~0u : 0u;
        lanes.highPass[k] = f.highPass ? ~0u : 0u;
        // Without reset, the running states in the lanes are left as they are.
        if (reset) lanes.s1[k] = lanes.s2[k] = 0.0f;
    };
    for (size_t k = 0; k < 6; ++k) {
        const Rack80TapState& t = m_taps[k];
        copyFilter(m_highPass, k, t.highPass, t.active);
        copyFilter(m_lowPass, k, t.lowPass, t.active);
        m_mix.toLeft[k] = t.gain * t.leftGain;
        m_mix.toRight[k] = t.gain * t.rightGain;
        // Taps 0–2 read the left line and taps 3–5 the right. Each tap feeds its own line with
        // ownFeedback and the other line with crossFeedback.
        m_mix.feedLeft[k] = k < 3 ? t.ownFeedback : t.crossFeedback;
        m_mix.feedRight[k] = k < 3 ? t.crossFeedback : t.ownFeedback;
    }
}

void Rack80Node::setParameterBlock(const Rack80ParameterBlock& block, bool jumpOnly) noexcept
{
    m_block = block;
    // Before prepare, only the block is stored; prepare compiles it later.
    if (m_prepared) compileRack80Preset(false, jumpOnly);
}

void Rack80Node::clearEchoes() noexcept
{
    for (auto& line : m_lines) std::fill(line.begin(), line.end(), 0.0f);
    for (Diffuser& d : m_diffusers) std::fill(d.buffer.begin(), d.buffer.end(), 0.0f);
    for (Rack80TapState& t : m_taps) {
        t.highPass.s1 = t.highPass.s2 = 0.0f;
        t.lowPass.s1 = t.lowPass.s2 = 0.0f;
    }
    // All eight lanes are zeroed here, lanes 6 and 7 included, as well as the copies in m_taps
    // above.
    for (FilterLanes* lanes : {&m_highPass, &m_lowPass})
        for (size_t k = 0; k < 8; ++k) lanes->s1[k] = lanes->s2[k] = 0.0f;
    m_feedback[0] = m_feedback[1] = 0.0f;
    m_reverb.reset();
}

float Rack80Node::readLine(const float* line, double position) const noexcept
{
    // The position in 512ths of a sample (exact: a power-of-two scale): its whole part
    // gives the point and the table row, the rest the blend between two rows.
    const double scaled = position * kTableRows;
    const double whole = floorPosition(scaled);
    const auto step = static_cast<int64_t>(whole);
    static_assert(kTableRows == 1 << 9);
    // The arithmetic shift gives the whole sample even for negative positions, and & m_mask wraps
    // it. Example: position −0.25 scales to −128; −128 >> 9 is −1, which wraps to the line's last
    // point, and −128 & 511 is 384, the fraction 0.75.
    const auto n = static_cast<int32_t>((step >> 9) & m_mask);
    const auto r = static_cast<int32_t>(step & (kTableRows - 1));
    const __m128 t = _mm_set1_ps(static_cast<float>(scaled - whole));
    const FractionalDelayTable& table = *m_table;
    // The 16 points run from n − 7 to n + 8. Because the line's first 16 points are mirrored past
    // its end, x + 15 never needs a second wrap.
    const float* x = line + ((n - 7) & m_mask);
    // Each coefficient as row + step · t, four points at a time.
    __m128 sum = _mm_setzero_ps();
    for (int32_t k = 0; k < kTableTaps; k += 4) {
        // Aligned loads work because each table row is 16 floats inside a 16-byte-aligned struct.
        const __m128 c = _mm_add_ps(_mm_load_ps(table.rows[r] + k), _mm_mul_ps(_mm_load_ps(table.steps[r] + k), t));
        sum = _mm_add_ps(sum, _mm_mul_ps(c, _mm_loadu_ps(x + k)));
    }
    // Horizontal sum: the high pair is added onto the low pair, then lane 1 onto lane 0.
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}

void Rack80Node::writeLine(std::vector<float>& line, int32_t index, float value) noexcept
{
    line[static_cast<size_t>(index)] = value;
    // Writes to the first 16 points also go to the mirror past the end, which readLine reads as
    // one contiguous run.
    if (index < kTableTaps) line[static_cast<size_t>(index + m_mask + 1)] = value;
}

float Rack80Node::tapOutput(size_t k, const float* line, int32_t written, float sine, float cosine) noexcept
{
    Rack80TapState& tap = m_taps[k];
    float mod = 0.0f;
    if (tap.modDepth > 0.0f) {
        float w;
        if (m_block.lfoWaveform == 0 || m_block.lfoWaveform == 1) {
            // The sine or cosine at the rack's phase plus the tap's offset, by the angle sum:
            // one sine and cosine a sample serve all six taps.
            const float s = m_offsetCosine[k] * sine + m_offsetSine[k] * cosine;
            const float c = m_offsetCosine[k] * cosine - m_offsetSine[k] * sine;
            w = m_block.lfoWaveform == 0 ? s : c;
        } else {
            // The other shapes are computed per tap from the rack's phase plus the offset, wrapped
            // into [0, 1).
            float phase = m_modPhase + tap.phaseOffset;
            phase -= std::floor(phase);
            w = waveform(m_block.lfoWaveform, phase, m_block.pulseWidth);
        }
        // One-pole smoothing of the waveform per tap, which softens the steps of the square and
        // pulse shapes.
        tap.smoothedMod = tap.smoothedMod + (w - tap.smoothedMod) * m_shared.modSmoothing;  // flushed once a block
        mod = tap.smoothedMod * tap.modDepth;
    }
    const double longest = m_longestDelay;
    // modDepth is added as a fixed offset, so with a waveform in [−1, 1] the delay swings between
    // current and current + 2·modDepth rather than below current. The clamp then bounds it to [5,
    // m_longestDelay].
    const double delay = std::clamp(static_cast<double>(tap.modDepth) + tap.current + mod, 5.0, longest);
    float y = readLine(line, static_cast<double>(written) - delay);
    // During a crossfade, the same modulation is applied to the previous time and the two reads
    // blend linearly: with length 100 and counter 25, the result is 0.75·old + 0.25·new.
    if (tap.crossfadeCounter < tap.crossfadeLength) {
        const double oldDelay = std::clamp(static_cast<double>(tap.modDepth) + tap.previous + mod, 5.0, longest);
        const float old = readLine(line, static_cast<double>(written) - oldDelay);
        const float t = static_cast<float>(tap.crossfadeCounter) / static_cast<float>(tap.crossfadeLength);
        y = (1.0f - t) * old + t * y;
    }
    return y;
}

void Rack80Node::process(AudioBufferView& view) noexcept
{
    // An unprepared node or an empty buffer returns untouched, leaving the audio as it was.
    if (!m_prepared || view.numChannels < 1 || view.numFrames < 1) return;
    float* left = view.channels[0];
    float* right = view.numChannels >= 2 ? view.channels[1] : nullptr;
    // For mono input, the left channel stands in for the right, so both lines get the same signal
    // and only left is written back.
    const float* rightIn = right != nullptr ? right : left;
    const Rack80SharedValues& s = m_shared;

    for (int32_t i = 0; i < view.numFrames; ++i) {
        const float xL = left[i];
        const float xR = rightIn[i];
        // A non-finite input enters the rack as zero; the dry sum at the end still uses the raw
        // values.
        const float aL = std::isfinite(xL) ? xL : 0.0f;
        const float aR = std::isfinite(xR) ? xR : 0.0f;

        followEnvelope(m_envelopes[0].level, m_envelopes[0].holdCounter, std::fabs(aL), s);
        followEnvelope(m_envelopes[1].level, m_envelopes[1].holdCounter, std::fabs(aR), s);

        float duckTarget = 0.0f;
        if (s.duckDepthDb > 0.0f) {
            // The louder envelope in dB; the 1e-9 keeps log10 away from 0.
            const float level = 20.0f * std::log10(std::max(m_envelopes[0].level, m_envelopes[1].level) + 1e-9f);
            const auto v = static_cast<float>(clampValue((level - m_block.duckThresholdDb) / 12.0f, 0.0, 1.0));
            // v rises over the 12 dB above the threshold and is shaped by v²(3 − 2v). At 6 dB
            // over, v = 0.5, which gives a target of half the depth.
            duckTarget = -s.duckDepthDb * v * v * (3.0f - 2.0f * v);
        }
        // duckAttack while the gain heads down to a deeper target, duckRelease while it recovers.
        const float c = m_duckDb > duckTarget ? s.duckAttack : s.duckRelease;
        m_duckDb = (m_duckDb - duckTarget) * c + duckTarget;
        // Near 0 dB the gain is exactly 1, and at −90 dB or below it is 0, so pow runs only in
        // between; −6 dB gives about 0.501.
        const float duckGain = m_duckDb > -0.01f ? 1.0f : (m_duckDb <= -90.0f ? 0.0f : std::pow(10.0f, m_duckDb / 20.0f));

        float u[2] = {aL * s.inputLeftGain, aR * s.inputRightGain};
        // Three allpass stages per side in series, left using diffusers 0–2 and right 3–5. The
        // stored value is the input plus g times the delayed value; the output is the delayed
        // value minus g times the stored one.
        if (s.diffusion > 0.0f) {
            const float g = s.diffusion;
            for (int32_t stage = 0; stage < 3; ++stage) {
                for (int32_t side = 0; side < 2; ++side) {
                    Diffuser& d = m_diffusers[static_cast<size_t>(side * 3 + stage)];
                    float* slot = d.buffer.data() + d.index;
                    const float delayed = *slot;
                    const float w = delayed * g + u[side];
                    *slot = flush(w);
                    if (++d.index >= d.length) d.index = 0;
                    u[side] = delayed - w * g;
                }
            }
        }

        // Each line gets this frame's input plus the feedback summed on the previous frame, at the
        // index the taps read back from.
        const int32_t written = m_writeIndex;
        writeLine(m_lines[0], written, flush(u[0] + m_feedback[0]));
        writeLine(m_lines[1], written, flush(u[1] + m_feedback[1]));
        m_writeIndex = (written + 1) & m_mask;

        float sine = 0.0f, cosine = 1.0f;
        if (m_sineLfo) {
            // Every 64th sample, and on the first sample after a recompile, sin and cos are
            // recomputed from the phase. Otherwise the pair is rotated by one increment with the
            // angle-sum formulas.
            if (--m_lfoResync <= 0) {
                m_lfoSine = std::sin(static_cast<float>(kTwoPi) * m_modPhase);
                m_lfoCosine = std::cos(static_cast<float>(kTwoPi) * m_modPhase);
                m_lfoResync = 64;
            } else {
                const float turned = m_lfoSine * m_lfoStepCosine + m_lfoCosine * m_lfoStepSine;
                m_lfoCosine = m_lfoCosine * m_lfoStepCosine - m_lfoSine * m_lfoStepSine;
                m_lfoSine = turned;
            }
            sine = m_lfoSine;
            cosine = m_lfoCosine;
        }
        for (size_t k = 0; k < 6; ++k) {
            Rack80TapState& tap = m_taps[k];
            if (tap.target != tap.current) {
                const double diff = tap.target - tap.current;
                // sqrt(2·a·|diff|) is the fastest speed from which decelerating by acceleration
                // per sample still stops at the target; it is capped at maxSpeed. Example: diff
                // 100 and acceleration 0.02 give 2 samples per sample.
                double speed = std::min(std::sqrt(std::fabs(diff) * 2.0 * tap.acceleration), tap.maxSpeed);
                if (diff < 0.0) speed = -speed;
                // Velocity changes by at most one acceleration per sample, both when speeding up
                // and when slowing down.
                tap.velocity = std::clamp(speed, tap.velocity - tap.acceleration, tap.velocity + tap.acceleration);
                tap.current += tap.velocity;
                const double remaining = tap.target - tap.current;
                // Snaps to the target and stops once a step crosses it or comes within 1e-7 of it.
                if ((diff > 0.0 ? remaining <= 0.0 : remaining >= 0.0) || std::fabs(remaining) < 1e-7) {
                    tap.current = tap.target;
                    tap.velocity = 0.0;
                }
            }
            // Counted before the read, so the first crossfaded sample already weights the new time
            // by 1/crossfadeLength.
            if (tap.crossfadeCounter < tap.crossfadeLength) ++tap.crossfadeCounter;
            // Inactive taps output zero; taps 0–2 read the left line, 3–5 the right.
            m_tapOut[k] = tap.active ? tapOutput(k, m_lines[k < 3 ? 0 : 1].data(), written, sine, cosine) : 0.0f;
        }
        // The taps' filters and mixes, four taps a vector.
        __m128 sums[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (size_t v = 0; v < 8; v += 4) {
            __m128 y = _mm_load_ps(m_tapOut + v);
            for (FilterLanes* f : {&m_highPass, &m_lowPass}) {
                const __m128 s1 = _mm_load_ps(f->s1 + v), s2 = _mm_load_ps(f->s2 + v);
                const __m128 a2 = _mm_load_ps(f->a2 + v);
                // A state-variable step with two integrator states: b is the band-pass output, l
                // the low-pass, and high the input minus k·b and l.
                const __m128 e = _mm_sub_ps(y, s2);
                const __m128 b = _mm_add_ps(_mm_mul_ps(_mm_load_ps(f->a1 + v), s1), _mm_mul_ps(a2, e));
                const __m128 l = _mm_add_ps(_mm_add_ps(s2, _mm_mul_ps(a2, s1)), _mm_mul_ps(_mm_load_ps(f->a3 + v), e));
                const __m128 high = _mm_sub_ps(_mm_sub_ps(y, _mm_mul_ps(_mm_load_ps(f->k + v), b)), l);
                // Each lane picks its high or low output. Lanes whose filter is off keep both
                // input and state. The high-pass lanes run first, then the low-pass lanes on their
                // result.
                const __m128 out = select(_mm_load_ps(reinterpret_cast<const float*>(f->highPass + v)), high, l);
                const __m128 on = _mm_load_ps(reinterpret_cast<const float*>(f->on + v));
                const __m128 two = _mm_set1_ps(2.0f);
                _mm_store_ps(f->s1 + v, select(on, _mm_sub_ps(_mm_mul_ps(two, b), s1), s1));
                _mm_store_ps(f->s2 + v, select(on, _mm_sub_ps(_mm_mul_ps(two, l), s2), s2));
                y = select(on, out, y);
            }
            // Lanes 6 and 7 add nothing, since their mix weights stay zero from initialisation and
            // copyTapLanes never writes them.
            sums[0] = _mm_add_ps(sums[0], _mm_mul_ps(y, _mm_load_ps(m_mix.feedLeft + v)));
            sums[1] = _mm_add_ps(sums[1], _mm_mul_ps(y, _mm_load_ps(m_mix.feedRight + v)));
            sums[2] = _mm_add_ps(sums[2], _mm_mul_ps(y, _mm_load_ps(m_mix.toLeft + v)));
            sums[3] = _mm_add_ps(sums[3], _mm_mul_ps(y, _mm_load_ps(m_mix.toRight + v)));
        }
        float feedbackSum[2], outL, outR;
        {
            // Lanes of the four sums, transposed and added: one vector holds all four.
            _MM_TRANSPOSE4_PS(sums[0], sums[1], sums[2], sums[3]);
            alignas(16) float total[4];
            // After the transpose, vector j holds lane j of every sum, so adding the four vectors
            // leaves each sum's lane total in element j.
            _mm_store_ps(total, _mm_add_ps(_mm_add_ps(sums[0], sums[1]), _mm_add_ps(sums[2], sums[3])));
            feedbackSum[0] = total[0];
            feedbackSum[1] = total[1];
            outL = total[2];
            outR = total[3];
        }
        for (size_t side = 0; side < 2; ++side)
            m_feedback[side] = std::isfinite(feedbackSum[side]) ? std::clamp(feedbackSum[side], -8.0f, 8.0f) : 0.0f;
        m_modPhase += s.modPhaseIncrement;
        if (m_modPhase >= 1.0f) m_modPhase -= 1.0f;

        // Ducking and output gain scale the delays only; the reverb's return is not ducked.
        const float wL = outL * duckGain * s.outputGain;
        const float wR = outR * duckGain * s.outputGain;
        float mL = s.delayMixGain * wL;
        float mR = s.delayMixGain * wR;
        if (m_block.reverbOn) {
            // The reverb hears either the ducked delays plus the dry input, or the dry input
            // alone.
            const Rack80PlateReverb::Output r = m_block.reverbAfterDelays ? m_reverb.process(wL + aL, wR + aR)
                                                                          : m_reverb.process(aL, aR);
            mL += s.reverbMixGain * r.left;
            mR += s.reverbMixGain * r.right;
        }
        // Lo-fi dither and quantisation touch the wet sum only, each side with its own generator
        // state.
        if (m_block.lofi) {
            mL = lofi(mL, m_lofiState[0]);
            mR = lofi(mR, m_lofiState[1]);
        }
        // A non-finite wet value on either side silences both sides of this frame's wet signal.
        if (!std::isfinite(mL) || !std::isfinite(mR)) mL = mR = 0.0f;
        // The dry input passes at full level, with the wet sum added.
        left[i] = xL + mL;
        if (right != nullptr) right[i] = xR + mR;
    }
    // The taps' filter and modulation states, flushed once a block rather than every
    // sample: a value under 1e-20 lives at most a block, and a tail still ends in
    // exact silence.
    for (FilterLanes* lanes : {&m_highPass, &m_lowPass})
        for (size_t k = 0; k < 8; ++k) {
            lanes->s1[k] = flush(lanes->s1[k]);
            lanes->s2[k] = flush(lanes->s2[k]);
        }
    for (Rack80TapState& tap : m_taps) tap.smoothedMod = flush(tap.smoothedMod);
}

}  // namespace quillo::dsp::nodes

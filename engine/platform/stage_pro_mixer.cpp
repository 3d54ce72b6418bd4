/*
 * Renders the stage outputs on the audio thread. Each process() call first takes any fresh
 * configuration from the triple buffer. Then, for every frame, it builds a click from precomputed
 * tables and a return signal from the interleaved capture, and it feeds each configured output a
 * mode-selected rig signal that is optionally equalised by five biquad sections, gained,
 * phase-flipped, limited and summed into its interface channels. Routing changes go through a fade
 * out, a swap and a fade in, while level and EQ changes glide toward their targets. Peaks, clips,
 * the return level and the beat position are published through atomics that the control thread
 * drains by exchange.
 */
#include "stage_pro_mixer.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp::platform {

namespace {
constexpr float kCeiling = 0.89125097f;  // -1 dBFS
constexpr double kPi = 3.14159265358979323846;

// Lock-free running maximum: a failed compare_exchange reloads seen, and the loop retries while
// the candidate still exceeds it, so concurrent raisers keep the largest value.
void raiseToMax(std::atomic<float>& value, float candidate) noexcept
{
    float seen = value.load(std::memory_order_relaxed);
    while (candidate > seen && !value.compare_exchange_weak(seen, candidate, std::memory_order_relaxed)) {
    }
}

// Anything at or below -60 dB counts as silence, so the -100 dB defaults give exactly zero; -6 dB
// gives about 0.501.
float gainFromDb(float db) noexcept { return db > -60.0f ? std::pow(10.0f, db / 20.0f) : 0.0f; }
}  // namespace

StageProMixer::StageProMixer() noexcept = default;

void StageProMixer::publish(const StageProConfig& config) noexcept
{
    // Fills the slot only this thread owns, then swaps it in with the fresh bit set. The slot
    // named by the old control word becomes the writer's next slot, so writer, reader and
    // handed-over slots stay distinct.
    m_slots[m_writerSlot] = config;
    const uint32_t old = m_control.exchange(m_writerSlot | 4u, std::memory_order_acq_rel);
    m_writerSlot = old & 3u;
}

bool StageProMixer::acquireConfig() noexcept
{
    // Without the fresh bit nothing new has arrived; otherwise the reader's own slot is swapped in
    // with the bit clear, which takes the newest published slot.
    if ((m_control.load(std::memory_order_acquire) & 4u) == 0) return false;
    const uint32_t old = m_control.exchange(m_readerSlot, std::memory_order_acq_rel);
    m_readerSlot = old & 3u;
    // Copied out so the slot can be handed back at the next exchange while the audio thread keeps
    // its own copy.
    m_pending = m_slots[m_readerSlot];
    return true;
}

bool StageProMixer::engaged() const noexcept
{
    // Looks at the fresh bit without consuming it, so the waiting configuration is still picked up
    // by process().
    return m_active.on || m_fadeState != 0 || (m_control.load(std::memory_order_acquire) & 4u) != 0;
}

void StageProMixer::prepare(double renderRate, int32_t renderChannels) noexcept
{
    m_meterChannelCount.store(std::clamp(renderChannels, 1, kMaxChannels), std::memory_order_relaxed);
    m_sampleRate = renderRate > 0.0 && std::isfinite(renderRate) ? renderRate : 48000.0;
    const auto sr = static_cast<float>(m_sampleRate);
    // One-pole coefficient per sample with a 20 ms time constant; at 48 kHz it is exp(-1/960),
    // about 0.99896.
    m_gainSmoothing = std::exp(-1.0f / (0.02f * sr));
    m_limiterRelease = std::exp(-1.0f / (0.1f * sr));
    // Each fade direction takes 15 ms; at 48 kHz the step is 1/720 per frame.
    m_fadeStep = 1.0f / (0.015f * sr);
    initClickSamples();
    // Takes any configuration already published, so the first block starts on it without a fade;
    // if none is waiting, m_pending keeps its previous contents.
    acquireConfig();
    m_active = m_pending;
    // Gains start at their targets and the EQ at its final design, so no glide follows
    // preparation.
    resetOutputs(m_active);
    m_fadeGain = 1.0f;
    m_fadeState = 0;
    m_swapPending = false;
    m_stageOnShown.store(m_active.on, std::memory_order_relaxed);
}

bool StageProMixer::structuralChange(const StageProConfig& a, const StageProConfig& b) noexcept
{
    // Changes that move signal to other channels or alter the filter chain need the fade-and-swap
    // path; levels, EQ values and click settings are applied smoothly instead.
    if (a.on != b.on || a.outputCount != b.outputCount) return true;
    // With both configs off nothing is mixed, so the remaining differences don't matter.
    if (!(a.on && b.on)) return false;
    // The sum trim is read once per block without smoothing, so a change to it also goes through
    // the fade.
    if (a.returnInputL != b.returnInputL || a.returnInputR != b.returnInputR || a.sumTrimDb != b.sumTrimDb) return true;
    for (int32_t i = 0; i < a.outputCount; ++i) {
        const StageOutput& x = a.outputs[i];
        const StageOutput& y = b.outputs[i];
        if (x.firstChannel != y.firstChannel || x.channelCount != y.channelCount || x.role != y.role ||
            x.mode != y.mode || x.invertPhase != y.invertPhase || x.eqOn != y.eqOn)
            return true;
    }
    return false;
}

void StageProMixer::computeTargets(const StageProConfig& c) noexcept
{
    // Low-pass corners are capped at 45% of the sample rate, which is 21.6 kHz at 48 kHz; a zero
    // high cut, or one above the cap, uses the cap.
    const float nyquistCap = 0.45f * static_cast<float>(m_sampleRate);
    for (int32_t i = 0; i < c.outputCount; ++i) {
        const StageOutput& o = c.outputs[i];
        OutputState& s = m_outputs[i];
        s.target[0] = gainFromDb(o.levelDb);
        s.target[1] = gainFromDb(o.guitarDb);
        const bool monitor = o.role == 1;  // click and return reach monitors only
        s.target[2] = monitor ? gainFromDb(o.clickDb) : 0.0f;
        s.target[3] = monitor ? gainFromDb(o.returnDb) : 0.0f;
        // A low cut under 10 Hz, including the default 0, becomes 10 Hz, so the high-pass stays at
        // a usable frequency.
        s.eqTarget.lowCutHz = o.lowCutHz >= 10.0f ? o.lowCutHz : 10.0f;
        s.eqTarget.highCutHz = o.highCutHz > 0.0f && o.highCutHz <= nyquistCap ? o.highCutHz : nyquistCap;
        s.eqTarget.lowGainDb = o.lowGainDb;
        s.eqTarget.midGainDb = o.midGainDb;
        s.eqTarget.midHz = o.midHz;
        s.eqTarget.highGainDb = o.highGainDb;
    }
}

void StageProMixer::restartClick() noexcept
{
    // The next tick is due at the current sample count, so the bar restarts from its first tick on
    // the next clicked frame, and any tick still sounding is cut.
    m_nextTickAt = m_sampleCounter;
    m_tickIndex = 0;
    m_playPosition = -1;
}

void StageProMixer::applyConfigSmoothly(const StageProConfig& c) noexcept
{
    // A new restart token, or the click switching on, restarts the bar; tempo and other click
    // changes keep the running grid and apply from the next tick.
    const bool restart = c.clickRestartToken != m_active.clickRestartToken || (c.clickOn && !m_active.clickOn);
    m_active = c;
    computeTargets(c);
    if (restart) restartClick();
}

void StageProMixer::resetOutputs(const StageProConfig& c) noexcept
{
    // Clears filter memory, gains and limiter envelopes in every slot, not only the slots in use.
    for (OutputState& s : m_outputs) s = OutputState{};
    computeTargets(c);
    for (int32_t i = 0; i < c.outputCount; ++i) {
        OutputState& s = m_outputs[i];
        std::copy(std::begin(s.target), std::end(s.target), std::begin(s.gain));
        s.eq = s.eqTarget;
        designOutputEq(s);
    }
    restartClick();
}

void StageProMixer::smoothGains(int32_t frames) noexcept
{
    // Per-block glide factor with a 30 ms time constant; a 480-frame block at 48 kHz gives
    // exp(-0.333), so about 0.72 of the remaining distance is kept.
    const float a = std::exp(-static_cast<float>(frames) / (0.03f * static_cast<float>(m_sampleRate)));
    auto glideLog = [a](float& current, float target) {
        if (current == target) return false;
        // Frequencies move in log space, so a glide from 100 Hz to 1000 Hz passes about 316 Hz
        // halfway.
        current = std::exp((std::log(current) - std::log(target)) * a + std::log(target));
        // Snapping to the target lets the glide end, after which designOutputEq is no longer
        // called for this output.
        if (std::fabs(current - target) < 0.01f) current = target;
        return true;
    };
    auto glideLinear = [a](float& current, float target) {
        if (current == target) return false;
        current = (current - target) * a + target;
        if (std::fabs(current - target) < 0.005f) current = target;
        return true;
    };
    for (int32_t i = 0; i < m_active.outputCount; ++i) {
        // Outputs with EQ off skip the glide. Turning EQ on is a structural change whose reset
        // sets eq to eqTarget directly.
        if (!m_active.outputs[i].eqOn) continue;
        OutputState& s = m_outputs[i];
        bool moved = glideLog(s.eq.lowCutHz, s.eqTarget.lowCutHz);
        moved |= glideLog(s.eq.highCutHz, s.eqTarget.highCutHz);
        moved |= glideLog(s.eq.midHz, s.eqTarget.midHz);
        moved |= glideLinear(s.eq.lowGainDb, s.eqTarget.lowGainDb);
        moved |= glideLinear(s.eq.midGainDb, s.eqTarget.midGainDb);
        moved |= glideLinear(s.eq.highGainDb, s.eqTarget.highGainDb);
        // Coefficients are recomputed at most once per block, and only when a value moved.
        if (moved) designOutputEq(s);
    }
}

void StageProMixer::designOutputEq(OutputState& output) noexcept
{
    const double sr = m_sampleRate;
    // Normalises by a0 and writes the same coefficients to that stage of both channel chains; z1
    // and z2 are untouched, so the filter state carries across a redesign.
    auto set = [&](int stage, double b0, double b1, double b2, double a0, double a1, double a2) {
        for (auto& channel : output.sections) {
            Section& s = channel[stage];
            s.b0 = static_cast<float>(b0 / a0);
            s.b1 = static_cast<float>(b1 / a0);
            s.b2 = static_cast<float>(b2 / a0);
            s.a1 = static_cast<float>(a1 / a0);
            s.a2 = static_cast<float>(a2 / a0);
        }
    };
    auto omega = [sr](double f) { return 2.0 * kPi * f / sr; };
    {  // high-pass at the low cut, Q 1/sqrt(2)
        // Biquad high-pass with alpha = sin(w)/(2Q); Q = 1/sqrt(2) makes that sin(w)/1.414.
        const double w = omega(output.eq.lowCutHz), c = std::cos(w), alpha = std::sin(w) / 1.41421356;
        set(0, (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }
    auto shelf = [&](int stage, double f, double gainDb, bool low) {
        // A is 10^(dB/40), the square root of the linear gain, as the shelf and peak forms
        // require.
        const double A = std::pow(10.0, gainDb / 40.0), w = omega(f), c = std::cos(w);
        const double t = std::sqrt(2.0) * std::sqrt(A) * std::sin(w);  // slope 1
        if (low)
            set(stage, A * ((A + 1) - (A - 1) * c + t), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - t),
                (A + 1) + (A - 1) * c + t, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - t);
        else
            set(stage, A * ((A + 1) + (A - 1) * c + t), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - t),
                (A + 1) - (A - 1) * c + t, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - t);
    };
    // The shelf corners are fixed at 120 Hz (low) and 5 kHz (high); only their gains glide.
    shelf(1, 120.0, output.eq.lowGainDb, true);
    {  // peaking at mid Hz, Q 0.9
        const double A = std::pow(10.0, output.eq.midGainDb / 40.0), w = omega(output.eq.midHz), c = std::cos(w);
        // Alpha = sin(w)/(2Q) with Q 0.9.
        const double alpha = std::sin(w) / 1.8;
        set(2, 1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
    }
    shelf(3, 5000.0, output.eq.highGainDb, false);
    {  // low-pass at the high cut, Q 1/sqrt(2)
        const double w = omega(output.eq.highCutHz), c = std::cos(w), alpha = std::sin(w) / 1.41421356;
        set(4, (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }
}

void StageProMixer::initClickSamples() noexcept
{
    // Each click lasts 50 ms, capped at the table length; 9600 samples cover 50 ms at rates up to
    // 192 kHz.
    m_clickLength = std::min(static_cast<int32_t>(0.05 * m_sampleRate), kClickTableLength);
    // The table is indexed [sound][kind]. Kind 0 is the accented first tick of the bar, kind 1 a
    // beat and kind 2 a subdivision, matching m_tickKind and the three amplitudes below.
    static constexpr double kFrequencies[2][3] = {{1760.0, 1320.0, 990.0}, {2600.0, 2000.0, 1600.0}};
    static constexpr double kDecay[2] = {0.012, 0.004};
    static constexpr double kAmplitude[3] = {0.7, 0.5, 0.32};
    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 3; ++k) {
            const double f = kFrequencies[s][k];
            for (int32_t i = 0; i < kClickTableLength; ++i) {
                if (i >= m_clickLength) {
                    m_clickTable[s][k][i] = 0.0f;
                    continue;
                }
                const double t = i / m_sampleRate;
                // A 0.5 ms linear attack, then an exponential decay of 12 ms for sound 0 or 4 ms
                // for sound 1.
                const double attack = std::min(t / 0.0005, 1.0);
                const double wave = s == 0 ? std::sin(2 * kPi * f * t)
                                           : 0.6 * std::sin(2 * kPi * f * t) + 0.4 * std::sin(2 * kPi * 2.37 * f * t);
                m_clickTable[s][k][i] = static_cast<float>(kAmplitude[k] * attack * std::exp(-t / kDecay[s]) * wave);
            }
        }
    }
}

void StageProMixer::process(const float* const* engine, int32_t engineChannels, const float* capture,
                            int32_t captureChannels, int32_t frames, float* const* outputs, int32_t outputCount) noexcept
{
    // When there is nothing to read or write, the call returns and leaves the output buffers
    // untouched.
    if (frames < 1 || outputCount < 1 || engineChannels < 1) return;
    outputCount = std::min(outputCount, kMaxChannels);

    if (acquireConfig()) {
        // A structural change waits in m_pending while the fade runs; a newer publication that
        // arrives meanwhile replaces m_pending and is the one swapped in.
        if (structuralChange(m_pending, m_active)) {
            m_swapPending = true;
            m_fadeState = 1;
        } else {
            applyConfigSmoothly(m_pending);
        }
    }
    smoothGains(frames);

    const float* rigLeft = engine[0];
    // A mono engine feeds both sides.
    const float* rigRight = engineChannels > 1 ? engine[1] : engine[0];
    // Computed once per block; at -6 dB, equal left and right signals sum to about the level of
    // one side.
    const float sumGain = std::pow(10.0f, m_active.sumTrimDb / 20.0f);
    float callReturnPeak = 0.0f;
    bool clipped[StageProConfig::kMaxOutputs] = {};

    for (int32_t f = 0; f < frames; ++f) {
        if (m_fadeState == 1) {
            m_fadeGain -= m_fadeStep;
            // At zero gain the swap happens, resetting gains, EQ and filter state, and the fade
            // turns around; from full gain at 48 kHz this is 720 frames after the fade starts.
            if (m_fadeGain <= 0.0f) {
                m_fadeGain = 0.0f;
                if (m_swapPending) {
                    m_active = m_pending;
                    m_swapPending = false;
                    resetOutputs(m_active);
                    m_stageOnShown.store(m_active.on, std::memory_order_relaxed);
                }
                m_fadeState = 2;
            }
        } else if (m_fadeState == 2) {
            m_fadeGain += m_fadeStep;
            if (m_fadeGain >= 1.0f) {
                m_fadeGain = 1.0f;
                m_fadeState = 0;
            }
        }

        // With the stage off, channel 0 gets the rig left and every other channel the rig right
        // (or left for a mono engine), still under the fade gain; the click does not advance.
        if (!m_active.on) {
            for (int32_t c = 0; c < outputCount; ++c) {
                const float rig = std::min(c, engineChannels - 1) == 0 ? rigLeft[f] : rigRight[f];
                outputs[c][f] = rig * m_fadeGain;
            }
            continue;
        }

        float click = 0.0f;
        if (m_active.clickOn) {
            // A tick fires once the sample counter reaches the fractional tick time, so the
            // long-run tempo holds even when the interval is not a whole number of samples.
            if (m_nextTickAt <= m_sampleCounter) {
                const int32_t sub = m_active.subdivision;
                // With subdivision 2 and 4 beats per bar, tickIndex runs 0..7: index 0 is kind 0
                // when accent is on, even indices are beats (kind 1) and odd indices are
                // subdivisions (kind 2).
                m_tickKind = (m_tickIndex == 0 && m_active.accent) ? 0 : (m_tickIndex % sub == 0 ? 1 : 2);
                m_playPosition = 0;
                if (m_tickIndex % sub == 0) {
                    m_beatInBar.store(m_tickIndex / sub, std::memory_order_relaxed);
                    m_beatCount.fetch_add(1, std::memory_order_relaxed);
                }
                // At 120 bpm, subdivision 2 and 48 kHz, ticks are 48000*60/240 = 12000 samples
                // apart.
                m_nextTickAt += m_sampleRate * 60.0 / (static_cast<double>(m_active.bpm) * sub);
                m_tickIndex = (m_tickIndex + 1) % (sub * m_active.beatsPerBar);
            }
            // The counter advances only while the click is on, so a switched-off click freezes the
            // grid.
            m_sampleCounter += 1.0;
            if (m_playPosition >= 0) {
                click = m_clickTable[m_active.clickSound][m_tickKind][m_playPosition];
                if (++m_playPosition >= m_clickLength) m_playPosition = -1;
            }
        }

        float returnLeft = 0.0f;
        float returnRight = 0.0f;
        if (capture != nullptr && captureChannels > 0) {
            const float* frame = capture + static_cast<size_t>(f) * captureChannels;
            const int32_t l = m_active.returnInputL;
            const int32_t r = m_active.returnInputR;
            returnLeft = l >= 0 && l < captureChannels ? frame[l] : 0.0f;
            // Without a valid right input, the right side copies the left.
            returnRight = r >= 0 && r < captureChannels ? frame[r] : returnLeft;
            // Peak over both sides across the block; it is published only while the stage is on.
            callReturnPeak = std::max({callReturnPeak, std::fabs(returnLeft), std::fabs(returnRight)});
        }

        // Channels are cleared every frame because outputs add into them, so outputs that share a
        // channel sum there and unused channels stay silent.
        for (int32_t c = 0; c < outputCount; ++c) outputs[c][f] = 0.0f;

        for (int32_t i = 0; i < m_active.outputCount; ++i) {
            const StageOutput& o = m_active.outputs[i];
            OutputState& s = m_outputs[i];
            for (int g = 0; g < 4; ++g) {
                // Per-sample one-pole glide toward this block's targets; snapping below 1e-6 lets
                // each gain settle exactly.
                s.gain[g] = (s.gain[g] - s.target[g]) * m_gainSmoothing + s.target[g];
                if (std::fabs(s.gain[g] - s.target[g]) < 1e-6f) s.gain[g] = s.target[g];
            }
            const float sum = (rigLeft[f] + rigRight[f]) * sumGain;
            float x = 0.0f;
            float y = 0.0f;
            switch (o.mode) {
            case 0: x = rigLeft[f]; y = rigRight[f]; break;
            case 1: x = y = sum; break;
            case 2: x = y = rigLeft[f]; break;
            case 3: x = y = rigRight[f]; break;
            default: break;  // 4: mute
            }
            const bool mono = o.channelCount == 1;
            // A mono output in stereo mode takes the trimmed sum rather than only the left side.
            if (mono && o.mode == 0) x = sum;
            if (o.eqOn) {
                // The first chain filters x and the second filters y; a mono output leaves the
                // second chain idle.
                for (Section& section : s.sections[0]) x = section.run(x);
                if (!mono)
                    for (Section& section : s.sections[1]) y = section.run(y);
            }
            const float c = click * s.gain[2];
            float left;
            float right = 0.0f;
            if (mono) {
                // Mono outputs average the two return sides, or use the left side alone when no
                // right input is set.
                const float r = m_active.returnInputR < 0 ? returnLeft : (returnLeft + returnRight) * 0.5f;
                left = s.gain[1] * x + c + r * s.gain[3];
            } else {
                left = s.gain[1] * x + c + returnLeft * s.gain[3];
                right = s.gain[1] * y + c + returnRight * s.gain[3];
            }
            // Output level, fade and phase are applied after click and return are added, so they
            // act on all three sources.
            const float scale = m_fadeGain * s.gain[0] * (o.invertPhase ? -1.0f : 1.0f);
            left *= scale;
            right *= scale;

            const float p = mono ? std::fabs(left) : std::max(std::fabs(left), std::fabs(right));
            // Peak envelope with instant attack and a 100 ms release. Above the ceiling the frame
            // is scaled by ceiling/envelope and then clamped; an envelope of 1.0 gives a gain of
            // about 0.891.
            s.limiterEnvelope = p > s.limiterEnvelope ? p : (1.0f - m_limiterRelease) * p + m_limiterRelease * s.limiterEnvelope;
            if (s.limiterEnvelope > kCeiling) {
                clipped[i] = true;
                const float g = kCeiling / s.limiterEnvelope;
                left = std::clamp(left * g, -kCeiling, kCeiling);
                right = std::clamp(right * g, -kCeiling, kCeiling);
            }
            // Channels beyond the interface count are dropped, so a pair starting on the last
            // channel loses its right side.
            if (o.firstChannel < outputCount) outputs[o.firstChannel][f] += left;
            if (!mono && o.firstChannel + 1 < outputCount) outputs[o.firstChannel + 1][f] += right;
        }
    }

    for (int32_t c = 0; c < outputCount; ++c) {
        float peak = 0.0f;
        // Peaks are measured on the final summed channels, so they include the stage-off
        // pass-through and the fades.
        for (int32_t f = 0; f < frames; ++f) peak = std::max(peak, std::fabs(outputs[c][f]));
        raiseToMax(m_channelPeaks[c], peak);
    }
    if (m_active.on) {
        for (int32_t i = 0; i < m_active.outputCount; ++i) {
            if (!clipped[i]) continue;
            const StageOutput& o = m_active.outputs[i];
            // A clip marks every channel the output covers, up to the 32-channel limit.
            for (int32_t c = o.firstChannel; c < o.firstChannel + o.channelCount && c < kMaxChannels; ++c)
                m_channelClips[c].store(1, std::memory_order_relaxed);
        }
        raiseToMax(m_returnPeak, callReturnPeak);
    }
}

int32_t StageProMixer::readMeters(float* peaks, float* clips, int32_t maxCount) noexcept
{
    // Only the channel count set by prepare() is drained; each exchange resets the peak to 0 and
    // the clip to off, so every reading covers the time since the previous read.
    const int32_t n = std::min(maxCount, m_meterChannelCount.load(std::memory_order_relaxed));
    for (int32_t i = 0; i < n; ++i) {
        if (peaks != nullptr) peaks[i] = m_channelPeaks[i].exchange(0.0f, std::memory_order_relaxed);
        if (clips != nullptr) clips[i] = m_channelClips[i].exchange(0, std::memory_order_relaxed) != 0 ? 1.0f : 0.0f;
    }
    // A negative maxCount yields 0.
    return std::max(n, 0);
}

}  // namespace quillo::dsp::platform

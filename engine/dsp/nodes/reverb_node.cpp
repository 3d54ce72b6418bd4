/*
 * Runs a Schroeder-style room on channels 0 and 1. prepare sizes every delay line from the sample
 * rate and leaves m_preDelayLength at 0 until all allocations succeed, so an unprepared node
 * passes audio through. The setters only retarget ramps. Once per block, process advances those
 * ramps, redesigns the comb gains and filters when decay or the cut frequencies moved, and fills
 * per-sample mix and level arrays. processChannel then runs each channel through low cut,
 * pre-delay with early taps, six parallel damped combs, two series all-passes, high cut and the
 * dry/wet mix.
 */
#include "reverb_node.h"
#include "../gain_ranges.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "delay_node.h"

namespace quillo::dsp::nodes {

namespace {
// Comb delays in ms. Each becomes a buffer of samplesUp + 1 samples, and the buffer size is the
// comb's delay: at 48 kHz, 29.7 ms gives ceil(1425.6) + 1 = 1427 samples.
constexpr double kCombMs[ReverbNode::kCombs] = {29.7, 37.1, 41.1, 43.7, 47.3, 53.9};
// Three times each comb's length in seconds: -60 dB after the decay time.
constexpr double kCombDecayConstant[ReverbNode::kCombs] = {0.0891, 0.1113, 0.1233, 0.1311, 0.1419, 0.1617};
constexpr double kAllPassMs[2][2] = {{5.0, 1.7}, {8.9, 3.7}};  // per channel: decorrelates left and right
// Early-reflection offsets, counted behind the pre-delayed read point. processChannel adds the
// pre-delay to each one.
constexpr double kEarlyTapMs[6] = {7, 11, 17, 23, 31, 41};
constexpr float kEarlyTapGain[6] = {1.0f, 0.7f, 0.55f, 0.42f, 0.3f, 0.22f};
constexpr double kPreDelayLineMs = 141.0;  // 100 ms of pre-delay plus the last early tap
constexpr double kButterworthQ = 0.707;    // alpha = sin(w) / 1.414

// Rounds up, so a line is never shorter than its time: 41 ms at 44.1 kHz is 1808.1 samples, which
// gives 1809.
int32_t samplesUp(double ms, float sampleRate) noexcept
{
    return static_cast<int32_t>(std::ceil(ms * sampleRate / 1000.0));
}

// One step per sample for `frames` samples, ending where per-sample advancing would.
void advanceBy(LinearRamp& ramp, int32_t frames) noexcept
{
    for (int32_t i = 0; i < frames; ++i) {
        // A finished ramp is pinned to its target and the loop stops at once, so an idle ramp
        // costs one check per block instead of n steps.
        if (ramp.remaining <= 0) {
            ramp.current = ramp.target;
            return;
        }
        ramp.advance();
    }
}
}  // namespace

// Snaps every ramp to the default settings so a node starts without a glide. The ramp lengths are
// set only in prepare.
ReverbNode::ReverbNode() noexcept
{
    m_preDelay.snap(m_preDelayMs);
    m_dampingRamp.snap(m_dampingPercent / 100.0f);
    m_mix.snap(m_mixPercent / 100.0f);
    m_level.snap(tails::gainForDb(m_levelDb));
    m_decay.snap(m_designedDecayMs);
    m_highCut.snap(m_designedHighCutHz);
    m_lowCut.snap(m_designedLowCutHz);
}

float ReverbNode::combGainFor(int comb, float decayMs) noexcept
{
    // An out-of-range comb, a zero or negative decay, or a NaN decay (the negated test catches
    // NaN) gives gain 0, a comb without feedback.
    if (comb < 0 || comb >= kCombs || !(decayMs > 0.0f)) return 0.0f;
    // g = 10^(-3L/T). A signal circulates T/L times in T seconds, so the total is 10^-3, which is
    // -60 dB. For comb 0 at 1800 ms: 10^(-0.0891/1.8) ≈ 0.892.
    const double gain = std::pow(10.0, -kCombDecayConstant[comb] / (static_cast<double>(decayMs) / 1000.0));
    // The cap bites at long decays: comb 0 at 8000 ms would be about 0.975, so it stays at 0.97.
    return static_cast<float>(std::min(0.97, gain));
}

void ReverbNode::prepare(const ProcessSpec& spec)
{
    m_preDelayLength = 0;  // passes audio through if an allocation below throws
    // With an unusable rate the length stays 0 and process passes audio through.
    if (!tails::usableRate(spec.sampleRate)) return;
    m_sampleRate = static_cast<float>(spec.sampleRate);
    // At 48 kHz: 6768 + 4 = 6772 samples.
    const int32_t length = samplesUp(kPreDelayLineMs, m_sampleRate) + 4;
    for (int ch = 0; ch < 2; ++ch) {
        ChannelSet& set = m_sets[ch];
        set.preDelay.assign(static_cast<size_t>(length), 0.0f);
        set.preDelayPosition = 0;
        for (int k = 0; k < kCombs; ++k) {
            Comb& comb = set.combs[static_cast<size_t>(k)];
            comb.buffer.assign(static_cast<size_t>(samplesUp(kCombMs[k], m_sampleRate) + 1), 0.0f);
            comb.position = 0;
            comb.dampState = 0.0f;
        }
        for (int a = 0; a < 2; ++a) {
            AllPass& allPass = set.allPasses[static_cast<size_t>(a)];
            allPass.buffer.assign(static_cast<size_t>(samplesUp(kAllPassMs[ch][a], m_sampleRate) + 1), 0.0f);
            allPass.position = 0;
        }
        // Fresh biquads drop any old filter state before designFilters below writes coefficients.
        set.lowCut = Biquad{};
        set.highCut = Biquad{};
        set.lowCut.sampleRate = set.highCut.sampleRate = m_sampleRate;
    }
    m_maxBlockSize = spec.maxBlockSize;
    // max(1, …) keeps a zero or negative block size from turning into a huge size_t. With such a
    // size, process computes m ≤ 0 and writes nothing.
    m_mixValues.assign(static_cast<size_t>(std::max(1, spec.maxBlockSize)), 0.0f);
    m_levelValues.assign(static_cast<size_t>(std::max(1, spec.maxBlockSize)), 0.0f);
    for (int r = 0; r < 6; ++r)
        m_earlyTapSamples[static_cast<size_t>(r)] = static_cast<int32_t>(static_cast<double>(m_sampleRate) * kEarlyTapMs[r] / 1000.0);
    // Keeps the farthest read, last tap plus pre-delay, inside the line, because wrap adds the
    // length only once. At 48 kHz: 6772 - 1968 - 4 = 4800 samples, which is 100 ms.
    m_maxPreDelaySamples = length - samplesUp(kEarlyTapMs[5], m_sampleRate) - 4;
    // Set last, so a throw from any assign above leaves the node passing audio through.
    m_preDelayLength = length;

    designFilters();
    computeCombGains();

    const int32_t slow = LinearRamp::lengthFor(m_sampleRate, 50.0f);
    const int32_t fast = LinearRamp::lengthFor(m_sampleRate, 15.0f);
    // Pre-delay and damping step once per block in process; the other ramps step once per sample.
    m_preDelay.length = m_dampingRamp.length = slow;
    m_mix.length = m_level.length = m_decay.length = m_highCut.length = m_lowCut.length = fast;
    // Re-snapping after the lengths change puts each ramp at the value the gains and filters were
    // just designed from.
    m_preDelay.snap(m_preDelayMs);
    m_dampingRamp.snap(m_dampingPercent / 100.0f);
    m_mix.snap(m_mixPercent / 100.0f);
    m_level.snap(tails::gainForDb(m_levelDb));
    m_decay.snap(m_designedDecayMs);
    m_highCut.snap(m_designedHighCutHz);
    m_lowCut.snap(m_designedLowCutHz);
}

void ReverbNode::process(AudioBufferView& view) noexcept
{
    // The node is not prepared, or prepare failed.
    if (m_preDelayLength == 0) return;
    const int32_t n = view.numFrames;
    if (n <= 0) return;

    m_preDelay.advance();
    // The damping coefficient tops out at 0.92, so the comb low-pass never fully freezes. The
    // default 40% gives 0.368.
    m_damping = m_dampingRamp.advance() * 0.92f;

    // These ramps move n steps so their timing is per sample, but gains and filters are redesigned
    // only once, from the values at the block's end.
    advanceBy(m_decay, n);
    advanceBy(m_highCut, n);
    advanceBy(m_lowCut, n);
    // Exact comparison works because the designed value is copied from current.
    if (m_decay.current != m_designedDecayMs) {
        m_designedDecayMs = m_decay.current;
        computeCombGains();
    }
    if (m_highCut.current != m_designedHighCutHz || m_lowCut.current != m_designedLowCutHz) {
        m_designedHighCutHz = m_highCut.current;
        m_designedLowCutHz = m_lowCut.current;
        designFilters();
    }

    const double preDelaySamples = static_cast<double>(m_preDelay.current) * m_sampleRate / 1000.0;
    // Truncated to whole samples and clamped to the line's limit: 15 ms at 48 kHz gives 720.
    const int32_t p = static_cast<int32_t>(std::clamp(preDelaySamples, 0.0, static_cast<double>(m_maxPreDelaySamples)));

    const int32_t m = std::min(n, m_maxBlockSize);  // frames beyond the prepared block pass unchanged
    for (int32_t i = 0; i < m; ++i) {
        // One value per frame, shared by both channels, so each ramp advances once per sample, not
        // once per channel.
        m_mixValues[static_cast<size_t>(i)] = m_mix.advance();
        m_levelValues[static_cast<size_t>(i)] = m_level.advance();
    }
    const int32_t channels = std::clamp(view.numChannels, 0, 2);  // further channels pass unchanged
    // Each channel keeps its own lines and filters. Both comb-gain rows hold the same values.
    for (int32_t ch = 0; ch < channels; ++ch) processChannel(m_sets[ch], m_combGain[ch], view.channels[ch], m, p);
}

void ReverbNode::processChannel(ChannelSet& set, const float* combGain, float* samples, int32_t frames,
                                int32_t preDelaySamples) noexcept
{
    const int32_t length = m_preDelayLength;
    float* line = set.preDelay.data();
    // Correct only for offsets up to the line length, which prepare's m_maxPreDelaySamples
    // ensures.
    const auto wrap = [length](int32_t index) noexcept { return index < 0 ? index + length : index; };
    const float damping = m_damping;
    // The combs' and all-passes' buffers, sizes and states in locals for the block, so the
    // loop does not reload them through their vectors every sample.
    float* combBuffer[kCombs];
    int32_t combSize[kCombs], combPosition[kCombs];
    float combDamp[kCombs];
    for (int k = 0; k < kCombs; ++k) {
        Comb& comb = set.combs[static_cast<size_t>(k)];
        combBuffer[k] = comb.buffer.data();
        combSize[k] = static_cast<int32_t>(comb.buffer.size());
        combPosition[k] = comb.position;
        combDamp[k] = comb.dampState;
    }
    constexpr int kAllPasses = static_cast<int>(std::tuple_size_v<decltype(set.allPasses)>);
    float* allPassBuffer[kAllPasses];
    int32_t allPassSize[kAllPasses], allPassPosition[kAllPasses];
    for (int a = 0; a < kAllPasses; ++a) {
        AllPass& allPass = set.allPasses[static_cast<size_t>(a)];
        allPassBuffer[a] = allPass.buffer.data();
        allPassSize[a] = static_cast<int32_t>(allPass.buffer.size());
        allPassPosition[a] = allPass.position;
    }
    int32_t earlyTap[6];
    // Offsets from the write position: each tap trails the pre-delayed signal by its own time.
    for (int r = 0; r < 6; ++r) earlyTap[r] = m_earlyTapSamples[static_cast<size_t>(r)] + preDelaySamples;

    for (int32_t j = 0; j < frames; ++j) {
        const float x = samples[j];
        const int32_t i = set.preDelayPosition;
        // Writing before reading means a pre-delay of 0 reads the sample just written, with no
        // delay.
        line[i] = tails::flush(tails::filter(set.lowCut, x));
        const float w = line[wrap(i - preDelaySamples)];

        float early = 0.0f;
        // The tap gains sum to 3.19; the wet sum below halves this.
        for (int r = 0; r < 6; ++r) early += kEarlyTapGain[r] * line[wrap(i - earlyTap[r])];
        early = tails::finiteOrZero(early);

        float sum = 0.0f;
        for (int k = 0; k < kCombs; ++k) {
            float& slot = combBuffer[k][combPosition[k]];
            // The oldest sample, one full buffer ago, is the comb's output. It also feeds the
            // one-pole damping low-pass in the feedback path.
            const float y = slot;
            combDamp[k] = tails::flush(damping * combDamp[k] + (1.0f - damping) * y);
            // The stored sample is the damped feedback times the comb gain, plus the pre-delayed
            // input.
            slot = tails::flush(combGain[k] * combDamp[k] + w);
            if (++combPosition[k] == combSize[k]) combPosition[k] = 0;
            sum += y;
        }
        sum = tails::finiteOrZero(sum);

        float in = sum;
        for (int a = 0; a < kAllPasses; ++a) {
            float& slot = allPassBuffer[a][allPassPosition[a]];
            // All-pass with coefficient 0.5: out = delayed - 0.5·in, and the line stores in +
            // 0.5·out. Each output feeds the next all-pass.
            const float out = tails::finiteOrZero(slot - 0.5f * in);
            slot = tails::flush(0.5f * out + in);
            if (++allPassPosition[a] == allPassSize[a]) allPassPosition[a] = 0;
            in = out;
        }

        const float wet = tails::finiteOrZero(tails::filter(set.highCut, tails::finiteOrZero(0.5f * early + in)));
        // Linear dry/wet crossfade per sample; the level gain then scales dry and wet alike.
        samples[j] = ((1.0f - m_mixValues[static_cast<size_t>(j)]) * x + m_mixValues[static_cast<size_t>(j)] * wet)
                     * m_levelValues[static_cast<size_t>(j)];
        set.preDelayPosition = i + 1 == length ? 0 : i + 1;
    }
    // Writes the locals back so the next block resumes where this one ended.
    for (int k = 0; k < kCombs; ++k) {
        set.combs[static_cast<size_t>(k)].position = combPosition[k];
        set.combs[static_cast<size_t>(k)].dampState = combDamp[k];
    }
    for (int a = 0; a < kAllPasses; ++a) set.allPasses[static_cast<size_t>(a)].position = allPassPosition[a];
}

void ReverbNode::setParameter(int32_t param, float value) noexcept
{
    switch (param) {
    case kDecayMs: setDecayMs(value); break;
    case kPreDelayMs: setPreDelayMs(value); break;
    case kMixPercent: setMixPercent(value); break;
    case kLevelDb: setLevelDb(value); break;
    case kDampingPercent: setDampingPercent(value); break;
    case kHighCutHz: setHighCutHz(value); break;
    case kLowCutHz: setLowCutHz(value); break;
    // Unknown parameter numbers are ignored.
    default: break;
    }
}

void ReverbNode::setDecayMs(float ms) noexcept
{
    if (!std::isfinite(ms)) return;  // NaN would pass every clamp
    m_decay.retarget(std::clamp(ms, 200.0f, 8000.0f));
}

void ReverbNode::setPreDelayMs(float ms) noexcept
{
    if (!std::isfinite(ms)) return;
    // Stored as well as ramped, so prepare can re-snap to it.
    m_preDelayMs = std::clamp(ms, 0.0f, 100.0f);
    m_preDelay.retarget(m_preDelayMs);
}

void ReverbNode::setMixPercent(float percent) noexcept
{
    if (!std::isfinite(percent)) return;
    m_mixPercent = std::clamp(percent, 0.0f, 100.0f);
    m_mix.retarget(m_mixPercent / 100.0f);
}

void ReverbNode::setLevelDb(float db) noexcept
{
    if (!std::isfinite(db)) return;  // NaN would latch into the ramp
    db = gain_ranges::levelDb(db);
    const float gain = tails::gainForDb(db);
    // Kept for prepare's re-snap of the level ramp.
    m_levelDb = db;
    m_level.retarget(gain);
}

void ReverbNode::setDampingPercent(float percent) noexcept
{
    if (!std::isfinite(percent)) return;
    m_dampingPercent = std::clamp(percent, 0.0f, 100.0f);
    m_dampingRamp.retarget(m_dampingPercent / 100.0f);
}

void ReverbNode::setHighCutHz(float hz) noexcept
{
    if (!std::isfinite(hz)) return;
    m_highCut.retarget(std::clamp(hz, 1000.0f, 20000.0f));
}

void ReverbNode::setLowCutHz(float hz) noexcept
{
    if (!std::isfinite(hz)) return;
    m_lowCut.retarget(std::clamp(hz, 20.0f, 1000.0f));
}

void ReverbNode::computeCombGains() noexcept
{
    for (int k = 0; k < kCombs; ++k) m_combGain[0][k] = m_combGain[1][k] = combGainFor(k, m_designedDecayMs);
}

void ReverbNode::designFilters() noexcept
{
    for (ChannelSet& set : m_sets) {
        // The low cut is a high-pass and the high cut a low-pass, both at Q 0.707 for a
        // Butterworth response.
        BiquadDesign::make(set.lowCut, BiquadDesign::kHighPass, m_designedLowCutHz, kButterworthQ, 0.0);
        BiquadDesign::make(set.highCut, BiquadDesign::kLowPass, m_designedHighCutHz, kButterworthQ, 0.0);
    }
}

}  // namespace quillo::dsp::nodes

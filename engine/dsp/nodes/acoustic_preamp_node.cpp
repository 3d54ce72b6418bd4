/*
 * Runs an acoustic-guitar preamp over up to two channels, each with its own filter bank.
 * setParameter only clamps and stores values, setting m_filtersDirty or m_notchesGliding where
 * coefficients must change; process acts on those flags at the start of the next block. Each block
 * replaces non-finite samples, ramps the smoothed gains, redesigns and glides filters, and runs
 * the automatic gain and transient shaper over the whole buffer in place. It also prepares
 * per-sample microphone fades and updates the feedback notches. runChannel then takes each sample
 * through the notches, the blended voiced path, saturation, the equaliser and a gain ramp.
 */
#include "acoustic_preamp_node.h"

#include <algorithm>
#include <cmath>

#include "acoustic_preamp_voicing.h"
#include "state_flush.h"

namespace quillo::dsp::nodes {

using preamp::kVoicingTable;

namespace {
// (int)(value + 0.5), clamped; the float is bounded first so the conversion is defined.
int32_t roundedInto(float value, int32_t lo, int32_t hi) noexcept
{
    // Converting an out-of-range float to int is undefined, hence the bound. Adding 0.5 then
    // truncating toward zero turns 2.6 into 3 and 1.49 into 1, while −0.7 becomes 0.
    const auto rounded = static_cast<int32_t>(std::clamp(value + 0.5f, -1.0e6f, 1.0e6f));
    return std::clamp(rounded, lo, hi);
}

float dbToGain(float db) noexcept { return std::pow(10.0f, db / 20.0f); }

float outputGain(float boostDb, float volumeGain) noexcept { return dbToGain(boostDb) * volumeGain; }

// This is a squared taper: volume 5 gives 0.25 (about −12 dB), 10 gives unity, and 0 or below
// gives silence.
float volumeGainFor(float volume) noexcept { return volume <= 0.0f ? 0.0f : (volume / 10.0f) * (volume / 10.0f); }
}  // namespace

// The time constants are computed for the default 48 kHz, so they are valid before prepare.
AcousticPreampNode::AcousticPreampNode() { computeTimeConstants(); }

void AcousticPreampNode::computeTimeConstants() noexcept
{
    const double sr = m_sampleRate;
    // Each coefficient is exp(−1/(sr·τ)), the per-sample retention of a one-pole smoother with
    // time constant τ. The automatic gain uses 5 ms attack and 350 ms release.
    m_agcAttack = static_cast<float>(std::exp(-1.0 / (sr * 0.005)));
    m_agcRelease = static_cast<float>(std::exp(-1.0 / (sr * 0.35)));
    // m_micStep is the complementary step with τ = 200/4.6 ≈ 43 ms, so after 200 ms about e^−4.6 ≈
    // 1 % of a change remains.
    m_micStep = static_cast<float>(1.0 - std::exp(-1.0 / (sr * 0.2 / 4.6)));  // settles in about 200 ms
    constexpr std::array<double, 6> kShaperSeconds{0.001, 0.05, 0.01, 0.1, 0.0005, 0.005};
    for (size_t k = 0; k < kShaperSeconds.size(); ++k)
        m_shaperCoefficients[k] = static_cast<float>(std::exp(-1.0 / (sr * kShaperSeconds[k])));
}

void AcousticPreampNode::prepare(const ProcessSpec& spec)
{
    m_sampleRate = spec.sampleRate > 0.0 && std::isfinite(spec.sampleRate) ? static_cast<float>(spec.sampleRate)
                                                                           : 48000.0f;
    computeTimeConstants();
    // Glides, fades and smoothed gains start at their targets, so the first block does not sweep
    // from stale values.
    m_appliedNotchHz = m_notchHz;
    m_appliedNotchDb = m_notchDb;
    m_notchesGliding = false;
    m_micTypeSmoothed = m_micType;
    m_micFade = m_micOn ? 1.0f : 0.0f;
    for (Bank& bank : m_banks) {
        // Each section gets the new rate before updateFilters designs it, because
        // BiquadDesign::make is given no rate argument.
        for (Biquad& section : bank) {
            section.sampleRate = m_sampleRate;
            section.clear();
        }
    }
    m_feedback.prepare(m_sampleRate);
    m_blendSmoothed = m_blend;
    m_boostSmoothedDb = m_boostOn ? m_boostDb : 0.0f;
    m_volumeGainSmoothed = volumeGainFor(m_volume);
    updateFilters();  // the automatic gain and the transient shaper keep their state
}

void AcousticPreampNode::setParameter(int32_t param, float value) noexcept
{
    if (!std::isfinite(value)) return;  // NaN would pass every clamp
    switch (param) {
    case kPhase: m_phase = value >= 0.5f; break;
    case kNotch1Hz: case kNotch2Hz: case kNotch3Hz:
        // Hz and dB parameters alternate, so halving the offset gives the notch. kNotch2Hz (3) − 1
        // = 2, /2 = 1; kNotch3Db (6) − 2 = 4, /2 = 2.
        m_notchHz[static_cast<size_t>((param - kNotch1Hz) / 2)] = std::clamp(value, 40.0f, 2000.0f);
        m_notchesGliding = true;
        break;
    case kNotch1Db: case kNotch2Db: case kNotch3Db:
        m_notchDb[static_cast<size_t>((param - kNotch1Db) / 2)] = std::clamp(value, -24.0f, 0.0f);
        m_notchesGliding = true;
        break;
    case kNotchQ: m_notchQ = std::clamp(value, 2.0f, 30.0f); m_notchesGliding = true; break;
    case kAntiFeedback: m_antiFeedback = std::clamp(value, 0.0f, 1.0f); break;
    case kVoicing: setVoicing(value); break;
    // Blend, boost and volume are read by smoothBlockGains every block, so they need no flag.
    case kBlend: m_blend = std::clamp(value, 0.0f, 1.0f); break;
    case kLowCutHz: m_lowCutHz = std::clamp(value, 20.0f, 400.0f); m_filtersDirty = true; break;
    case kBassDb: m_bassDb = std::clamp(value, -15.0f, 15.0f); m_filtersDirty = true; break;
    case kLowMidHz: m_lowMidHz = std::clamp(value, 80.0f, 600.0f); m_filtersDirty = true; break;
    case kLowMidDb: m_lowMidDb = std::clamp(value, -15.0f, 15.0f); m_filtersDirty = true; break;
    case kHighMidHz: m_highMidHz = std::clamp(value, 400.0f, 4000.0f); m_filtersDirty = true; break;
    case kHighMidDb: m_highMidDb = std::clamp(value, -15.0f, 15.0f); m_filtersDirty = true; break;
    case kPresenceDb: m_presenceDb = std::clamp(value, -15.0f, 15.0f); m_filtersDirty = true; break;
    case kTrebleDb: m_trebleDb = std::clamp(value, -15.0f, 15.0f); m_filtersDirty = true; break;
    case kBoostOn: m_boostOn = value >= 0.5f; break;
    case kBoostDb: m_boostDb = std::clamp(value, 0.0f, 12.0f); break;
    case kVolume: m_volume = std::clamp(value, 0.0f, 10.0f); break;
    case kTone: m_tone = std::clamp(value, 0.0f, 10.0f); m_filtersDirty = true; break;
    case kAgcOn: m_agcOn = value >= 0.5f; break;
    case kAgcAmount: m_agcAmount = std::clamp(value, 0.0f, 1.0f); break;
    case kMicOn: m_micOn = value >= 0.5f; break;
    case kMicType: m_micType = std::clamp(value, 0.0f, 1.0f); break;
    case kInputProfile:
        m_inputProfile = roundedInto(value, 0, 1);
        m_filtersDirty = true;
        break;
    case kPickupPosition:
        m_pickupPosition = roundedInto(value, 1, 3);
        // A pickup change replaces any manually set blend with the voicing's value for that
        // position. For example, position 2 on voicing 4 reads column 25, which is 0.65.
        m_blend = kVoicingTable[static_cast<size_t>(m_voicing)][preamp::kColBlendPickup1 + m_pickupPosition - 1];
        break;
    default: break;  // unknown numbers are ignored
    }
}

void AcousticPreampNode::setVoicing(float value) noexcept
{
    // The check is repeated because setVoicing is public, and NaN would slip through roundedInto's
    // clamp into the index.
    if (!std::isfinite(value)) return;
    m_voicing = roundedInto(value, 0, preamp::kVoicingCount - 1);
    m_blend = kVoicingTable[static_cast<size_t>(m_voicing)][preamp::kColBlendPickup1 + m_pickupPosition - 1];
    m_filtersDirty = true;
}

void AcousticPreampNode::smoothBlockGains(int32_t n) noexcept
{
    // k is the fraction of the remaining gap closed per block, on a 20 ms scale; 256 frames at 48
    // kHz gives 256/960 ≈ 0.27.
    const float k = std::min(1.0f, static_cast<float>(n) / (m_sampleRate * 0.02f));
    m_blendSmoothed += (m_blend - m_blendSmoothed) * k;
    const float boostTarget = m_boostOn ? m_boostDb : 0.0f;
    m_boostSmoothedDb += (boostTarget - m_boostSmoothedDb) * k;
    // Only the boost snaps to its target; blend and volume keep approaching.
    if (std::fabs(m_boostSmoothedDb - boostTarget) < 0.01f) m_boostSmoothedDb = boostTarget;
    m_volumeGainSmoothed += (volumeGainFor(m_volume) - m_volumeGainSmoothed) * k;
}

void AcousticPreampNode::process(AudioBufferView& view) noexcept
{
    const int32_t n = view.numFrames;
    const int32_t c = std::min(view.numChannels, int32_t{2});
    if (n < 1 || c < 1 || view.channels == nullptr) return;

    // One non-finite input sample would poison every filter memory for good.
    for (int32_t ch = 0; ch < c; ++ch)
        for (int32_t i = 0; i < n; ++i)
            if (!std::isfinite(view.channels[ch][i])) view.channels[ch][i] = 0.0f;

    // g0 and g1 are the output gains before and after this block's smoothing. runChannel ramps
    // linearly between them, so a gain change makes no step.
    const float g0 = outputGain(m_boostSmoothedDb, m_volumeGainSmoothed);
    smoothBlockGains(n);
    const float g1 = outputGain(m_boostSmoothedDb, m_volumeGainSmoothed);

    // Filters are redesigned before the glide, and both happen before any sample is filtered.
    if (m_filtersDirty) updateFilters();
    if (m_notchesGliding) glideNotches(n);
    runAutomaticGain(view, n, c);
    shapeTransients(view, n, c);
    const bool micActive = stepMicrophone(n);
    m_micPositionReadout.store(m_micTypeSmoothed, std::memory_order_relaxed);

    if (m_antiFeedback > 0.0f) {
        // The detector listens to channel 0 and returns one bit per notch. Each set bit clears
        // that notch's memory in both banks, so the section starts from silence.
        const uint32_t assigned = m_feedback.analyse(view.channels[0], n, m_antiFeedback);
        for (int32_t k = 0; k < 2; ++k) {
            if ((assigned & (1u << k)) == 0) continue;
            for (Bank& bank : m_banks) bank[static_cast<size_t>(kFeedbackNotch + k)].clear();
        }
    }
    m_feedback.updateNotches(n);
    for (int32_t k = 0; k < 2; ++k)
        if (m_feedback.notches()[static_cast<size_t>(k)].active()) designFeedbackNotch(k);

    for (int32_t ch = 0; ch < c; ++ch) runChannel(view.channels[ch], m_banks[static_cast<size_t>(ch)], n, micActive, g0, g1);
}

void AcousticPreampNode::runAutomaticGain(AudioBufferView& view, int32_t n, int32_t c) noexcept
{
    const bool enabled = m_agcOn && m_agcAmount > 0.0f;
    // When switched off and back within 0.01 dB of 0, the loop is skipped. Until then it runs with
    // a 0 dB target, so switching off fades the gain rather than jumping.
    if (!enabled && std::fabs(m_agcGainDb) < 0.01f) {
        m_agcGainDb = 0.0f;
        m_agcGainReadoutDb.store(0.0f, std::memory_order_relaxed);
        return;
    }
    const float a = m_agcAttack;
    const float r = m_agcRelease;
    const float* level = view.channels[0];
    for (int32_t i = 0; i < n; ++i) {
        const float p = level[i] * level[i];
        m_agcEnvelope = m_agcEnvelope < p ? m_agcEnvelope * a + (1.0f - a) * p : m_agcEnvelope * r + (1.0f - r) * p;
        m_agcEnvelope = flushState(m_agcEnvelope);
        if (i % 16 == 0) {
            m_agcTargetDb = 0.0f;
            if (enabled) {
                const float l = 10.0f * std::log10(m_agcEnvelope + 1e-12f);
                // The target pushes the power level toward −15 dB within −6..+12 dB, scaled by the
                // amount. At −25 dB and amount 0.6 it is 10·0.6 = 6 dB, and at −5 dB it is −6·0.6
                // = −3.6 dB. At −55 dB or below it stays 0, so quiet passages are not raised.
                if (l > -55.0f) m_agcTargetDb = std::clamp(-15.0f - l, -6.0f, 12.0f) * m_agcAmount;
            }
        }
        const float q = m_agcGainDb > m_agcTargetDb ? a : r;  // the gain falls fast and rises slowly
        m_agcGainDb = (1.0f - q) * m_agcTargetDb + q * m_agcGainDb;
        const float gain = dbToGain(m_agcGainDb);
        for (int32_t ch = 0; ch < c; ++ch) view.channels[ch][i] *= gain;
    }
    m_agcGainReadoutDb.store(m_agcGainDb, std::memory_order_relaxed);
}

bool AcousticPreampNode::stepMicrophone(int32_t n) noexcept
{
    // With the microphone off and fully faded, the type snaps to its target, so switching on later
    // starts from the current position.
    if (!(m_micFade > 1e-4f || m_micOn)) {
        m_micTypeSmoothed = m_micType;
        return false;
    }
    const float target = m_micOn ? 1.0f : 0.0f;
    // Only the first kMicBlockLimit samples get per-sample values, so the fade advances at most
    // that many steps per block.
    const int32_t count = std::min(n, kMicBlockLimit);
    for (int32_t i = 0; i < count; ++i) {
        m_micFade += (target - m_micFade) * m_micStep;
        m_micTypeSmoothed += (m_micType - m_micTypeSmoothed) * m_micStep;
        m_micFadeSamples[static_cast<size_t>(i)] = m_micFade;
        m_micTypeSamples[static_cast<size_t>(i)] = m_micTypeSmoothed;
    }
    if (!m_micOn && m_micFade < 1e-4f) m_micFade = 0.0f;
    return true;
}

void AcousticPreampNode::runChannel(float* x, Bank& bank, int32_t n, bool micActive, float g0, float g1) noexcept
{
    // The voiced path runs only when the blend is above 0.001 and either the voicing is 1..7 or
    // the microphone is in use. Voicing 0 without the microphone leaves the direct signal alone.
    const bool voiced = m_blendSmoothed > 0.001f && (m_voicing >= 1 || micActive);
    const std::array<bool, 2> feedbackOn{m_feedback.notches()[0].active(), m_feedback.notches()[1].active()};
    const float polarity = m_phase ? -1.0f : 1.0f;
    const auto& row = kVoicingTable[static_cast<size_t>(m_voicing)];
    const float drive = row[preamp::kColDrive];
    const float even = row[preamp::kColEvenAmount];
    // The last sample gets g0 + (n−1)/n·(g1−g0); the next block starts at g1.
    const float gainStep = (g1 - g0) / static_cast<float>(n);

    for (int32_t k = 0; k < n; ++k) {
        float d = x[k] * polarity;
        for (int32_t s = kUserNotch; s < kUserNotch + 3; ++s) d = bank[static_cast<size_t>(s)].process(d);
        for (int32_t s = 0; s < 2; ++s)
            if (feedbackOn[static_cast<size_t>(s)]) d = bank[static_cast<size_t>(kFeedbackNotch + s)].process(d);
        if (voiced) d += (voicedPath(d, bank, k, micActive) - d) * m_blendSmoothed;
        if (drive > 0.0f) d = preamp::saturate(d, drive, even);
        d = equalise(d, bank);
        x[k] = d * (g0 + gainStep * static_cast<float>(k));
    }
}

float AcousticPreampNode::voicedPath(float d, Bank& bank, int32_t k, bool micActive) noexcept
{
    float v = d;
    // The pickup correction bands apply only to voicings other than 0, and only where their dB is
    // non-zero.
    if (m_voicing >= 1) {
        for (int32_t b = 0; b < 3; ++b)
            if (m_profileBandOn[static_cast<size_t>(b)]) v = bank[static_cast<size_t>(kProfileBand + b)].process(v);
    }
    for (int32_t b = 0; b < 6; ++b)
        if (m_voicingBandOn[static_cast<size_t>(b)]) v = bank[static_cast<size_t>(kVoicingBand + b)].process(v);
    v = bank[kVoicingBand7].process(v);
    v = bank[kVoicingShelf].process(v);
    if (m_voicingLowPassOn) v = bank[kVoicingLowPass].process(v);
    // Near is a single 3.5 kHz peak, and far is the 8 kHz cut plus the shelf. The type crossfades
    // from near (0) to far (1), and the fade mixes the result into the voiced signal.
    if (micActive && k < kMicBlockLimit) {
        const float near = bank[kMicNear].process(v);
        const float far = bank[kMicFar + 1].process(bank[kMicFar].process(v));
        const float mic = near + (far - near) * m_micTypeSamples[static_cast<size_t>(k)];
        v += (mic - v) * m_micFadeSamples[static_cast<size_t>(k)];
    }
    return v;
}

float AcousticPreampNode::equalise(float d, Bank& bank) noexcept
{
    // This relies on kLowCut..kToneLowPass being contiguous in Section; any section numbered into
    // that range would join the equaliser.
    for (int32_t s = kLowCut; s <= kToneLowPass; ++s) d = bank[static_cast<size_t>(s)].process(d);
    return d;
}

}  // namespace quillo::dsp::nodes

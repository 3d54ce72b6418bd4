// The preamp's filter layout and the stages that depend on the voicing: the
// design of every section, the notch glide and the transient shaper.
#include <algorithm>
#include <cmath>

#include "acoustic_preamp_node.h"
#include "acoustic_preamp_voicing.h"
#include "state_flush.h"

namespace quillo::dsp::nodes {

using preamp::kInputProfileTable;
using preamp::kVoicingTable;

namespace {
// A transcription slip (a missing column) would zero-fill the end of a row.
constexpr bool tablesComplete()
{
    for (const auto& row : kVoicingTable)
        if (!(row[preamp::kColLowPassQ] > 0.0f) || !(row[preamp::kColBlendPickup1 + 2] > 0.0f)) return false;
    return true;
}
// A row failing the check stops the build instead of designing a zero-Q low-pass or a zero blend.
// The negated comparisons also reject NaN. Column 26 is the blend for pickup position 3.
static_assert(tablesComplete());

// The table's "alpha = sin(w0)/1.414" sections are q = 0.707, "/1.4142" q = 0.7071.
constexpr double kQ1414 = 0.707;
constexpr double kQ14142 = 0.7071;
}  // namespace

void AcousticPreampNode::updateFilters() noexcept
{
    m_filtersDirty = false;
    const auto& row = kVoicingTable[static_cast<size_t>(m_voicing)];
    const auto& profile = kInputProfileTable[static_cast<size_t>(m_inputProfile)];
    const double sr = m_sampleRate;

    // A band whose dB column (3·b+2) is zero is flagged off, so voicedPath skips it. Only six
    // flags exist, so voicedPath always runs band 7.
    for (size_t b = 0; b < m_voicingBandOn.size(); ++b) m_voicingBandOn[b] = row[3 * b + 2] != 0.0f;
    const float lowPassHz = row[preamp::kColLowPassHz];
    // The voicing low-pass is used only below 20 kHz and below 0.45 of the rate. Row 1's 9500 Hz
    // runs at 48 kHz (limit 21600) but is skipped at 16 kHz (limit 7200).
    m_voicingLowPassOn = lowPassHz < 20000.0f && lowPassHz < 0.45f * m_sampleRate;
    for (size_t b = 0; b < m_profileBandOn.size(); ++b) m_profileBandOn[b] = profile[3 * b + 2] != 0.0f;

    designUserNotches();
    using D = BiquadDesign;
    for (Bank& bank : m_banks) {
        for (int32_t b = 0; b < 7; ++b) {
            const auto col = static_cast<size_t>(3 * b);
            D::make(bank[static_cast<size_t>(kVoicingBand + b)], D::kPeaking, row[col], row[col + 1], row[col + 2]);
        }
        D::make(bank[kVoicingShelf], D::kHighShelf, row[preamp::kColShelfHz], 1.0, row[preamp::kColShelfDb]);
        // The 0.45·sr cap only changes the cutoff when the flag above already leaves this section
        // unused.
        D::make(bank[kVoicingLowPass], D::kLowPass, std::min<double>(lowPassHz, 0.45 * sr), row[preamp::kColLowPassQ], 0.0);
        D::make(bank[kMicNear], D::kPeaking, 3500.0, 1.0, 3.0);
        D::make(bank[kMicFar], D::kPeaking, 8000.0, kQ1414, -4.0);
        D::make(bank[kMicFar + 1], D::kHighShelf, std::min(0.45 * sr, 12000.0), 1.0, -3.0);
        for (int32_t k = 0; k < 2; ++k) {
            // Each side is two identical second-order Butterworth sections, giving the transient
            // shaper a fourth-order Linkwitz–Riley split at 3 kHz whose two halves sum with flat
            // magnitude.
            D::make(bank[static_cast<size_t>(kSplitLow + k)], D::kLowPass, 3000.0, kQ14142, 0.0);
            D::make(bank[static_cast<size_t>(kSplitHigh + k)], D::kHighPass, 3000.0, kQ14142, 0.0);
        }
        for (int32_t b = 0; b < 3; ++b) {
            const auto col = static_cast<size_t>(3 * b);
            D::make(bank[static_cast<size_t>(kProfileBand + b)], D::kPeaking, profile[col], profile[col + 1],
                    profile[col + 2]);
        }
        D::make(bank[kLowCut], D::kHighPass, m_lowCutHz, kQ1414, 0.0);
        D::make(bank[kBass], D::kLowShelf, 90.0, 1.0, m_bassDb);
        D::make(bank[kLowMid], D::kPeaking, m_lowMidHz, 1.0, m_lowMidDb);
        D::make(bank[kHighMid], D::kPeaking, m_highMidHz, 1.0, m_highMidDb);
        D::make(bank[kPresence], D::kPeaking, 3000.0, 0.9, m_presenceDb);
        D::make(bank[kTreble], D::kHighShelf, 10000.0, 1.0, m_trebleDb);
        // Tone 0..10 maps to 2500..19500 Hz (tone 5 gives 11000 Hz), capped at 0.45·sr.
        D::make(bank[kToneLowPass], D::kLowPass, std::min(0.45 * sr, 2500.0 + 1700.0 * m_tone), kQ1414, 0.0);
    }
}

void AcousticPreampNode::designUserNotches() noexcept
{
    for (Bank& bank : m_banks)
        for (size_t k = 0; k < 3; ++k)
            BiquadDesign::make(bank[kUserNotch + k], BiquadDesign::kPeaking, m_appliedNotchHz[k], m_notchQ,
                               m_appliedNotchDb[k]);
}

// process calls this each block for every active notch, so both banks follow whatever hz and
// depthDb updateNotches left for notch k.
void AcousticPreampNode::designFeedbackNotch(int32_t k) noexcept
{
    const preamp::FeedbackNotch& notch = m_feedback.notches()[static_cast<size_t>(k)];
    for (Bank& bank : m_banks)
        BiquadDesign::make(bank[static_cast<size_t>(kFeedbackNotch + k)], BiquadDesign::kPeaking, notch.hz, 25.0,
                           notch.depthDb);
}

void AcousticPreampNode::glideNotches(int32_t n) noexcept
{
    // g is the fraction of the remaining distance covered this block, on a 30 ms scale. A
    // 480-frame block at 48 kHz gives 480/1440 ≈ 0.33, and blocks of 30 ms or more jump straight
    // to the target.
    const float g = std::min(1.0f, static_cast<float>(n) / (m_sampleRate * 0.03f));
    bool moving = false;
    for (size_t k = 0; k < 3; ++k) {
        // Frequency covers the same fraction of its log distance each block. It snaps once within
        // about 0.1 %, which ends an otherwise endless approach.
        const float ratio = std::log(m_notchHz[k] / m_appliedNotchHz[k]);
        if (std::fabs(ratio) > 0.001f) {
            m_appliedNotchHz[k] *= std::exp(ratio * g);
            moving = true;
        } else {
            m_appliedNotchHz[k] = m_notchHz[k];
        }
        const float step = m_notchDb[k] - m_appliedNotchDb[k];
        if (std::fabs(step) > 0.01f) {
            m_appliedNotchDb[k] += step * g;
            moving = true;
        } else {
            m_appliedNotchDb[k] = m_notchDb[k];
        }
    }
    designUserNotches();
    // The flag stays set, and the notches are redesigned each block, until all three frequencies
    // and depths have snapped.
    m_notchesGliding = moving;
}

void AcousticPreampNode::shapeTransients(AudioBufferView& view, int32_t n, int32_t c) noexcept
{
    const auto& row = kVoicingTable[static_cast<size_t>(m_voicing)];
    const float amount = row[preamp::kColTransient];
    const float decayMs = row[preamp::kColHighDecayMs];
    if (amount == 0.0f && decayMs == 0.0f) return;

    const auto [c1ms, c50ms, c10ms, c100ms, c05ms, c5ms] = m_shaperCoefficients;
    // The held high-band peak falls 60 dB in decayMs.
    const float decay = decayMs > 0.0f ? std::pow(10.0f, -3.0f / (decayMs * 0.001f * m_sampleRate)) : 1.0f;
    auto follow = [](float& envelope, float input, float rise, float fall) noexcept {
        const float coefficient = input > envelope ? rise : fall;
        envelope = flushState(envelope * coefficient + (1.0f - coefficient) * input);
    };

    for (int32_t i = 0; i < n; ++i) {
        const float level = std::fabs(view.channels[0][i]);
        follow(m_fastEnvelope, level, c1ms, c50ms);
        follow(m_slowEnvelope, level, c10ms, c100ms);
        float softening = 1.0f;
        // On an attack the 1 ms follower runs ahead of the 10 ms one, and their relative gap
        // scaled by amount lowers the sample. For example, amount 0.4, fast 0.5 and slow 0.1 give
        // 1 − 0.4·0.8 = 0.68. When fast is below slow the gap clamps to 0.
        if (amount > 0.0f && m_fastEnvelope > 1e-6f)
            softening = 1.0f - amount * std::clamp((m_fastEnvelope - m_slowEnvelope) / m_fastEnvelope, 0.0f, 1.0f);

        std::array<float, 2> low{};
        std::array<float, 2> high{};
        for (int32_t ch = 0; ch < c; ++ch) {
            Bank& bank = m_banks[static_cast<size_t>(ch)];
            const float x = view.channels[ch][i];
            low[static_cast<size_t>(ch)] = bank[kSplitLow + 1].process(bank[kSplitLow].process(x));
            high[static_cast<size_t>(ch)] = bank[kSplitHigh + 1].process(bank[kSplitHigh].process(x));
        }

        follow(m_highEnvelope, std::fabs(high[0]), c05ms, c5ms);
        m_highEnvelopeSmooth = flushState(m_highEnvelopeSmooth * c50ms + (1.0f - c50ms) * m_highEnvelope);
        // An attack is the 0.5/5 ms high envelope rising above 1.5 times its 50 ms smoothed copy.
        // The hold then takes the peak; between attacks it decays by the per-sample factor.
        if (m_highEnvelope > 1.5f * m_highEnvelopeSmooth + 1e-6f)
            m_highPeakHold = std::max(m_highPeakHold, m_highEnvelope);  // an attack
        else
            m_highPeakHold = flushState(m_highPeakHold * decay);
        float h = 1.0f;
        // Once the held peak has decayed below the current high envelope, the high band is lowered
        // by their ratio, never below 0.0316 (about −30 dB).
        if (decayMs > 0.0f && m_highEnvelope > 1e-7f) h = std::clamp(m_highPeakHold / m_highEnvelope, 0.0316f, 1.0f);
        // The gain drops at once and recovers by 0.5 % of the gap per sample.
        m_highBandGain = h < m_highBandGain ? h : 0.005f * h + 0.995f * m_highBandGain;

        for (int32_t ch = 0; ch < c; ++ch)
            view.channels[ch][i] = (high[static_cast<size_t>(ch)] * m_highBandGain + low[static_cast<size_t>(ch)]) * softening;
    }
}

}  // namespace quillo::dsp::nodes

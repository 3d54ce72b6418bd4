#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "../audio_node.h"
#include "../biquad.h"
#include "acoustic_preamp_feedback.h"

namespace quillo::dsp::nodes {

// Preamp for a piezo-equipped acoustic guitar, channels 0 and 1. Per block:
// automatic gain, a transient shaper (voicing 6 only), then per sample polarity,
// three user notches, two automatic anti-feedback notches, a blend of the direct
// signal with a voiced path (pickup correction, the guitar model's voicing and a
// simulated microphone), the voicing's saturation, a seven-stage equaliser and
// the output gain (boost and volume, ramped across the block).
// prepare runs on the control thread while no block runs; setParameter and
// process run on the audio thread; the two readouts may be read from any thread.
class AcousticPreampNode final : public IAudioNode {
public:
    // Stored in presets and sent by the application: never renumber.
    enum Param : int32_t {
        kPhase = 0,
        kNotch1Hz = 1, kNotch1Db = 2, kNotch2Hz = 3, kNotch2Db = 4, kNotch3Hz = 5, kNotch3Db = 6,
        kNotchQ = 7,
        kAntiFeedback = 8,
        kVoicing = 9,
        kBlend = 10,
        kLowCutHz = 11, kBassDb = 12, kLowMidHz = 13, kLowMidDb = 14, kHighMidHz = 15, kHighMidDb = 16,
        kPresenceDb = 17, kTrebleDb = 18,
        kBoostOn = 19, kBoostDb = 20,
        kVolume = 21, kTone = 22,
        kAgcOn = 23, kAgcAmount = 24,
        kMicOn = 25, kMicType = 26,
        kInputProfile = 27,
        // Reached only through the engine's global controls.
        kPickupPosition = 100,
    };

    AcousticPreampNode();

    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "AcousticPreamp"; }
    void setParameter(int32_t param, float value) noexcept override;

    // Rounds to 0..7 and takes the voicing's blend for the present pickup position.
    void setVoicing(float value) noexcept;

    float agcGainDb() const noexcept { return m_agcGainReadoutDb.load(std::memory_order_relaxed); }
    float micPosition() const noexcept { return m_micPositionReadout.load(std::memory_order_relaxed); }

    static constexpr int32_t kMicBlockLimit = 4096;  // later samples of a block get no microphone model

private:
    // Filter sections of each channel's bank, in the order they are named.
    enum Section : int32_t {
        kUserNotch = 0,          // 0, 1, 2
        kFeedbackNotch = 3,      // 3, 4
        kVoicingBand = 5,        // 5 .. 10: voicing bands 1 to 6
        kVoicingBand7 = 11,
        kVoicingShelf = 12,
        kVoicingLowPass = 13,
        kMicNear = 14,
        kMicFar = 15,            // 15 then 16
        kSplitLow = 17,          // 17 then 18
        kSplitHigh = 19,         // 19 then 20
        kProfileBand = 21,       // 21, 22, 23
        kLowCut = 24, kBass = 25, kLowMid = 26, kHighMid = 27, kPresence = 28, kTreble = 29, kToneLowPass = 30,
        kSectionCount = 31
    };
    using Bank = std::array<Biquad, kSectionCount>;

    void computeTimeConstants() noexcept;
    void smoothBlockGains(int32_t n) noexcept;
    void updateFilters() noexcept;
    void glideNotches(int32_t n) noexcept;
    void designUserNotches() noexcept;
    void designFeedbackNotch(int32_t k) noexcept;
    void runAutomaticGain(AudioBufferView& view, int32_t n, int32_t c) noexcept;
    void shapeTransients(AudioBufferView& view, int32_t n, int32_t c) noexcept;
    bool stepMicrophone(int32_t n) noexcept;
    void runChannel(float* x, Bank& bank, int32_t n, bool micActive, float g0, float g1) noexcept;
    float voicedPath(float d, Bank& bank, int32_t k, bool micActive) noexcept;
    float equalise(float d, Bank& bank) noexcept;

    float m_sampleRate = 48000.0f;
    std::array<Bank, 2> m_banks{};
    bool m_filtersDirty = true;
    std::array<bool, 6> m_voicingBandOn{true, true, true, true, true, true};
    bool m_voicingLowPassOn = true;
    int32_t m_inputProfile = 1;
    std::array<bool, 3> m_profileBandOn{};

    bool m_agcOn = false;
    float m_agcAmount = 0.6f;
    float m_agcEnvelope = 0.0f;      // signal power
    float m_agcGainDb = 0.0f;
    float m_agcTargetDb = 0.0f;

    bool m_phase = false;
    std::array<float, 3> m_notchHz{120.0f, 220.0f, 300.0f};
    std::array<float, 3> m_notchDb{};
    float m_notchQ = 15.0f;
    std::array<float, 3> m_appliedNotchHz{120.0f, 220.0f, 300.0f};
    std::array<float, 3> m_appliedNotchDb{};
    bool m_notchesGliding = false;

    int32_t m_pickupPosition = 2;
    bool m_micOn = false;
    float m_micFade = 0.0f;
    float m_micTypeSmoothed = 0.0f;
    float m_micType = 0.0f;
    std::array<float, kMicBlockLimit> m_micFadeSamples{};
    std::array<float, kMicBlockLimit> m_micTypeSamples{};

    // Transient shaper.
    float m_fastEnvelope = 0.0f;
    float m_slowEnvelope = 0.0f;
    float m_highEnvelope = 0.0f;
    float m_highEnvelopeSmooth = 0.0f;
    float m_highPeakHold = 0.0f;
    float m_highBandGain = 1.0f;

    float m_antiFeedback = 0.0f;     // 0 switches the detector off
    int32_t m_voicing = 0;
    float m_blend = 0.5f;

    float m_lowCutHz = 70.0f;
    float m_bassDb = 0.0f;
    float m_lowMidHz = 250.0f;
    float m_lowMidDb = 0.0f;
    float m_highMidHz = 1500.0f;
    float m_highMidDb = 0.0f;
    float m_presenceDb = 0.0f;
    float m_trebleDb = 0.0f;

    bool m_boostOn = false;
    float m_boostDb = 6.0f;
    float m_volume = 10.0f;
    float m_tone = 10.0f;

    float m_blendSmoothed = 0.5f;
    float m_boostSmoothedDb = 0.0f;
    float m_volumeGainSmoothed = 1.0f;

    preamp::FeedbackDetector m_feedback;

    // Time constants for the present sample rate.
    float m_agcAttack = 0.0f;
    float m_agcRelease = 0.0f;
    float m_micStep = 0.0f;
    std::array<float, 6> m_shaperCoefficients{};  // 1, 50, 10, 100, 0.5 and 5 ms

    std::atomic<float> m_agcGainReadoutDb{0.0f};
    std::atomic<float> m_micPositionReadout{0.0f};
};

}  // namespace quillo::dsp::nodes

#pragma once
#include <array>
#include <complex>
#include <cstdint>

namespace quillo::dsp::platform {

// Detection thresholds, fixed at construction.
struct FeedbackThresholds {
    float minLevelDb = -45.0f;
    float minConcentration = 0.55f;
    float riseWindowMs = 300.0f;
    float riseMinDb = 8.0f;
    float riseMinLevelDb = -30.0f;
    float holdWindowMs = 1200.0f;
    float holdMinLevelDb = -28.0f;
    float holdMaxSpreadDb = 1.5f;
    float holdMinConcentration = 0.9f;
    float steadyWindowMs = 800.0f;
    float steadyMinLevelDb = -15.0f;
    float steadyMaxSpreadDb = 2.0f;
    float steadyMinConcentration = 0.85f;
    float notchLifetimeS = 30.0f;
    float minFrequencyHz = 200.0f;
};

// Watches the rig's output for a narrow spectral peak that rises, holds or
// sits steadily (howling through a pedal's microphone or pickup), and answers
// each detection with a narrow notch (up to six), deepening a notch hit again
// and briefly ducking the output; repeated or unmanageable howling mutes the
// output for 3 s. Audio thread only; every buffer is a fixed member, so
// prepare() can run on the audio thread without allocating.
class FeedbackSuppressor {
public:
    static constexpr int32_t kFrameSize = 1024;
    static constexpr int32_t kMaxNotches = 6;
    static constexpr int32_t kMaxTrack = 256;

    FeedbackSuppressor() noexcept;

    void prepare(int32_t sampleRate) noexcept;
    // Filters both channels in place; `right` may be the same buffer as `left`.
    void process(float* left, float* right, int32_t frames) noexcept;

    // Read-outs for tests and the log.
    int32_t notchCount() const noexcept { return m_notchCount; }
    float notchFrequency(int32_t i) const noexcept { return m_notches[i].frequency; }
    float notchDepthDb(int32_t i) const noexcept { return m_notches[i].depthDb; }
    float currentGain() const noexcept { return m_gain; }
    bool muted() const noexcept { return m_muteSamples > 0; }
    int32_t trackLength() const noexcept { return m_trackCount; }

private:
    struct Notch {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1[2] = {0.0f, 0.0f};
        float z2[2] = {0.0f, 0.0f};
        float frequency = 0.0f;
        float depthDb = 0.0f;
        double setAt = 0.0;
    };
    struct TrackEntry {
        float levelDb;
        float concentration;
    };

    void analyseFrame() noexcept;
    void addOrDeepenNotch(float frequency) noexcept;
    void design(Notch& notch, float frequency, float depthDb) const noexcept;
    void fft() noexcept;
    void clearTrack() noexcept { m_trackCount = 0; m_trackStart = 0; }
    const TrackEntry& trackAt(int32_t i) const noexcept { return m_track[(m_trackStart + i) % kMaxTrack]; }

    FeedbackThresholds m_thresholds;
    int32_t m_sampleRate = 48000;
    int32_t m_hop = 512;
    std::array<float, kFrameSize> m_window{};
    std::array<float, kFrameSize> m_ring{};
    int32_t m_ringIndex = 0;
    int32_t m_sinceAnalysis = 0;
    std::array<std::complex<double>, kFrameSize> m_spectrum{};
    std::array<std::complex<double>, kFrameSize / 2> m_twiddles{};
    std::array<TrackEntry, kMaxTrack> m_track{};
    int32_t m_trackStart = 0;
    int32_t m_trackCount = 0;
    int32_t m_candidateBin = -1;
    float m_gain = 1.0f;
    float m_gainTarget = 1.0f;
    float m_attack = 0.0f;
    float m_release = 0.0f;
    int32_t m_duckSamples = 0;
    int32_t m_muteSamples = 0;
    std::array<Notch, kMaxNotches> m_notches{};
    int32_t m_notchCount = 0;
    double m_detectionTimes[3] = {-1e9, -1e9, -1e9};
    int32_t m_detectionCounter = 0;
    double m_sampleClock = 0.0;
};

}  // namespace quillo::dsp::platform

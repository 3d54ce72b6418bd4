#pragma once
#include <array>
#include <atomic>
#include <cstdint>

namespace quillo::dsp {

// The tuner's latest reading. `note` is the pitch class (0 = C .. 11 = B, −1
// before the first pitch was found); `octave` is the MIDI octave (A4 = 440 Hz).
struct TunerReading {
    float hz = 0.0f;
    float cents = 0.0f;   // deviation from the nearest equal-tempered note, −50..+50
    int32_t note = -1;
    int32_t octave = 0;
    bool valid = false;
};

// The tuner: while tuner mode is on the engine block feeds it channel 0 of the
// conditioned input; each full window of kWindowSize samples is analysed with
// the YIN method (non-overlapping windows) on the audio thread.
//
// Threads: prepare on the control thread while no block runs; push on the
// audio thread; reading on any thread. The reading fields are separate relaxed
// atomics, so a reader may see fields of two consecutive analyses; the display
// tolerates that.
class PitchTracker {
public:
    static constexpr int32_t kWindowSize = 2048;
    static constexpr int32_t kMaxLag = 1024;
    static constexpr float kSilencePeak = 0.01f;
    static constexpr float kThreshold = 0.12f;
    static constexpr float kLowestHz = 55.0f;
    static constexpr float kHighestHz = 1200.0f;

    PitchTracker() = default;
    PitchTracker(const PitchTracker&) = delete;
    PitchTracker& operator=(const PitchTracker&) = delete;

    // Control thread, audio stopped: a rate that is not above 0 (or not finite)
    // stands for 48 kHz. Empties the window and clears `valid`; the last hz,
    // cents, note and octave stay.
    void prepare(double sampleRate) noexcept;

    // Audio thread: appends samples to the window, analysing each time it fills.
    void push(const float* samples, int32_t count) noexcept;

    // Any thread.
    TunerReading reading() const noexcept;

    double sampleRate() const noexcept { return m_sampleRate; }

private:
    void detectPitch() noexcept;
    void publish(float hz, float cents, int32_t note, int32_t octave) noexcept;
    void publishInvalid() noexcept { m_valid.store(false, std::memory_order_relaxed); }

    double m_sampleRate = 48000.0;
    int32_t m_fill = 0;
    // Scratch sized here so the analysis never allocates on the audio thread.
    std::array<float, kWindowSize> m_window{};
    std::array<float, kMaxLag> m_difference{};
    std::array<float, kMaxLag> m_normalized{};

    std::atomic<float> m_hz{0.0f};
    std::atomic<float> m_cents{0.0f};
    std::atomic<int32_t> m_note{-1};
    std::atomic<int32_t> m_octave{0};
    std::atomic<bool> m_valid{false};
};

}  // namespace quillo::dsp

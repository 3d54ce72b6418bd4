#pragma once
#include <atomic>
#include <cstdint>

namespace quillo::dsp {

// The tuner's reading.
struct TunerReading {
    float frequency = 0.0f;
    float cents = 0.0f;
    int32_t note = 0;    // 0..11
    int32_t octave = 0;
    bool valid = false;
};

// The tuner: collects the conditioned input while tuner mode is on and runs its
// analysis on the audio thread each time its window is full.
class PitchTracker {
public:
    // Control thread, audio stopped: sample rate, empty window, reading invalid.
    void prepare(double sampleRate);
    // Audio thread.
    void push(const float* samples, int32_t count) noexcept;
    // Any thread: the latest reading.
    TunerReading reading() const noexcept;

private:
    double m_sampleRate = 48000.0;
    std::atomic<bool> m_valid{false};
};

}  // namespace quillo::dsp

#pragma once
// The null backend: no device. With the manual clock a test advances time and
// reads back the mix it recorded; with the real-time clock (QUILLO_AUDIO_HOST=virtual)
// a thread of its own mixes every 10 ms and discards the sound.
#include "features/song_audio/audio_output.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace quillo::app {

class NullAudioOutput : public AudioOutput {
public:
    enum class Clock { Manual, RealTime };
    // The backend of the whole program when QUILLO_AUDIO_HOST=virtual.
    static bool selectedByEnvironment();

    explicit NullAudioOutput(Clock clock = Clock::Manual, int sampleRate = 48000);
    ~NullAudioOutput() override;

    int start(VoiceMixer& mixer) override;
    void stop() override;

    // Manual clock: mixes `frames` frames and appends them to the recording.
    // Does nothing while stopped.
    void advance(int frames);
    const std::vector<float>& recorded() const { return m_recorded; }
    void clearRecording() { m_recorded.clear(); }
    bool isStarted() const { return m_mixer != nullptr; }
    // Frames mixed by the real-time clock since it started.
    std::int64_t framesMixed() const { return m_framesMixed.load(std::memory_order_relaxed); }

private:
    Clock m_clock;
    int m_sampleRate;
    VoiceMixer* m_mixer = nullptr;
    std::vector<float> m_recorded;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<std::int64_t> m_framesMixed{0};
};

}  // namespace quillo::app

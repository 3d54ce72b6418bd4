#pragma once
// The real-time half of the backing-track engine: a fixed set of voice slots
// mixed into interleaved stereo float. The control thread posts commands
// through a single-producer, single-consumer ring; render() drains them and
// mixes. render() never allocates, locks or waits; the sample data it reads is
// kept alive by the control side until the mixer has consumed every command
// posted before its release (consumedCommands()).
#include <array>
#include <atomic>
#include <cstdint>

namespace quillo::app {

struct VoiceCommand {
    enum class Kind : std::uint8_t { Start, Stop, SetPaused, SetLooping, SetVolume, StopAll };
    Kind kind = Kind::Stop;
    int slot = 0;
    std::uint64_t handle = 0;       // the voice the command is meant for
    const float* samples = nullptr; // Start: interleaved stereo
    std::int64_t frames = 0;        // Start
    float value = 0.0f;             // SetPaused/SetLooping (non-zero = true), SetVolume (linear gain)
};

class VoiceMixer {
public:
    static constexpr int kSlots = 32;
    static constexpr int kQueueSize = 1024;

    VoiceMixer();
    VoiceMixer(const VoiceMixer&) = delete;
    VoiceMixer& operator=(const VoiceMixer&) = delete;

    // Control thread. False when the ring is full (nothing posted).
    bool post(const VoiceCommand& command) noexcept;
    std::uint64_t postedCommands() const noexcept { return m_posted; }

    // Audio thread: applies the pending commands, then writes `frames` stereo
    // frames to `out` (overwritten, clamped to ±1).
    void render(float* out, int frames) noexcept;

    // Any thread.
    std::uint64_t consumedCommands() const noexcept { return m_consumed.load(std::memory_order_acquire); }
    // The handle of the voice last ended in this slot (stopped or run out), 0 when none.
    std::uint64_t endedHandle(int slot) const noexcept { return m_ended[slot].load(std::memory_order_acquire); }

private:
    struct Voice {
        std::uint64_t handle = 0;
        const float* samples = nullptr;
        std::int64_t frames = 0;
        std::int64_t position = 0;
        float volume = 1.0f;
        bool paused = false;
        bool looping = false;
        bool active = false;
    };

    void apply(const VoiceCommand& command) noexcept;
    void end(Voice& voice, int slot) noexcept;

    std::array<VoiceCommand, kQueueSize> m_queue{};
    std::atomic<std::uint32_t> m_head{0};  // written by the control thread
    std::atomic<std::uint32_t> m_tail{0};  // written by the audio thread
    std::uint64_t m_posted = 0;            // control thread only
    std::atomic<std::uint64_t> m_consumed{0};

    std::array<Voice, kSlots> m_voices{};  // audio thread only
    std::array<std::atomic<std::uint64_t>, kSlots> m_ended{};
};

}  // namespace quillo::app

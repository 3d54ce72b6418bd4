#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "audio_buffer_view.h"

namespace quillo::dsp {

enum class CaptureSide { kDry, kWet };

// Debug recording of the first seconds of audio after each prepare: the dry
// signal (conditioned input, before the chain) and the wet signal (final output,
// before the tuner silence), up to two channels each, frame-aligned. The
// position advances only in the wet write, so both always hold the same frames
// of the same blocks, and the recording ends exactly at totalFrames.
//
// Threads: prepare on the control thread while no block runs. captureDry and
// captureWet on the thread that runs the block. complete() on any thread; the
// control thread writes the files only once it is true (acquire pairs with the
// release of the last wet write), because before that the block is still
// writing the buffers the writer reads.
class DryWetCapture {
public:
    static constexpr int32_t kMaxChannels = 2;

    DryWetCapture() = default;
    DryWetCapture(const DryWetCapture&) = delete;
    DryWetCapture& operator=(const DryWetCapture&) = delete;

    // Arms a recording of trunc(sampleRate × seconds) frames on min(channels, 2)
    // channels, buffers zeroed. Throws std::bad_alloc when the buffers can't be
    // had; the capture is then disarmed (0 frames, never completes). A length
    // that is not finite, not positive, or too long for a WAV file also disarms it.
    void prepare(double sampleRate, int32_t channels, double seconds);

    // Block thread: channels 0..channels−1 of the view (at most the recorded ones).
    void captureDry(const AudioBufferView& view, int32_t channels) noexcept;
    void captureWet(const AudioBufferView& view, int32_t channels) noexcept;

    bool complete() const noexcept { return m_complete.load(std::memory_order_acquire); }

    // Control thread: writes every totalFrames frame of one side as an IEEE
    // float WAV (32-bit, interleaved), replacing the file; frames not recorded
    // yet are zeros. Returns false when the file can't be opened, when any write,
    // the flush or the close fails (a full disk), or when there is no channel.
    // A file that failed part-way is left as it is.
    bool writeCaptureWav(const char* path, CaptureSide side) const;

    double sampleRate() const noexcept { return m_sampleRate; }
    int32_t channels() const noexcept { return m_channels; }
    int32_t totalFrames() const noexcept { return m_totalFrames; }
    // Block thread (or after complete()): frames recorded so far.
    int32_t position() const noexcept { return m_position; }
    // Control thread, after complete() or while no block runs.
    std::span<const float> samples(CaptureSide side, int32_t channel) const noexcept;

private:
    double m_sampleRate = 48000.0;
    int32_t m_channels = 2;
    int32_t m_totalFrames = 0;
    int32_t m_lastCount = 0;   // frames of the present block stored on the dry side
    int32_t m_position = 0;
    std::atomic<bool> m_complete{false};
    std::array<std::vector<float>, kMaxChannels> m_dry;
    std::array<std::vector<float>, kMaxChannels> m_wet;
};

}  // namespace quillo::dsp

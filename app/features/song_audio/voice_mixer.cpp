/*
 * A fixed bank of voice slots mixed into interleaved stereo on the audio thread, driven by
 * commands the control thread posts to a lock-free ring. post() writes a command and publishes the
 * head; render() drains everything up to that head through apply(), then sums each active,
 * unpaused voice into the output and clamps it. end() is the one place a voice stops, and it
 * records the voice's handle in m_ended for other threads to read.
 */
#include "features/song_audio/voice_mixer.h"

#include <algorithm>
#include <cmath>

namespace quillo::app {

VoiceMixer::VoiceMixer()
{
    for (auto& ended : m_ended) ended.store(0, std::memory_order_relaxed);
}

bool VoiceMixer::post(const VoiceCommand& command) noexcept
{
    const auto head = m_head.load(std::memory_order_relaxed);
    // The indices are unsigned and wrap: head minus tail is still the fill level after the wrap,
    // and because 1024 divides 2^32 the modulo slot stays continuous across it.
    if (head - m_tail.load(std::memory_order_acquire) >= kQueueSize) return false;
    m_queue[head % kQueueSize] = command;
    m_head.store(head + 1, std::memory_order_release);
    // Counts only accepted commands, so postedCommands() can be compared with consumedCommands()
    // to know when the audio thread has seen everything posted so far.
    ++m_posted;
    return true;
}

void VoiceMixer::end(Voice& voice, int slot) noexcept
{
    voice.active = false;
    voice.samples = nullptr;
    m_ended[slot].store(voice.handle, std::memory_order_release);
}

void VoiceMixer::apply(const VoiceCommand& command) noexcept
{
    if (command.kind == VoiceCommand::Kind::StopAll) {
        for (int s = 0; s < kSlots; ++s)
            if (m_voices[s].active) end(m_voices[s], s);
        return;
    }
    if (command.slot < 0 || command.slot >= kSlots) return;
    Voice& voice = m_voices[command.slot];
    if (command.kind == VoiceCommand::Kind::Start) {
        // A Start replaces whatever the slot held, at position 0 and unit volume. Zero or negative
        // frames start it inactive and end it at once, so its handle still shows up in
        // endedHandle().
        voice = Voice{command.handle, command.samples, command.frames, 0, 1.0f, false, false, command.frames > 0};
        if (!voice.active) end(voice, command.slot);
        return;
    }
    // A command for a voice that has since ended (or was replaced) is ignored.
    if (!voice.active || voice.handle != command.handle) return;
    switch (command.kind) {
    case VoiceCommand::Kind::Stop: end(voice, command.slot); break;
    case VoiceCommand::Kind::SetPaused: voice.paused = command.value != 0.0f; break;
    case VoiceCommand::Kind::SetLooping: voice.looping = command.value != 0.0f; break;
    case VoiceCommand::Kind::SetVolume:
        if (std::isfinite(command.value)) voice.volume = command.value;
        break;
    default: break;
    }
}

void VoiceMixer::render(float* out, int frames) noexcept
{
    const auto head = m_head.load(std::memory_order_acquire);
    auto tail = m_tail.load(std::memory_order_relaxed);
    std::uint64_t applied = 0;
    // Only the commands up to the head read above are applied; later posts wait for the next call.
    for (; tail != head; ++tail, ++applied) apply(m_queue[tail % kQueueSize]);
    m_tail.store(tail, std::memory_order_release);
    if (applied) m_consumed.fetch_add(applied, std::memory_order_acq_rel);

    std::fill(out, out + std::size_t(frames) * 2, 0.0f);
    for (int s = 0; s < kSlots; ++s) {
        Voice& voice = m_voices[s];
        if (!voice.active || voice.paused) continue;
        int written = 0;
        while (written < frames && voice.active) {
            const std::int64_t left = voice.frames - voice.position;
            const int run = static_cast<int>(std::min<std::int64_t>(left, frames - written));
            const float* src = voice.samples + voice.position * 2;
            float* dst = out + std::size_t(written) * 2;
            // Example: 256 frames requested with 100 left in a looping voice mixes 100, rewinds to
            // 0, then mixes the other 156; without looping the voice ends after 100 and the rest
            // stays silent.
            for (int i = 0; i < run * 2; ++i) dst[i] += src[i] * voice.volume;
            written += run;
            voice.position += run;
            if (voice.position >= voice.frames) {
                if (voice.looping) voice.position = 0;
                else end(voice, s);  // a finished voice falls silent; nobody is told
            }
        }
    }
    // Above full scale is clamped, never wrapped.
    for (std::size_t i = 0; i < std::size_t(frames) * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace quillo::app

#pragma once
// Real-time scheduling for the audio thread on Linux: SCHED_FIFO at a fixed
// priority, capped by what the system allows.

namespace quillo::dsp::platform {

constexpr int kAudioThreadPriority = 70;

// Moves the calling thread to SCHED_FIFO at `priority`; false when the system
// refuses (no real-time rights), and the thread keeps its ordinary priority.
bool enterRealTimePriority(int priority = kAudioThreadPriority) noexcept;

// Back to the ordinary scheduler.
void leaveRealTimePriority() noexcept;

}  // namespace quillo::dsp::platform

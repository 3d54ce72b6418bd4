#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio_node.h"

namespace quillo::dsp {

enum NodeState : int32_t { kNodeActive = 0, kNodeMuted = 1, kNodeBypassed = 2 };

// Owns one node and adds the on, mute and bypass states with a 20 ms crossfade.
// The state is written by the control thread (and the morph on the audio thread)
// and read once per process call, so one view is processed consistently.
class BypassableNode final : public IAudioNode {
public:
    explicit BypassableNode(std::unique_ptr<IAudioNode> inner);

    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return m_inner->name(); }

    void setState(int32_t state) noexcept { m_state.store(state, std::memory_order_relaxed); }
    int32_t state() const noexcept { return m_state.load(std::memory_order_relaxed); }

    IAudioNode& inner() noexcept { return *m_inner; }
    const IAudioNode& inner() const noexcept { return *m_inner; }

    // Audio-thread state, read by tests while no block runs.
    float amount() const noexcept { return m_amount; }
    bool parked() const noexcept { return m_parked; }
    int32_t fadeLength() const noexcept { return m_fadeLength; }

private:
    std::atomic<int32_t> m_state{kNodeActive};
    std::unique_ptr<IAudioNode> m_inner;
    float m_amount = 0.0f;        // 0 fully active, 1 fully bypassed
    float m_targetAmount = 0.0f;
    float m_step = 0.0f;
    int32_t m_fadeLength = 1;     // samples
    int32_t m_fadeRemaining = 0;
    ProcessSpec m_spec;
    std::vector<float> m_dryCopy;  // channel k at offset k × frames of the present view
    std::vector<float> m_gains;    // bypass amount per frame of the present view
    int32_t m_maxFrames = 0;
    int32_t m_preparedChannels = 0;
    int64_t m_silenceLimit = 240000;  // frames of exact silence before parking
    int64_t m_silentFrames = 0;
    bool m_parked = false;
};

}  // namespace quillo::dsp

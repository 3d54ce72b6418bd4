#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "cabinet_ir_node.h"

namespace quillo::dsp::nodes {

// The guitar body: convolves the piezo signal of channels 0 and 1 with a body
// impulse response and blends it with the dry signal. Without a response the
// node leaves the audio untouched, whatever the mix.
class AcousticIrNode final : public IAudioNode {
public:
    enum Param : int32_t { kMix = 0 };  // parameter node 16; stored in presets: never renumber

    void prepare(const ProcessSpec& spec) override;        // control thread, audio stopped
    void process(AudioBufferView& view) noexcept override;  // audio thread
    const char* name() const noexcept override { return "AcousticIR"; }
    void setParameter(int32_t param, float value) noexcept override;  // audio thread

    // Audio thread (parameter dispatch): the wet share, clamped to 0..1; it glides
    // there with a 30 ms time constant.
    void setMix(float value) noexcept;

    // Control thread. Null or empty clears the response.
    void setAcousticImpulseResponse(std::shared_ptr<ImpulseResponse> response);
    bool hasImpulseResponse() const noexcept { return m_hasIr.load(std::memory_order_relaxed); }

private:
    CabinetIrNode m_convolver;
    std::array<std::vector<float>, 2> m_dry;  // channels 0 and 1 before the convolution
    float m_sampleRate = 48000.0f;
    float m_mixTarget = 0.4f;
    float m_mixCurrent = 0.4f;
    float m_glide = 0.0f;  // one-pole coefficient per sample
    // Set by the control thread after the response was handed to the convolver.
    std::atomic<bool> m_hasIr{false};
};

}  // namespace quillo::dsp::nodes

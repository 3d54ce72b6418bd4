#pragma once
#include <cstdint>

#include "audio_buffer_view.h"
#include "process_spec.h"

namespace quillo::dsp {

// Every processing block of the engine. prepare runs on the control thread while
// no block runs and may allocate; process runs on the audio thread and only computes.
class IAudioNode {
public:
    virtual ~IAudioNode() = default;
    virtual void prepare(const ProcessSpec& spec) = 0;
    // numFrames never exceeds the prepared maxBlockSize when called through a wrapper.
    virtual void process(AudioBufferView& view) noexcept = 0;
    virtual const char* name() const noexcept = 0;
    // Echo-like nodes are fed silence while bypassed and ring out.
    virtual bool hasSpilloverTail() const noexcept { return false; }
    // Kept running while bypassed, until parked after five seconds of silence.
    virtual bool processesWhileBypassed() const noexcept { return false; }
    // This node's rows of the parameter table (audio thread, from the ring drain
    // or the morph). Unknown parameter numbers are ignored.
    virtual void setParameter(int32_t /*param*/, float /*value*/) noexcept {}
};

}  // namespace quillo::dsp

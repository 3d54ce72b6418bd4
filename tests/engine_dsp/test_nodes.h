#pragma once
// Small nodes and signal helpers shared by the engine tests.
#include <cstdint>
#include <iterator>
#include <vector>

#include "audio_node.h"

namespace quillo::test {

// y = gain × x; counts its process calls and records the sizes it saw.
class GainProbeNode : public dsp::IAudioNode {
public:
    explicit GainProbeNode(float gain = 1.0f, bool spillover = false, bool whileBypassed = false)
        : m_gain(gain), m_spillover(spillover), m_whileBypassed(whileBypassed)
    {
        frameSizes.reserve(100000);
    }
    void prepare(const dsp::ProcessSpec&) override {}
    void process(dsp::AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "GainProbe"; }
    void setParameter(int32_t param, float value) noexcept override
    {
        if (paramCount < static_cast<int32_t>(std::size(params))) params[paramCount++] = {param, value};
    }
    struct Received {
        int32_t param;
        float value;
    };
    Received params[1024] = {};  // every setParameter call, in order
    int32_t paramCount = 0;
    bool hasSpilloverTail() const noexcept override { return m_spillover; }
    bool processesWhileBypassed() const noexcept override { return m_whileBypassed; }

    int64_t calls = 0;
    int32_t maxChannelsSeen = 0;
    std::vector<int32_t> frameSizes;  // capacity reserved: recording never allocates
    float m_gain;
    bool m_spillover;
    bool m_whileBypassed;
    bool emitNaN = false;
};

// Adds the input delayed by `delay` samples to the output (one echo).
class EchoNode : public dsp::IAudioNode {
public:
    explicit EchoNode(int32_t delay) : m_delay(delay) {}
    void prepare(const dsp::ProcessSpec& spec) override;
    void process(dsp::AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "Echo"; }
    bool hasSpilloverTail() const noexcept override { return true; }

private:
    int32_t m_delay;
    std::vector<std::vector<float>> m_lines;
    int32_t m_pos = 0;
};

// Owns planar buffers and a view over them.
struct Block {
    Block(int32_t channels, int32_t frames, float fill = 0.0f);
    dsp::AudioBufferView& view() { return m_view; }
    float* channel(int32_t k) { return data[k].data(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
    dsp::AudioBufferView m_view;
};

}  // namespace quillo::test

#pragma once
#include "../audio_node.h"

namespace quillo::dsp::nodes {

// Stands in a chain slot whose node does not exist yet: passes the audio
// unchanged and answers with the real node's name and flags.
class PassThroughNode final : public IAudioNode {
public:
    PassThroughNode(const char* name, bool spilloverTail, bool runsWhileBypassed) noexcept
        : m_name(name), m_spillover(spilloverTail), m_runsWhileBypassed(runsWhileBypassed) {}

    void prepare(const ProcessSpec&) override {}
    void process(AudioBufferView&) noexcept override {}
    const char* name() const noexcept override { return m_name; }
    bool hasSpilloverTail() const noexcept override { return m_spillover; }
    bool processesWhileBypassed() const noexcept override { return m_runsWhileBypassed; }

private:
    const char* m_name;
    bool m_spillover;
    bool m_runsWhileBypassed;
};

}  // namespace quillo::dsp::nodes

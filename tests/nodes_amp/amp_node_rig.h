#pragma once
// Drives a NamAmplifierNode block by block as the audio thread would, with the
// allocation guard armed around every process call, and a built-in model
// folder of tiny known models.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "allocation_guard.h"
#include "node_rig.h"
#include "amp_model_loader.h"
#include "amp_test_support.h"
#include "nodes/nam_amplifier_node.h"

namespace quillo::test::amp {

using Signal = Channels;  // channel, frame
using quillo::test::AudioThreadCounts;
using quillo::test::runBlocks;

inline Signal constant(size_t channels, size_t frames, float value)
{
    return Signal(channels, std::vector<float>(frames, value));
}

// The process-wide model folder pointed at a private folder holding the three
// built-in files as one-tap models: y = gain·x + bias. Restored on destruction.
class BuiltinModelFolder {
public:
    struct Model {
        float gain = 1.0f;
        float bias = 0.0f;
    };
    BuiltinModelFolder(Model row0, Model row17, Model row18)
    {
        writeLinearModel(m_folder.path() / "lstm.nam", row0.gain, row0.bias);
        writeLinearModel(m_folder.path() / "QUILLO 57 CLEAN.nam", row17.gain, row17.bias);
        writeLinearModel(m_folder.path() / "QUILLO 57 DRIVE.nam", row18.gain, row18.bias);
        dsp::setNamModelDirectory(m_folder.path().string());
    }
    ~BuiltinModelFolder() { dsp::setNamModelDirectory(""); }
    BuiltinModelFolder(const BuiltinModelFolder&) = delete;
    BuiltinModelFolder& operator=(const BuiltinModelFolder&) = delete;
    const std::filesystem::path& path() const { return m_folder.path(); }

private:
    TemporaryFolder m_folder;
};

}  // namespace quillo::test::amp

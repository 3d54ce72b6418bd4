#pragma once
// Loading of amplifier models for the neural amplifier node: the built-in table,
// where a built-in file is found, the two loaders and the reload of a pending
// choice. Everything here runs on a control thread (the node's prepare, or the
// exported reload); the audio thread only receives finished slots.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "nam_model_slot.h"
#include "process_spec.h"

namespace quillo::dsp {

namespace nodes {
class NamAmplifierNode;
}

// Creates a model the way the kit does: null when nothing usable exists at the
// path, or throws when the file can't be read as a model. Tests pass their own.
using ModelCreator = std::unique_ptr<modelkit::NeuralModel> (*)(const ModelLoadSettings& settings,
                                                                const std::filesystem::path& path, bool prewarm);
std::unique_ptr<modelkit::NeuralModel> createKitModel(const ModelLoadSettings& settings,
                                                      const std::filesystem::path& path, bool prewarm);

struct BuiltinNamModel {
    int32_t id;
    const char* displayName;     // UTF-8
    std::string filePath;        // where the file sits in the development tree; its last component is the file name
    int32_t bypassesCabinet;     // non-zero: the model already contains a cabinet
    bool lightQuality;
    float peakHz, peakGainDb, peakQ;
    float highShelfHz, highShelfGainDb;
    float lowPassHz;
};

// The three built-in rows (ids 0, 17, 18).
std::span<const BuiltinNamModel> builtinNamModels();
// The row with this id, or null.
const BuiltinNamModel* findBuiltinNamModel(int32_t id) noexcept;

// The process-wide folder of the built-in model files (UTF-8, empty = not set).
// Any thread.
void setNamModelDirectory(std::string directory);
std::string namModelDirectory();

// The folder of the loaded engine library (or of the program the engine code is
// linked into); empty when the system can't say.
std::filesystem::path programFolder();

// Where the built-in file named by `rowPath` is read from: the model folder when
// something exists there under the file name, else `nam/` in the program folder
// when something exists there, else the row path as it stands. Empty folders are
// skipped.
std::string resolveBuiltinNamModelPath(std::string_view rowPath, const std::filesystem::path& modelDirectory,
                                       const std::filesystem::path& programDirectory);
// The same with the process-wide model folder and the program folder.
std::string resolveBuiltinNamModelPath(std::string_view rowPath);

// A slot for built-in model `id` (row 0, with modelId 0, for an unknown id),
// loaded or not; reports each step on standard error. Never throws for a bad or
// missing file.
std::unique_ptr<NamModelSlot> loadBuiltinNamModel(int32_t id, const ProcessSpec& spec,
                                                  ModelCreator create = &createKitModel);

// A slot for the user file at `path` (UTF-8), loaded or not; a kit error is
// reported on standard error and leaves the slot not loaded.
std::unique_ptr<NamModelSlot> loadUserNamModel(const std::string& path, bool bypassesCabinet,
                                               const ProcessSpec& spec, ModelCreator create = &createKitModel);

// Loads the node's pending choice and publishes it to the audio thread. False
// when the node was never prepared, nothing is pending, or a user file failed
// (its path is then remembered as failed and the current model keeps playing).
// A built-in is published even when its file could not be loaded.
bool reloadNamModelIfPending(nodes::NamAmplifierNode& node);

}  // namespace quillo::dsp

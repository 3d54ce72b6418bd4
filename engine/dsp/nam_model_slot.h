#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "biquad.h"
#include "quillo/modelkit/model.h"

namespace quillo::dsp {

// The settings block handed to the model kit when a model is created.
using ModelLoadSettings = modelkit::ModelLoadSettings;

// One loaded amplifier model with everything needed to run it. Made and filled
// by the loaders on the control thread, then owned by exactly one holder; the
// audio thread only runs it (process) and never frees it.
struct NamModelSlot {
    static constexpr int32_t kUserModelId = 1000;

    ModelLoadSettings settings;                  // first: the kit may keep a pointer to it
    std::unique_ptr<modelkit::NeuralModel> model;
    int32_t modelId = 0;                         // 0, 17, 18 for built-ins; kUserModelId for a user file
    bool loaded = false;
    bool nonFinite = false;                      // set by process when it met a non-finite sample
    float outputGain = 1.0f;                     // linear makeup gain
    float recommendedOutputDb = 0.0f;

    // Optional voicing stages; only built-in rows switch them on.
    Biquad peak;
    Biquad highShelf;
    Biquad lowPassA;
    Biquad lowPassB;
    bool peakOn = false;
    bool highShelfOn = false;
    bool lowPassOn = false;

    bool isUserFile = false;
    bool bypassesCabinet = false;                // the model already contains a cabinet
    std::string path;                            // UTF-8; empty for built-in models
    std::vector<float> output;                   // sized to the prepared block

    // Audio thread. Runs the model over `frames` samples of `input` into `output`
    // (frames must not exceed output.size()), applies the makeup gain and the
    // switched-on stages; non-finite samples become 0 and set nonFinite.
    void process(const float* input, int32_t frames) noexcept;

    // Control thread: the sample rate of every stage, memories cleared.
    void setSampleRate(float sampleRate) noexcept;
};

}  // namespace quillo::dsp

#pragma once
// The neural model kit: reads `.nam` amplifier model files and runs them in real time.
//
// Life cycle, as the engine uses it (control thread unless noted):
//   auto model = createFromFile(settings, path, /*prewarm=*/true);  // null, a model, or throws
//   model->prewarm();
//   if (model->isScalable()) model->setScale(1.0f);
//   float makeupDb = model->getRecommendedOutputDbAdjustment();
//   model->process(in, out, n);                                     // audio thread
//
// Every buffer is sized at creation for settings.maxBlockSize, so process() never
// allocates, locks or throws. A model is not shared between threads: the control
// thread calls nothing on it while the audio thread may be inside process().
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillo::modelkit {

// The settings block the engine hands over at creation. The kit copies what it
// needs, so the block may be changed or freed afterwards.
struct ModelLoadSettings {
    int32_t lstmLoadMode = 0;         // only the default implementation exists; other values are ignored
    int32_t waveNetLoadMode = 0;      // idem
    int32_t scalablePrewarmMode = 0;  // idem
    float inputLevelDbu = 12.0f;      // stored, never applied to the audio
    int32_t maxBlockSize = 128;       // largest n passed to process()
    float defaultScale = 1.0f;        // not applied: the caller chooses the size with setScale()
    int32_t sampleRate = 48000;       // the rate the model runs at (no resampling)
};

// A file that exists but can't be used as a model. The message names the file and
// the first problem found.
class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A loaded model. Subclassed by the kit (and by test doubles of the engine).
class NeuralModel {
public:
    virtual ~NeuralModel() = default;

    // Runs silence through the model until its state has settled (at least
    // prewarmSamples(), in blocks of maxBlockSize). Control thread; may be called again.
    virtual void prewarm() = 0;

    // True when the model offers quality levels (a slimmable WaveNet or a
    // SlimmableContainer).
    virtual bool isScalable() const noexcept = 0;

    // Chooses the quality level, 0 (lightest) … 1 (full). Out-of-range values are
    // clamped, a non-finite value is ignored, and a model that is not scalable
    // ignores the call. A change resets and prewarms the model. Control thread; may allocate.
    virtual void setScale(float scale) = 0;

    // Makeup gain in dB: −18 − loudness when the file states a loudness, else 0.
    virtual float getRecommendedOutputDbAdjustment() const noexcept = 0;

    // Audio thread. Reads `frames` samples from `input` and writes as many to
    // `output` (different buffers). A mono model sees the input unchanged; a model
    // with several input channels gets it on each of them, and the output is the
    // model's first output channel. frames above maxBlockSize are run in pieces;
    // frames <= 0 does nothing.
    virtual void process(const float* input, float* output, int32_t frames) noexcept = 0;
};

// Extra facts and the multi-channel path of a model made by this kit.
class NamModel : public NeuralModel {
public:
    // Input and output channels of the active model.
    virtual int32_t numInputChannels() const noexcept = 0;
    virtual int32_t numOutputChannels() const noexcept = 0;

    // Audio thread. `input` holds frames × numInputChannels() interleaved samples
    // (frame-major), `output` frames × numOutputChannels(). Same rules as process().
    virtual void processInterleaved(const float* input, float* output, int32_t frames) noexcept = 0;

    // Silence the active model needs before its output depends only on real input.
    virtual int64_t prewarmSamples() const noexcept = 0;

    // The file's training rate, or −1 when the file does not state one.
    virtual double expectedSampleRate() const noexcept = 0;

    // The file's metadata.input_level_dbu / output_level_dbu / loudness; NaN when absent.
    virtual double inputLevelDbu() const noexcept = 0;
    virtual double outputLevelDbu() const noexcept = 0;
    virtual double loudnessDb() const noexcept = 0;
};

// Creates the model stored at `path` for settings.sampleRate and settings.maxBlockSize,
// prewarmed when `prewarm` is true.
// Returns null when nothing exists at the path or the file is not a `.nam` file.
// Throws ModelError for a file that can't be read as a model (bad JSON, an
// unsupported version, an unknown architecture or option, a weight-count mismatch,
// absurd sizes, nesting deeper than sane), for a model that needs more memory or
// arithmetic than any machine could give it in real time (checked before its
// buffers are allocated), and when memory runs out; never anything else for a
// file. std::invalid_argument for maxBlockSize < 1. Control thread.
std::unique_ptr<NamModel> createFromFile(const ModelLoadSettings& settings,
                                         const std::filesystem::path& path, bool prewarm);

}  // namespace quillo::modelkit

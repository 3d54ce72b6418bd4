#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../amp_model_loader.h"
#include "../audio_node.h"
#include "../biquad.h"
#include "../linear_ramp.h"
#include "../nam_model_slot.h"

namespace quillo::dsp::nodes {

// Level correction in dB added behind a model, by the model's id and the input
// gain in dB: linear between the 6 dB rows of −48 … 36 dB, held beyond them;
// 0 for an id without a column (user files among them).
float namLevelCompensation(int32_t modelId, float gainDb) noexcept;

// The neural amplifier (chain slot 4, node id 4): preamp gain in front of the
// model, level compensation, an equal-power crossfade when a new model replaces
// the running one, then a three-band tone stack and an output level. Channel 0
// is the mono input; the result goes to channels 0 and 1.
//
// Threads: prepare, the selection operations and the loading side (see
// reloadNamModelIfPending) run on the control thread; process and setParameter
// on the audio thread. Models cross over without locks: the control thread owns
// every slot through its keep-alive list and publishes a raw pointer; the audio
// thread takes it, fades it in over 30 ms and parks the slot it replaced in one
// of four retire slots, which the control thread empties (and frees) at its next
// load. The audio thread never frees a slot.
class NamAmplifierNode final : public IAudioNode {
public:
    explicit NamAmplifierNode(ModelCreator create = &createKitModel);
    ~NamAmplifierNode() override;
    NamAmplifierNode(const NamAmplifierNode&) = delete;
    NamAmplifierNode& operator=(const NamAmplifierNode&) = delete;

    // Control thread, audio stopped: sizes the buffers and loads the requested
    // model (the user file, else the built-in) synchronously.
    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "NAMAmplifier"; }
    // 1 output level (linear), 2/3/4 bass/mid/treble (dB), 6 preamp gain (dB,
    // −48 … 36); the others are ignored.
    void setParameter(int32_t param, float value) noexcept override;

    // Selection, control thread. Nothing is loaded here.
    void selectBuiltinModel(int32_t id);
    void setModelFile(const std::string& path, bool bypassesCabinet);
    // True when a load would change what is loaded.
    bool reloadPending() const noexcept;
    // The requested user file is the one whose last load failed.
    bool userModelFailed() const noexcept;
    bool bypassesCabinet() const noexcept;

    // The loading side, control thread.
    bool prepared() const noexcept { return m_prepared; }
    const ProcessSpec& spec() const noexcept { return m_spec; }
    ModelCreator modelCreator() const noexcept { return m_create; }
    int32_t requestedBuiltinId() const noexcept { return m_requestedBuiltinId; }
    const std::string& requestedPath() const noexcept { return m_requestedPath; }
    bool requestedBypassesCabinet() const noexcept { return m_requestedBypassesCabinet; }
    void setFailedPath(std::string path) { m_failedPath = std::move(path); }
    void adoptLoadedModel(const NamModelSlot& slot);
    // Hands a finished slot to the audio thread; a slot published before and
    // never taken is freed.
    void publish(std::unique_ptr<NamModelSlot> slot);
    // Frees the slots the audio thread has handed back.
    void freeRetiredModels();
    // Audio stopped: frees every slot.
    void releaseModels();

    // The loaded-model record, control thread.
    bool loaded() const noexcept { return m_loaded; }
    int32_t loadedModelId() const noexcept { return m_loadedModelId; }
    bool loadedIsUserFile() const noexcept { return m_loadedIsUserFile; }
    const std::string& loadedPath() const noexcept { return m_loadedPath; }
    float recommendedOutputDb() const noexcept { return m_recommendedOutputDb; }
    // Slots still owned by the control side; bounded because each load frees
    // what the audio thread gave back.
    size_t retainedSlots() const noexcept { return m_keepAlive.size(); }

    static constexpr int32_t kRetireSlots = 4;

private:
    void updateToneStack() noexcept;
    bool retire(NamModelSlot* slot) noexcept;  // audio thread
    bool hasFreeRetireSlot() const noexcept;
    void release(const NamModelSlot* slot);    // control thread

    ModelCreator m_create;

    // Audio thread (and prepare, with the audio stopped). Borrowed from m_keepAlive.
    NamModelSlot* m_active = nullptr;
    NamModelSlot* m_incoming = nullptr;
    int32_t m_crossfadePos = 0;

    std::atomic<NamModelSlot*> m_published{nullptr};
    std::array<std::atomic<NamModelSlot*>, kRetireSlots> m_retired;
    ProcessSpec m_spec;

    // Control thread only.
    std::vector<std::unique_ptr<NamModelSlot>> m_keepAlive;
    bool m_prepared = false;
    bool m_loaded = false;
    float m_recommendedOutputDb = 0.0f;
    int32_t m_loadedModelId = 0;
    bool m_loadedIsUserFile = false;
    std::string m_loadedPath;
    bool m_loadedBypassesCabinet = false;
    int32_t m_requestedBuiltinId = 0;
    std::string m_requestedPath;  // empty: the built-in id
    bool m_requestedBypassesCabinet = false;
    std::string m_failedPath;

    // Audio thread.
    float m_outputLevel = 1.0f;
    LinearRamp m_outputRamp;
    float m_preampGainDb = 0.0f;
    LinearRamp m_preampRamp;
    std::vector<float> m_gainDb;
    float m_toneBassDb = 0.0f;
    float m_toneMidDb = 0.0f;
    float m_toneTrebleDb = 0.0f;
    Biquad m_bass;
    Biquad m_mid;
    Biquad m_treble;
    LinearRamp m_bassRamp;
    LinearRamp m_midRamp;
    LinearRamp m_trebleRamp;
    std::vector<float> m_modelInput;
    std::vector<float> m_mixed;
    int32_t m_maxBlock = 0;
    int64_t m_blockCounter = 0;
    float m_sampleRate = 48000.0f;
};

}  // namespace quillo::dsp::nodes

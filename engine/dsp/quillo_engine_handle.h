#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_buffer_view.h"
#include "audio_chain.h"
#include "audio_driver.h"
#include "block_timing_stats.h"
#include "chain_order_handover.h"
#include "dry_wet_capture.h"
#include "linear_ramp.h"
#include "morph_state.h"
#include "param_change_ring.h"
#include "pitch_tracker.h"
#include "process_spec.h"

namespace quillo::dsp {

// The engine's one state object behind the opaque handle of the exported
// functions. Every method except processBlock runs on the one control thread;
// processBlock runs on the audio thread, or offline while the audio is stopped.
class QuilloEngineHandle {
public:
    // `factory` makes the chain's nodes at the first prepare; tests pass their own.
    explicit QuilloEngineHandle(NodeFactory factory = &makeChainNode);
    ~QuilloEngineHandle();
    QuilloEngineHandle(const QuilloEngineHandle&) = delete;
    QuilloEngineHandle& operator=(const QuilloEngineHandle&) = delete;

    // Control thread, while no block runs: builds the chain the first time,
    // prepares every node and resets smoothing, meters and statistics.
    void prepareEngine(const ProcessSpec& spec);

    // Turns one block of input into output in place.
    void processBlock(AudioBufferView& view) noexcept;

    // Audio thread: one parameter message (from the ring or the morph).
    void applyParameter(const ParamChange& change) noexcept;

    // Control thread.
    bool enqueueParameter(const ParamChange& change) noexcept { return m_paramRing.push(change); }
    bool setChainOrder(const int32_t* entries, int32_t count) noexcept { return m_orderHandover.submit(entries, count); }
    void setNodeState(int32_t slot, int32_t state) noexcept;
    void setTunerMode(bool on) noexcept { m_tunerMode.store(on, std::memory_order_relaxed); }

    // Readings, any thread.
    float takeInputPeak() noexcept { return m_inputPeakHold.exchange(0.0f, std::memory_order_relaxed); }
    float takeOutputPeak() noexcept { return m_outputPeakHold.exchange(0.0f, std::memory_order_relaxed); }
    float inputRms() const noexcept { return m_inputRms.load(std::memory_order_relaxed); }
    float inputPeak() const noexcept { return m_inputPeak.load(std::memory_order_relaxed); }
    float outputRms() const noexcept { return m_outputRms.load(std::memory_order_relaxed); }
    float outputPeak() const noexcept { return m_outputPeak.load(std::memory_order_relaxed); }
    const BlockTimingStats& timing() const noexcept { return m_timing; }
    TunerReading tunerReading() const noexcept { return m_tuner.reading(); }
    uint64_t blockCounter() const noexcept { return m_blockCounter; }

    AudioChain& chain() noexcept { return m_chain; }
    const ProcessSpec& spec() const noexcept { return m_spec; }
    bool chainBuilt() const noexcept { return m_chainBuilt; }
    const ChainOrderHandover& orderHandover() const noexcept { return m_orderHandover; }
    const MorphState& morph() const noexcept { return m_morph; }
    const DryWetCapture& capture() const noexcept { return m_capture; }

    // Ramps of the engine's own stage, for the control side and tests.
    const LinearRamp& levelMatchRamp() const noexcept { return m_levelMatchRamp; }
    const LinearRamp& cleanBypassRamp() const noexcept { return m_cleanBypassRamp; }
    const LinearRamp& inputTrimRamp() const noexcept { return m_inputTrimRamp; }
    const LinearRamp& volumePedalRamp() const noexcept { return m_volumePedalRamp; }

    // State kept by the exported interface.
    ProcessSpec requestedSpec;      // replaced by every prepare
    bool prepared = false;          // set by the first prepare, never cleared
    int32_t preparedBlockSize = 0;  // maxBlockSize of the last prepare
    bool effectMute = false;        // delay, chorus and reverb held bypassed while the rack plays
    int32_t rememberedStates[3] = {0, 0, 0};  // states of slots 7, 8, 9 kept during the effect mute
    // The audio driver; destroyed before the rest of the engine.
    std::unique_ptr<IAudioDriver> driver;

    // Remembered model choices, applied to the chain when it is first built.
    int32_t builtinModelId = 0;
    std::string userModelPath;
    bool userModelBypassesCabinet = false;
    int32_t driveModelIndex = 0;

    // Node ids of the engine's own controls and the global-control numbers.
    static constexpr int32_t kNodeGlobal = 10;
    static constexpr int32_t kNodeMorph = 11;
    enum GlobalParam : int32_t {
        kGlobalLevelMatchDb = 0, kGlobalCleanBypass = 1, kGlobalInputTrimDb = 2, kGlobalGuitarModel = 3,
        kGlobalPickupPosition = 4, kGlobalVolumeKnob = 5, kGlobalToneKnob = 6, kGlobalVolumePedal = 7
    };
    // Amplifier tone parameters (node 4), held by the engine so all three move together.
    enum AmpParam : int32_t { kAmpBassDb = 2, kAmpMidDb = 3, kAmpTrebleDb = 4 };
    // The pickup position reaches the acoustic preamp under this parameter number,
    // which no message addresses directly.
    static constexpr int32_t kPreampPickupPosition = 100;

private:
    void applyGlobalControl(int32_t param, float value) noexcept;
    void stepMorph(int32_t frames) noexcept;
    void applyInputTrim(AudioBufferView& view) noexcept;
    void averageInputs(AudioBufferView& view) noexcept;
    void blockDc(AudioBufferView& view, int32_t c2) noexcept;
    void measureInput(const AudioBufferView& view, int32_t c2) noexcept;
    void runChain(AudioBufferView& view, int32_t c2) noexcept;
    void applyOutputGain(AudioBufferView& view, int32_t c2) noexcept;
    void applyCleanCrossfade(AudioBufferView& view, int32_t c2) noexcept;
    void softLimitOutput(AudioBufferView& view) noexcept;
    void limitOutput(AudioBufferView& view) noexcept;
    void reportOutputLevels(const AudioBufferView& view, int32_t c2) noexcept;
    void prepareOutputStage(float sampleRate);

    // Output stage
    float m_outputLimiterEnvelope = 0.0f;
    float m_outputLimiterRelease = 0.9998f;
    std::atomic<float> m_outputPeakHold{0.0f};

    ProcessSpec m_spec;
    NodeFactory m_nodeFactory;
    AudioChain m_chain;
    bool m_chainBuilt = false;

    float m_levelMatchGain = 1.0f;
    float m_levelMatchDb = 0.0f;
    LinearRamp m_levelMatchRamp;
    ParamChangeRing m_paramRing;
    MorphState m_morph;
    LinearRamp m_cleanBypassRamp;
    LinearRamp m_inputTrimRamp;
    LinearRamp m_volumePedalRamp;
    float m_volumePedalGain = 1.0f;

    ChainOrderHandover m_orderHandover;

    std::atomic<float> m_inputPeakHold{0.0f};
    std::vector<float> m_cleanBuffer;  // 2 channels × kCleanFrames after prepare
    BlockTimingStats m_timing;
    float m_ampToneDb[3] = {0.0f, 0.0f, 0.0f};
    DryWetCapture m_capture;

    float m_softLimiterEnvelopeDb = -100.0f;
    float m_softLimiterAttack = 0.0f;
    float m_softLimiterRelease = 0.0f;
    float m_dcLastInput[2] = {0.0f, 0.0f};
    float m_dcLastOutput[2] = {0.0f, 0.0f};

    uint64_t m_blockCounter = 0;
    std::atomic<float> m_inputRms{0.0f};
    std::atomic<float> m_inputPeak{0.0f};
    std::atomic<float> m_outputRms{0.0f};
    std::atomic<float> m_outputPeak{0.0f};

    PitchTracker m_tuner;
    std::atomic<bool> m_tunerMode{false};

    // Decisions of the clean copy, reused by the crossfade after the chain.
    bool m_cleanEngaged = false;
    bool m_cleanFits = false;

public:
    static constexpr int32_t kCleanFrames = 8192;
    static constexpr float kOutputFactor = 1.8f;
    static constexpr int32_t kMaxMessagesPerBlock = 64;
    static constexpr double kCaptureSeconds = 90.0;
};

}  // namespace quillo::dsp

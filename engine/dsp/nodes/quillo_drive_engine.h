#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "../audio_node.h"
#include "drive/drive_ramps.h"
#include "drive/drive_tone_stack.h"
#include "drive/santo_voicing.h"
#include "drive/two_times_voicing.h"
#include "klon_overdrive_node.h"

namespace quillo::dsp::nodes {

// The overdrive of chain slot 3: seven drive models sharing ten controls, each
// with its own input trim, output makeup and tone stack, and a 30 ms
// equal-power crossfade when the model changes. The engine keeps this slot
// bypassed, so what it computes is dropped, but it runs on every block and
// keeps its settings.
// Threads: prepare on the control thread with the audio stopped; process and
// setParameter on the thread that runs the engine block; selectModel on any
// thread (one atomic store, read once per block).
class QuilloDriveEngine final : public IAudioNode {
public:
    static constexpr int32_t kModelCount = 7;

    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "QuilloDriveEngine"; }
    // 0 drive (>= 1), 1 level (linear, may be negative), 2..6 tone, presence,
    // mid focus, tight, more (0..1), 7..9 bass, mid, treble dB (-12..12),
    // 10 model trim dB (above -90 it replaces every model's trims). Others ignored.
    void setParameter(int32_t param, float value) noexcept override;

    // Any integer is kept; one outside 0..6 plays as model 0.
    void selectModel(int32_t index) noexcept { m_requestedModel.store(index, std::memory_order_relaxed); }

    // Audio-thread state, read by tests while no block runs.
    int32_t currentModel() const noexcept { return m_currentModel; }
    int32_t fadeRemaining() const noexcept { return m_fadeRemaining; }
    int32_t fadeLength() const noexcept { return m_fadeLength; }
    const DriveRamps& ramps() const noexcept { return m_ramps; }
    float modelTrimDb() const noexcept { return m_modelTrimDb; }

private:
    void runModel(int32_t model, AudioBufferView& view, DriveRamps& ramps) noexcept;

    int32_t m_currentModel = 0;
    int32_t m_previousModel = 0;
    int32_t m_fadeLength = 1440;
    int32_t m_fadeRemaining = 0;
    int32_t m_scratchFrames = 0;
    std::vector<float> m_scratch;  // channel c at offset c × m_scratchFrames
    std::atomic<int32_t> m_requestedModel{0};

    // Raw values as last set; the ramps glide to them.
    float m_drive = 3.0f, m_level = 0.7f, m_tone = 0.5f, m_presence = 0.0f, m_midFocus = 0.0f;
    float m_tight = 0.0f, m_more = 0.0f;
    float m_bassDb = 0.0f, m_midDb = 0.0f, m_trebleDb = 0.0f;
    DriveRamps m_ramps;
    float m_modelTrimDb = -100.0f;

    std::array<DriveToneStack, kModelCount> m_toneStacks;
    KlonOverdriveNode m_klon;
    TsProVoicing m_tsPro;
    SantoVoicing m_santo;
    SatchVoicing m_satch;
    IceVoicing m_ice;
    AcLeadVoicing m_acLead;
    ModernLeadVoicing m_modernLead;
};

}  // namespace quillo::dsp::nodes

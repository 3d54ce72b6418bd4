#pragma once
// One visit of the effect-clone page ("CLONAR EFEITOS"): record a reference
// with the effects the player wants beside the rig's own output with its
// delay, chorus, reverb and rack off, analyse on a worker, let the player hear
// the preset's effects and the found ones A/B, and write the chosen blocks
// into the preset open in the block editor (through the host). Nothing is
// stored: the player saves the preset on the live screen.
//
// The rig's delay, chorus, reverb and rack are off in the engine exactly while
// suspended() is true: from the start of a capture until it ends, is cancelled
// or refused, or the page closes; they are back before the analysis starts.
//
// UI thread only. Nothing is thrown to the caller: every failure becomes the
// error text (or the failed analysis' message). tick() stands for the
// recording timer in tests.
#include "features/tone_match/application/effect_match_host.h"
#include "features/tone_match/application/match_take_controller.h"
#include "features/tone_match/domain/effect_match_analysis.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillo::app {

using EffectMatchSource = MatchSource;
enum class EffectMatchPhase { setup, recording, analyzing, result, applied };
enum class EffectMatchListen { none, original, clone };

class EffectMatchController : public MatchTakeController {
    Q_OBJECT
public:
    using Analyzer = std::function<QFuture<EffectMatchAnalysis>(EffectMatchRequest)>;

    static constexpr double kMaxReferenceSeconds = 90.0;
    static constexpr double kMinReferenceSeconds = 10.0;
    static constexpr const char* kAppliedMessage =
        "Ajustes colocados no preset e tocando agora. Para guardar, salve o preset no LIVE.";

    EffectMatchController(std::shared_ptr<ToneMatchEngine> engine, std::shared_ptr<EffectMatchHost> host,
                          QObject* parent = nullptr);

    void setAnalyzer(Analyzer analyzer) { m_analyzer = std::move(analyzer); }

    // State (the take's is MatchTakeController's).
    EffectMatchPhase phase() const { return m_phase; }
    EffectMatchListen listen() const { return m_listen; }
    bool busy() const override;
    const std::optional<EffectMatchAnalysis>& analysis() const { return m_analysis; }
    const std::optional<QString>& appliedMessage() const { return m_applied; }
    bool useDelay() const { return m_useDelay; }
    bool useChorus() const { return m_useChorus; }
    bool useReverb() const { return m_useReverb; }
    bool suspended() const { return m_suspended; }

    std::optional<QString> blockReason();
    // Some block was found in the analysis.
    bool anyFound() const;
    // Some found block is marked for use (the apply button's condition, phase aside).
    bool anyChosen() const;
    // What A/B and apply use: each used and found block's found values, every
    // other block the preset's own; the delay level, chorus width and level and
    // reverb level always the preset's.
    EffectMatchParams selectedParameters();

    // Operations.
    void startRecording();
    void cancelRecording();
    void tick();
    // Only for a found block; an unset flag is left alone.
    void setUse(std::optional<bool> delay, std::optional<bool> chorus, std::optional<bool> reverb);
    void listenOriginal();
    void listenClone();
    void applyToPreset();
    void restart();
    // When the page goes away, before dispose().
    void close();

private:
    void resume();
    void backToOriginal();
    void runAnalysis(std::vector<float> reference, double referenceRate, std::vector<float> guitar, double guitarRate);
    void takeAnalysis(EffectMatchAnalysis analysis);

    std::shared_ptr<EffectMatchHost> m_host;
    Analyzer m_analyzer;

    EffectMatchPhase m_phase = EffectMatchPhase::setup;
    EffectMatchListen m_listen = EffectMatchListen::none;
    std::optional<EffectMatchAnalysis> m_analysis;
    std::optional<QString> m_applied;
    bool m_useDelay = true;
    bool m_useChorus = true;
    bool m_useReverb = true;
    bool m_suspended = false;
};

}  // namespace quillo::app

#pragma once
// One visit of the tone-clone page ("CLONAR TOM"): record the reference and
// the rig's output, analyse on a worker, let the player hear the original and
// the corrected cabinet, and keep the clone as a library cabinet that plays at
// once. The page only shows this state and calls these operations; tests drive
// it the same way (tick() stands for the recording timer).
//
// UI thread only. Nothing is thrown to the caller: every failure becomes the
// error text (or the failed analysis' message).
#include "features/tone_match/application/match_take_controller.h"
#include "features/tone_match/domain/tone_match_analysis.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillo::app {

// Takes the path of the mono float WAV written for a saved clone; its future
// holds the id (64 hex digits, without "lib:") of the library item that keeps
// it, or fails with the reason shown to the player.
using ToneCloneImport = std::function<QFuture<QString>(const QString& path)>;

using ToneMatchSource = MatchSource;
enum class ToneMatchPhase { setup, recording, analyzing, result, saving, saved };
enum class ToneMatchListen { none, original, clone };

class ToneMatchController : public MatchTakeController {
    Q_OBJECT
public:
    using Analyzer = std::function<QFuture<ToneMatchAnalysis>(ToneMatchRequest)>;
    using TemporaryFolder = std::function<QString()>;

    static constexpr const char* kSaveFolderPrefix = "quillo_clonar_tom_";
    static constexpr const char* kPreviewPrefix = "quillo_clone_previa_";

    ToneMatchController(std::shared_ptr<ToneMatchEngine> engine, ToneCloneImport importClone,
                        QObject* parent = nullptr);

    void setAnalyzer(Analyzer analyzer) { m_analyzer = std::move(analyzer); }
    void setTemporaryFolder(TemporaryFolder folder) { m_temporaryFolder = std::move(folder); }

    // State.
    ToneMatchPhase phase() const { return m_phase; }
    ToneMatchListen listen() const { return m_listen; }
    bool busy() const override;
    int smoothing() const { return m_smoothing; }
    double amount() const { return m_amount; }
    const std::optional<QString>& originalCabinetId() const { return m_originalCabinetId; }
    const std::optional<QString>& originalCabinetName() const { return m_originalCabinetName; }
    const std::optional<ToneMatchAnalysis>& analysis() const { return m_analysis; }
    const std::optional<QString>& previewPath() const { return m_previewPath; }
    const std::optional<QString>& savedMessage() const { return m_saved; }
    const std::vector<float>& referenceSamples() const { return m_referenceSamples; }
    double referenceRate() const { return m_referenceRate; }
    const std::vector<float>& guitarSamples() const { return m_guitarSamples; }
    double guitarRate() const { return m_guitarRate; }
    const std::optional<std::vector<float>>& cabinetSamples() const { return m_cabinetSamples; }

    std::optional<QString> blockReason();
    bool canRecompute() const;

    // Operations.
    void setSmoothing(int smoothing);
    void setAmount(double amount);
    void startRecording();
    void cancelRecording();
    void tick();
    void recompute();
    void listenOriginal();
    void listenClone();
    // The future ends once the save has ended, well or not.
    QFuture<void> save(const QString& name);
    void restart();
    void close();

    static QString safeName(const QString& name);

private:
    void restoreOriginal();
    void runAnalysis();
    void takeAnalysis(ToneMatchAnalysis analysis, bool wasHearingClone);
    void finishSave(const QString& safe, std::optional<QString> failure, bool selected);
    QString temporaryFolder() const;

    ToneCloneImport m_importClone;
    Analyzer m_analyzer;
    TemporaryFolder m_temporaryFolder;

    ToneMatchPhase m_phase = ToneMatchPhase::setup;
    ToneMatchListen m_listen = ToneMatchListen::none;
    int m_smoothing = 6;
    double m_amount = 1.0;
    std::optional<QString> m_originalCabinetId;
    std::optional<QString> m_originalCabinetName;
    std::optional<ToneMatchAnalysis> m_analysis;
    std::optional<QString> m_previewPath;
    std::optional<QString> m_saved;
    std::vector<float> m_referenceSamples;
    double m_referenceRate = 48000.0;
    std::vector<float> m_guitarSamples;
    double m_guitarRate = 48000.0;
    std::optional<std::vector<float>> m_cabinetSamples;
};

}  // namespace quillo::app

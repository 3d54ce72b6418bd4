#pragma once
// One visit of the tone-clone page ("CLONAR TOM"): record the reference and
// the rig's output, analyse on a worker, let the player hear the original and
// the corrected cabinet, and keep the clone as a library cabinet that plays at
// once. The page only shows this state and calls these operations; tests drive
// it the same way (tick() stands for the recording timer).
//
// UI thread only. Nothing is thrown to the caller: every failure becomes the
// error text (or the failed analysis' message).
#include "features/tone_match/application/tone_match_engine.h"
#include "features/tone_match/domain/tone_match_analysis.h"
#include "features/tone_match/infrastructure/tone_match_wav.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillo::app {

// Takes the path of the mono float WAV written for a saved clone; its future
// holds the id (64 hex digits, without "lib:") of the library item that keeps
// it, or fails with the reason shown to the player.
using ToneCloneImport = std::function<QFuture<QString>(const QString& path)>;

enum class ToneMatchSource { live, file };
enum class ToneMatchPhase { setup, recording, analyzing, result, saving, saved };
enum class ToneMatchListen { none, original, clone };

class ToneMatchController : public QObject {
    Q_OBJECT
public:
    using Analyzer = std::function<QFuture<ToneMatchAnalysis>(ToneMatchRequest)>;
    using TemporaryFolder = std::function<QString()>;

    static constexpr int kTickMs = 100;
    static constexpr const char* kSaveFolderPrefix = "quillo_clonar_tom_";
    static constexpr const char* kPreviewPrefix = "quillo_clone_previa_";

    ToneMatchController(std::shared_ptr<ToneMatchEngine> engine, ToneCloneImport importClone,
                        QObject* parent = nullptr);
    ~ToneMatchController() override;

    void setAnalyzer(Analyzer analyzer) { m_analyzer = std::move(analyzer); }
    void setTemporaryFolder(TemporaryFolder folder) { m_temporaryFolder = std::move(folder); }

    // State.
    ToneMatchSource source() const { return m_source; }
    ToneMatchPhase phase() const { return m_phase; }
    ToneMatchListen listen() const { return m_listen; }
    bool busy() const;
    int seconds() const { return m_seconds; }
    int refChannel() const { return m_refChannel; }
    int smoothing() const { return m_smoothing; }
    double amount() const { return m_amount; }
    const std::optional<QString>& refFilePath() const { return m_refFilePath; }
    const std::optional<ToneMatchAudio>& refAudio() const { return m_refAudio; }
    double progress() const { return m_progress; }
    double guitarLevel() const { return m_guitarLevel; }
    double referenceLevel() const { return m_referenceLevel; }
    const std::optional<QString>& originalCabinetId() const { return m_originalCabinetId; }
    const std::optional<QString>& originalCabinetName() const { return m_originalCabinetName; }
    const std::optional<ToneMatchAnalysis>& analysis() const { return m_analysis; }
    const std::optional<QString>& previewPath() const { return m_previewPath; }
    const std::optional<QString>& errorMessage() const { return m_error; }
    const std::optional<QString>& savedMessage() const { return m_saved; }
    const std::vector<float>& referenceSamples() const { return m_referenceSamples; }
    double referenceRate() const { return m_referenceRate; }
    const std::vector<float>& guitarSamples() const { return m_guitarSamples; }
    double guitarRate() const { return m_guitarRate; }
    const std::optional<std::vector<float>>& cabinetSamples() const { return m_cabinetSamples; }
    bool ticking() const { return m_timer.isActive(); }
    bool isDisposed() const { return m_disposed; }

    std::optional<QString> blockReason();
    bool canRecompute() const;
    bool audioRunning();
    int guitar();
    QList<int> refChoices();
    ToneMatchEngine& engine() const { return *m_engine; }

    // Operations.
    void setSource(ToneMatchSource source);
    void setSeconds(int seconds);
    void setRefChannel(int channel);
    void setSmoothing(int smoothing);
    void setAmount(double amount);
    void loadRefFile(const QString& path);
    void refreshLevels();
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
    void dispose();

    static QString safeName(const QString& name);

signals:
    void changed();

private:
    void notify();
    void setError(const QString& text);
    void stopTimer();
    void restoreOriginal();
    void runAnalysis();
    void takeAnalysis(ToneMatchAnalysis analysis, bool wasHearingClone);
    void finishSave(const QString& safe, std::optional<QString> failure, bool selected);
    QString temporaryFolder() const;

    std::shared_ptr<ToneMatchEngine> m_engine;
    ToneCloneImport m_importClone;
    Analyzer m_analyzer;
    TemporaryFolder m_temporaryFolder;
    QTimer m_timer;

    ToneMatchSource m_source = ToneMatchSource::live;
    ToneMatchPhase m_phase = ToneMatchPhase::setup;
    ToneMatchListen m_listen = ToneMatchListen::none;
    int m_seconds = 30;
    int m_refChannel = -1;
    int m_smoothing = 6;
    double m_amount = 1.0;
    std::optional<QString> m_refFilePath;
    std::optional<ToneMatchAudio> m_refAudio;
    double m_progress = 0.0;
    double m_guitarLevel = 0.0;
    double m_referenceLevel = 0.0;
    std::optional<QString> m_originalCabinetId;
    std::optional<QString> m_originalCabinetName;
    std::optional<ToneMatchAnalysis> m_analysis;
    std::optional<QString> m_previewPath;
    std::optional<QString> m_error;
    std::optional<QString> m_saved;
    std::vector<float> m_referenceSamples;
    double m_referenceRate = 48000.0;
    std::vector<float> m_guitarSamples;
    double m_guitarRate = 48000.0;
    std::optional<std::vector<float>> m_cabinetSamples;
    bool m_disposed = false;
};

}  // namespace quillo::app

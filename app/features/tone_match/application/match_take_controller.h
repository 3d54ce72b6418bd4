#pragma once
// What the tone-clone and effect-clone controllers share about the take: where
// the reference comes from (a second input, or a WAV file read up to a limit),
// how long to record, the input levels, the error text, the recording timer,
// and the notifications after each change. Each controller adds its own
// phases, recording and analysis.
//
// UI thread only.
#include "features/tone_match/application/tone_match_engine.h"
#include "features/tone_match/infrastructure/tone_match_wav.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace quillo::app {

enum class MatchSource { live, file };

class MatchTakeController : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 100;

    ~MatchTakeController() override;

    MatchSource source() const { return m_source; }
    int seconds() const { return m_seconds; }
    int refChannel() const { return m_refChannel; }
    const std::optional<QString>& refFilePath() const { return m_refFilePath; }
    const std::optional<ToneMatchAudio>& refAudio() const { return m_refAudio; }
    double progress() const { return m_progress; }
    double guitarLevel() const { return m_guitarLevel; }
    double referenceLevel() const { return m_referenceLevel; }
    const std::optional<QString>& errorMessage() const { return m_error; }
    bool ticking() const { return m_timer.isActive(); }
    bool isDisposed() const { return m_disposed; }
    // Recording or analysing (or anything else that must not be disturbed).
    virtual bool busy() const = 0;

    bool audioRunning();
    int guitar();
    QList<int> refChoices();
    ToneMatchEngine& engine() const { return *m_engine; }

    // Ignored while busy. Live takes the first input beside the guitar when none (or the guitar's) is chosen.
    void setSource(MatchSource source);
    void setSeconds(int seconds);
    void setRefChannel(int channel);
    // Ignored while busy; a refused file becomes the error and clears the reference.
    void loadRefFile(const QString& path);
    void refreshLevels();
    // No more notifications or results; the timer stops.
    void dispose();

signals:
    void changed();

protected:
    MatchTakeController(std::shared_ptr<ToneMatchEngine> engine, double maxReferenceSeconds, QObject* parent);

    void notify();
    void setError(const QString& text) { m_error = text; }
    void stopTimer() { m_timer.stop(); }
    // Why no take can start now: the audio stopped, or the clean bypass on.
    std::optional<QString> rigReason();
    // Why the chosen source cannot give a reference: the live inputs, or the file missing or shorter than `minSeconds`.
    std::optional<QString> sourceReason(const QString& noFile, double minSeconds, const QString& tooShort);
    // During a recording: the progress and the levels (the reference's in live mode only).
    void readProgress(const QuilloCaptureState& state);

    std::shared_ptr<ToneMatchEngine> m_engine;
    QTimer m_timer;
    MatchSource m_source = MatchSource::live;
    int m_seconds = 30;
    int m_refChannel = -1;
    std::optional<QString> m_refFilePath;
    std::optional<ToneMatchAudio> m_refAudio;
    double m_progress = 0.0;
    double m_guitarLevel = 0.0;
    double m_referenceLevel = 0.0;
    std::optional<QString> m_error;
    bool m_disposed = false;

private:
    double m_maxReferenceSeconds;
};

}  // namespace quillo::app

#pragma once
// The body clone session: which input carries the microphone, how long to
// record, and the recording itself through the engine's tone-capture buffers
// (pickup = the engine's active input, microphone = the reference input). When
// the capture is done the impulse response is built on a worker thread, so the
// sheet keeps drawing, and written as a new WAV under
// <Documents>/QUILLO Tamiro/Meus violoes; `finished` then carries its path.
//
// UI thread only, apart from the builder's worker. The sheet never starts or
// stops the audio.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <span>

namespace quillo::app {

class QuilloEngineBridge;
struct ViolaoCloneResult;

// One level row of the sheet, from a linear peak level.
struct BodyCloneMeter {
    double fill = 0.0;  // 0..1 of the bar
    bool red = false;   // above -3 dB
    QString text;       // "<dB> dB", or "-" for no signal
};

class BodyCloneController : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    static constexpr int kPollMs = 200;
    static constexpr int kLevelMs = 120;

    BodyCloneController(QuilloEngineBridge& bridge, Clock clock = &QDateTime::currentDateTime,
                        QObject* parent = nullptr);
    // Cancels a recording still running.
    ~BodyCloneController() override;

    int channels() const { return m_channels; }
    int piezo() const { return m_piezo; }
    int microphone() const { return m_microphone; }
    QList<int> microphoneChoices() const;
    void setMicrophone(int input);
    double duration() const { return m_duration; }
    void setDuration(double seconds);  // 15 to 60, to the nearest 5
    QString status() const { return m_status; }
    bool busy() const { return m_busy; }
    bool building() const { return m_building; }
    double progress() const { return m_progress; }
    bool canRecord() const { return !m_busy && m_channels >= 2; }
    // The last per-input peak levels (linear).
    const QList<double>& inputLevels() const { return m_levels; }
    double levelOf(int input) const;

    static BodyCloneMeter meter(double level);

    // Starts the recording (the "GRAVAR E CLONAR" button).
    void record();
    // One look at the capture; the poll timer calls it, tests may too.
    void pollCapture();
    void readLevels();
    // The sheet closes: stops the timers and cancels a recording still running.
    void close();

    // <Documents>/QUILLO Tamiro/Meus violoes
    static QString folder();
    // A file name in `folder` for a clone finished at `when` that names no
    // existing file: violao_clonado_<stamp>.wav, else _2, _3, ...
    static QString freePath(const QString& folder, const QDateTime& when);

signals:
    void changed();
    void finished(const QString& path);

private:
    void stopBusy(const QString& status);
    void takeBuilt(const ViolaoCloneResult& result, int sampleRate);

    QuilloEngineBridge& m_bridge;
    Clock m_clock;
    int m_channels = 0;
    int m_piezo = -1;
    int m_microphone = -1;
    double m_duration = 30.0;
    QString m_status;
    bool m_busy = false;
    bool m_building = false;
    bool m_closed = false;
    double m_progress = 0.0;
    QList<double> m_levels;
    QTimer m_levelTimer;
    QTimer m_pollTimer;
};

}  // namespace quillo::app

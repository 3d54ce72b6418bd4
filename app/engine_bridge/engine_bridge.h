#pragma once
// The application's one object in front of the engine library: it owns one
// engine handle, keeps what the screens read back (prepared, clean bypass, the
// last chain order and node states) and refuses every use after dispose().
//
// UI thread only, except the three static analyses, which touch no handle and
// may run on any worker. No operation catches what an engine call throws; the
// native buffers it made are freed first.
//
// It tells when the audio has started (audioStarted), so a screen can send again
// what a full ring may have dropped while the audio was stopped.
#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_types.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace quillo::app {

// A null engine handle, or a use after dispose().
class QuilloEngineStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The engine answered a length with a negative count.
class QuilloEngineResultError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QuilloEngineBridge : public QObject {
    Q_OBJECT
public:
    // Creates an engine handle through `api` (the program's library by default).
    // Throws EngineLibraryError when the library cannot be loaded and
    // QuilloEngineStateError when the engine gives no handle.
    static std::unique_ptr<QuilloEngineBridge> create(std::shared_ptr<EngineApi> api = EngineApi::shared());

    QuilloEngineBridge(const QuilloEngineBridge&) = delete;
    QuilloEngineBridge& operator=(const QuilloEngineBridge&) = delete;
    // Does not destroy the handle: only dispose() does.
    ~QuilloEngineBridge() override = default;

    // Destroys the engine handle (its audio stops) once; later calls do nothing.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    bool isPrepared() const { return m_prepared; }
    bool masterBypass() const { return m_masterBypass; }
    const std::vector<int32_t>& lastChainOrder() const { return m_lastChainOrder; }
    // The state last sent by setNodeState; also after dispose().
    std::optional<QuilloNodeState> lastNodeState(QuilloNodeId node) const;

    // Debug dry/wet capture.
    bool isDryWetCaptureComplete();
    bool writeDryWetCapture(const QString& dryPath, const QString& wetPath);

    // Life cycle and backend.
    void prepare();  // 48 kHz, 256 frames, 2 channels
    // True when the audio runs; then audioStarted() has been emitted, else
    // audioStartFailed().
    bool startAudio();
    // The last start failed (no device could be opened) and none has succeeded since.
    bool lastStartFailed() const { return m_lastStartFailed; }
    // The last start succeeded and no stop came since: the audio runs.
    bool audioRunning() const { return m_audioRunning; }
    void stopAudio();
    void setAudioBackend(bool asio, int buffer, const QString& driver, bool fastWasapi = false);

    // Parameter messages: true when queued, false when the engine's ring is full.
    bool enqueueParameter(QuilloNodeId node, int param, double value);
    bool setMasterBypass(bool on);
    bool setInputTrimDb(double db);
    bool setVolumePedal(double value);
    bool setGuitar(int model, bool piezoFx, int position, double tone, double volume);
    bool morphEvent(int param, double value);
    bool rack80Param(int param, double value);
    bool wahParam(int param, double value);
    bool phaserParam(int param, double value);
    bool violaoParam(int param, double value);
    bool violaoIrMix(double mix);

    // Node states, chain order and level.
    void setNodeState(QuilloNodeId node, QuilloNodeState state);
    void rack80SetEnabled(bool on);
    void wahSetEnabled(bool on);
    void phaserSetEnabled(bool on);
    void violaoSetEnabled(bool on);
    void violaoIrSetEnabled(bool on);
    void rack80MuteQuilloFx(bool on);
    void setChainOrder(std::span<const int32_t> order);
    void setPresetLevelMatchingDb(double db);

    // Models and impulse responses.
    void selectNamModel(QuilloNamModelId model);
    bool selectNamFile(const QString& path, bool includesCabinet);
    bool reloadNamModelIfPending();
    bool namUserModelFailed();
    bool currentModelBypassesCabinet();
    void selectDriveModel(int32_t engineModelNumber);
    bool loadCabinetIrUtf8(const QString& path);
    bool loadCabinetIr(const QString& path);
    bool loadAcousticIr(const QString& path);

    // Devices and backend.
    QList<QuilloAudioDevice> listCaptureDevices();
    QList<QuilloAudioDevice> listRenderDevices();
    QString windowsDefaultDeviceSentinel();  // no handle
    void setPreferredCaptureDeviceId(const QString& id);
    void setPreferredRenderDeviceId(const QString& id);
    void setUsbDeviceIds(int inputDeviceId, int outputDeviceId);
    void setInputChannel(int channel);  // -1 automatic
    int activeInputChannel();
    int inputChannelCount();
    // Streams the driver opened since the audio last started: 1 once it runs,
    // one more for each reopen after a break; 0 while stopped or when the
    // library cannot tell.
    int audioConnectionCount();
    // While the audio runs, milliseconds since the stream last moved audio:
    // about 0 while sound flows, growing while the interface or sound server
    // is gone, stuck or being reopened. 0 while stopped or when the library
    // cannot tell.
    int audioStallMs();
    bool asioCompiled();  // no handle
    std::optional<QuilloAsioInfo> asioInfo();
    void openAsioPanel();
    QStringList listAsioDrivers();  // no handle

    // Readings.
    double morphPosition();
    double takeInputPeakHold();
    double takeOutputPeakHold();
    double violaoAgcGainDb();
    double violaoMicPosition();
    double stageReturnPeak();
    int64_t stageClickBeatCount();
    int stageClickBeatInBar();
    QList<double> readInputLevels();
    QuilloStageMeters readStageMeters();
    QuilloTunerSnapshot tunerSnapshot();
    void setTunerModeEnabled(bool on);

    // Stage outputs and diagnostics.
    void setStageConfig(std::span<const float> values);
    std::optional<QuilloStageInfo> stageInfo();
    QString diagnosticLogPath();  // no handle
    void logNote(const QString& text);  // no handle

    // Tone capture (the engine records while the audio runs).
    bool toneMatchCaptureStart(int channel, double seconds);
    QuilloCaptureState toneMatchCaptureState();
    std::vector<float> toneMatchCaptureRead(int channel, int count);
    void toneMatchCaptureCancel();

    // Offline analyses: no handle, no shared state; safe on any worker.
    static QuilloToneMatchNativeResult toneMatchAnalyze(EngineApi& api, std::span<const float> guitar, bool live,
                                                        std::span<const float> reference, int smoothing,
                                                        double amount, double guitarRate, double referenceRate);
    static QuilloIrMergeResult toneMatchMergeIr(EngineApi& api, std::span<const float> cabinet,
                                                std::span<const float> correction);
    static QuilloEffectMatchResult effectMatchAnalyze(EngineApi& api, std::span<const double> currentParameters,
                                                      std::span<const float> guitar, bool live,
                                                      std::span<const float> reference, double guitarRate,
                                                      double referenceRate);

    EngineApi& api() const { return *m_api; }

signals:
    // After every successful startAudio(), before it returns.
    void audioStarted();
    // After every startAudio() that could not start the audio, before it returns.
    void audioStartFailed();

private:
    QuilloEngineBridge(std::shared_ptr<EngineApi> api, QuilloEngine* handle);

    QuilloEngine* checkedHandle() const;  // throws after dispose()
    bool enqueue(int32_t node, int32_t param, double value);
    void setSlotEnabled(int32_t slot, bool on);
    QString takeEngineText(char* text);

    std::shared_ptr<EngineApi> m_api;
    QuilloEngine* m_handle;
    bool m_disposed = false;
    bool m_prepared = false;
    bool m_lastStartFailed = false;
    bool m_audioRunning = false;
    bool m_masterBypass = false;
    std::vector<int32_t> m_lastChainOrder{0, 1, 2, 3, 4, 5, 6, 8, 7, 9};  // chorus before delay
    std::map<QuilloNodeId, QuilloNodeState> m_lastNodeStates;
    // The body response this engine holds; a new engine starts with none.
    std::optional<QString> m_acousticIrPath;
};

}  // namespace quillo::app

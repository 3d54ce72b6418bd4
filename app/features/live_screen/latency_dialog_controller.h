#pragma once
// The latency dialog's state and its one action: store a backend, restart the
// audio, wait for it to settle and say what came of it. The dialog widget only
// draws this. With ASIO drivers the low-latency mode is ASIO; without them (as
// on Linux, where the engine has none) it is the fast ALSA mode: the card's
// hw: device held exclusively, the mode the Stage Pro screen also sets.
//
// UI thread only. The wait is a timer owned by this object: a dialog closed
// meanwhile runs nothing more.
#include "features/live_screen/live_status_models.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quillo::app {

class PreferencesStore;
class QuilloEngineBridge;

// "do driver" for 0, else "buffer 64 (1.3 ms)" (at 48 kHz).
QString latencyBufferLabel(int frames);

class LatencyDialogController : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 400;
    static constexpr int kBufferChoices[] = {0, 64, 128, 256};

    struct Hooks {
        std::function<QuilloEngineBridge&()> bridge;  // read at each use
        PreferencesStore* preferences = nullptr;
        std::shared_ptr<LatencyReadout> readout;      // the chip's
        std::function<void()> chipRefreshed;         // the chip redraws
        int settleMs = kSettleMs;
    };

    // Reads the drivers and the saved backend; throws what the bridge throws.
    explicit LatencyDialogController(Hooks hooks, QObject* parent = nullptr);

    const QStringList& drivers() const { return m_drivers; }
    const QString& chosenDriver() const { return m_driver; }
    int chosenBuffer() const { return m_buffer; }
    bool busy() const { return m_busy; }
    const QString& message() const { return m_message; }
    bool chipShowsAsio() const { return m_hooks.readout && m_hooks.readout->isAsio(); }
    bool canApplyLowLatency() const { return !m_busy; }
    // The backend the low-latency action stores: 1 ASIO, 2 the fast ALSA mode.
    int lowLatencyBackend() const { return m_drivers.isEmpty() ? 2 : 1; }

    // "Agora: <mode>  ·  ~<ms> ms ida e volta  ·  buffer <frames> amostras".
    QString nowText() const;

    void chooseDriver(const QString& driver);
    void chooseBuffer(int frames);
    // 0 the stable mode, else the low-latency mode. Ignored while busy.
    void apply(int value);
    void openDriverPanel();

signals:
    void changed();

private:
    void finish(int value, bool started);

    Hooks m_hooks;
    QStringList m_drivers;
    QString m_driver;
    int m_buffer = 0;
    bool m_busy = false;
    QString m_message;
};

}  // namespace quillo::app

#pragma once
// The QUILLO STAGE PRO page's state and every action on it; the page only
// draws this.
//
// Every edit goes one way (apply): the whole routing goes to the engine at
// once as its block, and the store is written 600 ms after the last edit, so a
// slider drag sends one block per move and writes the preferences once.
// Closing writes a pending save at once. Meters are read every 80 ms; the
// page repaints its meters only when what they show changes.
//
// The audio mode card stores the chosen backend, restarts the audio, waits
// 300 ms and reads the interface again; the routing is not sent again (the
// engine keeps it across the restart).
//
// Time comes from the hooks (a clock and a timer factory), so tests step it.
// UI thread only. Engine calls throw once the bridge is disposed; the page
// catches at its event-loop entry points.
#include "engine_bridge/engine_types.h"
#include "features/stage_pro/stage_layout.h"
#include "features/stage_pro/stage_meter_state.h"
#include "features/stage_pro/stage_pro_config.h"
#include "shared/periodic_timer.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillo::app {

class PreferencesStore;
class QuilloEngineBridge;

// One entry of an output's "Canais" choice.
struct StageChannelOption {
    int channel = 0;
    int channels = 1;
    QString label;  // "Saída 3 (mono)", "Saídas 1-2 (par)"
    bool operator==(const StageChannelOption&) const = default;
};

// One entry of "Modo de áudio".
struct StageBackendOption {
    int backend = 0;  // 0 stable (shared), 1 ASIO, 2 fast (exclusive)
    QString driver;
    QString label;
};

class StageProController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMeterTickMs = 80;
    static constexpr int kSaveDelayMs = 600;
    static constexpr int kRestartSettleMs = 300;
    static constexpr int kTapResetMs = 2000;
    static constexpr int kMaxTaps = 5;
    static constexpr double kMinBpm = 30.0;
    static constexpr double kMaxBpm = 300.0;

    struct Hooks {
        std::function<QuilloEngineBridge&()> bridge;  // read at every engine call
        PreferencesStore* preferences = nullptr;      // the program's when null
        PeriodicTimerFactory timers;                  // Qt timers when empty
        std::function<std::int64_t()> nowMs;          // a monotonic clock when empty
    };

    explicit StageProController(Hooks hooks, QObject* parent = nullptr);
    // Writes a pending save, as close() does.
    ~StageProController() override;

    // Reads the backend settings, the interface and its stored routing (nothing
    // is sent or stored), then starts the meter timer. Once.
    void open();
    // Stops the meters and writes a pending save at once. Later edits still work.
    void close();

    // --- State ----------------------------------------------------------------
    bool loading() const { return m_loading; }
    const std::optional<QuilloStageInfo>& stageInfo() const { return m_info; }
    const StageProConfig& config() const { return m_config; }
    int outputChannels() const { return m_info ? m_info->outputChannels : 0; }
    int inputChannels() const { return m_info ? m_info->inputChannels : 0; }
    // problemsFor while Stage Pro is on; none while it is off.
    QStringList warnings() const;
    std::vector<StageLayout> layouts() const { return StageLayout::forChannels(outputChannels()); }
    // The lowest physical output no output uses; none when all are used.
    std::optional<int> freeChannel() const;
    bool canAddOutput() const;
    std::vector<StageChannelOption> channelOptions(int outputIndex) const;
    // The output lies (partly) beyond the interface.
    bool outputMissing(int outputIndex) const;
    // "SAÍDA 1  ·  1-2  ·  PA / FOH".
    QString outputTitle(int outputIndex) const;
    // "Interface ativa" and "Saídas em uso" of the stage-safe card.
    QString outputsInUse() const;
    const StageMeterState& meters() const { return m_meters; }
    // A beat dot is lit: the click runs and a new beat was seen this tick or the last.
    std::optional<int> litBeat() const;
    bool saving() const;  // a save is pending

    // Audio mode.
    std::vector<StageBackendOption> backendOptions() const;
    int selectedBackendOption() const;
    int chosenBackend() const { return m_backend; }
    bool restarting() const { return m_restarting; }
    const QString& backendMessage() const { return m_backendMessage; }
    // "Este computador não acompanhou o modo Rápido ..." or empty.
    QString fastFallbackWarning() const;

    // --- Edits (each sends the block, schedules the save and redraws) -----------
    void setEnabled(bool on);
    void useLayout(int layoutIndex);
    void removeOutput(int outputIndex);
    void addOutput();
    void setRole(int outputIndex, StageRole role);
    void setOutputChannels(int outputIndex, int channel, int channels);
    void setMode(int outputIndex, StageMode mode);
    void setInvertPhase(int outputIndex, bool on);
    void setLevelDb(int outputIndex, double db);
    void setGuitarDb(int outputIndex, double db);
    void setClickDb(int outputIndex, double db);
    void setReturnDb(int outputIndex, double db);
    void setEqOn(int outputIndex, bool on);
    void setLowCutHz(int outputIndex, double hz);
    void setHighCutHz(int outputIndex, double sliderHz);  // 20000 Hz or more stores 0 (off)
    void setLowDb(int outputIndex, double db);
    void setMidDb(int outputIndex, double db);
    void setMidHz(int outputIndex, double hz);
    void setHighDb(int outputIndex, double db);
    void setReturnInputL(int input);
    void setReturnInputR(int input);
    void setClickOn(bool on);
    void setBpm(double bpm);  // clamped to 30..300
    void stepBpm(int delta);  // the minus and plus buttons
    void setBpmFromSlider(double bpm);  // rounded to a whole number
    void tap();
    void setBeatsPerBar(int beats);
    void setSubdivision(int subdivision);
    void setSound(int sound);
    void setAccent(bool on);
    void setSumTrimDb(double db);
    void backToNormalOutput();

    // --- Audio mode -----------------------------------------------------------
    void chooseBackend(int optionIndex);
    void chooseAsioBuffer(int frames);
    // Stores and applies the chosen mode and restarts the audio; the result
    // arrives 300 ms later. Ignored while a restart runs.
    void applyBackend();

    // One meter tick (the 80 ms timer's body).
    void tickMeters();
    // Writes the routing under the interface's name now; nothing without an interface.
    void saveNow();

signals:
    // The state changed: the page redraws.
    void changed();
    // The meters show something new: only they repaint.
    void metersChanged();

private:
    void apply();
    void editOutput(int outputIndex, const std::function<void(StageOutput&)>& edit);
    void fixMonoModes();
    void finishRestart(bool started);
    QuilloEngineBridge& bridge() const { return m_hooks.bridge(); }
    PreferencesStore& preferences() const;

    Hooks m_hooks;
    bool m_opened = false;
    bool m_loading = true;
    std::optional<QuilloStageInfo> m_info;
    StageProConfig m_config;
    StageMeterState m_meters;
    std::unique_ptr<PeriodicTimer> m_meterTimer;
    std::unique_ptr<PeriodicTimer> m_saveTimer;
    std::unique_ptr<PeriodicTimer> m_settleTimer;
    std::vector<std::int64_t> m_taps;
    QuilloStageMeters m_read;

    QStringList m_asioDrivers;
    int m_backend = 0;
    QString m_asioDriver;
    int m_asioBuffer = 0;
    bool m_asioCompiled = false;
    bool m_restarting = false;
    QString m_backendMessage;
};

}  // namespace quillo::app

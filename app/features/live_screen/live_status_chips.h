#pragma once
// The live header's status chips and the latency dialog:
//   - OutputLevelChip: the output peak every 100 ms ("SAÍDA", "-12 dB", "TETO");
//   - LatencyChip: the running mode's latency, read when shown and every 2 s;
//     a tap opens the latency dialog;
//   - LatencyDialog: draws a LatencyDialogController.
// Each chip's timer starts when the chip is first shown and ends with it.
#include "features/live_screen/latency_dialog_controller.h"
#include "features/live_screen/live_status_models.h"

#include <QDialog>
#include <QFrame>
#include <QTimer>

#include <functional>
#include <memory>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;

namespace quillo::app {

class PreferencesStore;
class QuilloEngineBridge;

class OutputLevelChip : public QFrame {
    Q_OBJECT
public:
    // `peak` reads the output peak since its last call; it may throw (no bridge).
    explicit OutputLevelChip(std::function<double()> peak, QWidget* parent = nullptr);
    // One timer tick (the timer calls it).
    void tick();
    const OutputLevelMeter& meter() const { return m_meter; }
    QLabel* textLabel() const { return m_text; }
    bool isTicking() const { return m_timer.isActive(); }
    // While the audio is off the chip says so instead of a level.
    void setAudioOff(bool off);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    std::function<double()> m_peak;
    OutputLevelMeter m_meter;
    QTimer m_timer;
    bool m_audioOff = false;
    QLabel* m_icon;
    QLabel* m_text;
};

class LatencyChip : public QFrame {
    Q_OBJECT
public:
    explicit LatencyChip(std::function<QuilloEngineBridge&()> bridge, QWidget* parent = nullptr);
    // One reading (on show and every 2 s).
    void refresh();
    // Redraws from the readout (after the dialog read it).
    void render();
    const std::shared_ptr<LatencyReadout>& readout() const { return m_readout; }
    QLabel* latencyLabel() const { return m_latency; }
    QLabel* modeLabel() const { return m_mode; }

signals:
    void tapped();
    // A reading of its own found the fast mode gone (the latency dialog says
    // what its own restarts give).
    void fastModeLost();

protected:
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<QuilloEngineBridge&()> m_bridge;
    std::shared_ptr<LatencyReadout> m_readout = std::make_shared<LatencyReadout>();
    QTimer m_timer;
    QLabel* m_latency;
    QLabel* m_mode;
};

class LatencyDialog : public QDialog {
    Q_OBJECT
public:
    LatencyDialog(LatencyDialogController::Hooks hooks, QWidget* parent = nullptr);
    LatencyDialogController& controller() const { return *m_controller; }
    QLabel* nowLabel() const { return m_now; }
    QLabel* noDriverLabel() const { return m_noDriver; }
    QLabel* messageLabel() const { return m_message; }
    QComboBox* driverBox() const { return m_drivers; }
    QPushButton* button(const QString& text) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    // The height its texts need at its width, so no line is squeezed or cut.
    void fitText();

    LatencyDialogController* m_controller;
    QLabel* m_now;
    QLabel* m_noDriver = nullptr;
    QComboBox* m_drivers = nullptr;
    QList<QPushButton*> m_bufferButtons;
    QLabel* m_message;
    QPushButton* m_panel;
    QPushButton* m_stable;
    QPushButton* m_lowLatency;
    QPushButton* m_close;
};

// The help paragraph of the dialog.
QString latencyHelpText();

}  // namespace quillo::app

#pragma once
// The CLONAR VIOLÃO sheet: records the guitar's pickup and a microphone at the
// same time and makes an impulse response of the guitar's body from them. The
// view draws BodyCloneController and hands each gesture to it.
#include "features/body_clone/body_clone_controller.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;

namespace quillo::app {

class BottomSheet;

// A level row: the label, a bar and the value.
class BodyCloneMeterRow : public QWidget {
    Q_OBJECT
public:
    explicit BodyCloneMeterRow(QWidget* parent = nullptr);
    void setMeter(const QString& label, const BodyCloneMeter& meter);
    QLabel* label() const { return m_label; }
    QLabel* value() const { return m_value; }
    const BodyCloneMeter& meter() const { return m_meter; }

private:
    class Bar;
    QLabel* m_label;
    Bar* m_bar;
    QLabel* m_value;
    BodyCloneMeter m_meter;
};

class BodyCloneSheet : public QWidget {
    Q_OBJECT
public:
    explicit BodyCloneSheet(QuilloEngineBridge& bridge, BodyCloneController::Clock clock = &QDateTime::currentDateTime,
                            QWidget* parent = nullptr);

    BodyCloneController& controller() { return *m_controller; }
    void refresh();

    QToolButton* closeButton() const { return m_close; }
    BodyCloneMeterRow* pickupMeter() const { return m_pickup; }
    BodyCloneMeterRow* microphoneMeter() const { return m_microphone; }
    QComboBox* microphoneBox() const { return m_micBox; }
    QLabel* oneInputNotice() const { return m_notice; }
    QLabel* durationLabel() const { return m_durationLabel; }
    QSlider* durationSlider() const { return m_duration; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* recordButton() const { return m_record; }
    QLabel* statusLabel() const { return m_status; }

signals:
    void closeRequested();

private:
    BodyCloneController* m_controller;
    QToolButton* m_close;
    BodyCloneMeterRow* m_pickup;
    BodyCloneMeterRow* m_microphone;
    QComboBox* m_micBox;
    QLabel* m_notice;
    QLabel* m_durationLabel;
    QSlider* m_duration;
    QProgressBar* m_progress;
    QPushButton* m_record;
    QLabel* m_status;
};

// Opens the sheet over `host` at 85 % of its height. `done` is called once,
// after the sheet has gone: with the written WAV's path, or with none when the
// sheet was closed in any other way. The caller stores the path as the
// preamp's body response and loads it.
BottomSheet* showBodyCloneSheet(QWidget* host, QuilloEngineBridge& bridge,
                                std::function<void(std::optional<QString>)> done,
                                BodyCloneController::Clock clock = &QDateTime::currentDateTime);

}  // namespace quillo::app

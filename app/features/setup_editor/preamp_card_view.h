#pragma once
// The rows of the VIOLÃO (PRÉ-AMP) card and the compressor's mode chips; the
// logic is PreampCardController's. The readouts poll the engine only while
// their switch is on.
#include "features/setup_editor/preamp_card_controller.h"

#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillo::app {

class QuilloSwitch;
class SetupSliderRow;

class PreampCardBody : public QWidget {
    Q_OBJECT
public:
    // `pickWav` asks for one WAV file; `openClone` runs the body clone sheet.
    PreampCardBody(PreampCardController& controller, std::function<std::optional<QString>()> pickWav,
                   std::function<void(std::function<void(std::optional<QString>)>)> openClone, QWidget* parent = nullptr);

    void refresh();
    SetupSliderRow* row(const QString& label) const;
    QuilloSwitch* switchOf(const QString& label) const;
    QLabel* descriptionOf(const QString& label) const;
    QWidget* agcReadout() const { return m_agcReadout; }
    QWidget* micReadout() const { return m_micReadout; }
    QLabel* agcText() const { return m_agcText; }
    QLabel* micText() const { return m_micText; }
    QPushButton* button(const QString& text) const;
    QTimer& agcTimer() { return m_agcTimer; }
    QTimer& micTimer() { return m_micTimer; }

private:
    void addHeading(const QString& text);
    void addSwitch(const QString& label, const QString& description);
    void addRow(const QString& label);
    QWidget* addReadout(const QString& label, QProgressBar*& bar, QLabel*& text);
    void addNote(const QString& text);
    void updateReadouts();

    PreampCardController& m_controller;
    QList<SetupSliderRow*> m_rows;
    std::map<QString, QuilloSwitch*> m_switches;
    std::map<QString, QLabel*> m_descriptions;
    QWidget* m_agcReadout = nullptr;
    QWidget* m_micReadout = nullptr;
    QProgressBar* m_agcBar = nullptr;
    QProgressBar* m_micBar = nullptr;
    QLabel* m_agcText = nullptr;
    QLabel* m_micText = nullptr;
    QList<QPushButton*> m_buttons;
    QTimer m_agcTimer;
    QTimer m_micTimer;
};

// "MODO" and the three compressor mode chips; the chip of the preset's mode is selected.
class CompressorModeChips : public QWidget {
    Q_OBJECT
public:
    CompressorModeChips(PreampCardController& controller, QWidget* parent = nullptr);
    void refresh();
    QPushButton* chip(int mode) const { return m_chips.value(mode); }

private:
    PreampCardController& m_controller;
    QList<QPushButton*> m_chips;
};

}  // namespace quillo::app

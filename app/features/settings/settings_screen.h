#pragma once
// SettingsScreen: the Ajustes tab. Draws a SettingsController: the title and
// the language chips, the audio section (devices, input channel with its
// meters, the Stage Pro and tone library buttons) and the diagnostics.
#include "features/settings/settings_controller.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace quillo::app {

class ChannelMeters;

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    struct Pages {
        std::function<void()> openStagePro;
        std::function<void()> openToneLibrary;  // no button while there is none
    };
    SettingsScreen(SettingsController::Options options, Pages pages, QWidget* parent = nullptr);

    SettingsController& controller() const { return *m_controller; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* localeChip(QuilloLocale locale) const { return m_chips[static_cast<int>(locale)]; }
    QComboBox* captureBox() const { return m_capture; }
    QComboBox* renderBox() const { return m_render; }
    QComboBox* channelBox() const { return m_channel; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* hintLabel() const { return m_hint; }
    QPushButton* useAutomaticButton() const { return m_useAutomatic; }

private:
    void render();
    static void fill(QComboBox* box, const std::vector<ChoiceEntry>& entries, const QString& current);

    SettingsController* m_controller;
    QLabel* m_title;
    QLabel* m_languageHeading;
    QPushButton* m_chips[4];
    QComboBox* m_capture;
    QComboBox* m_render;
    QComboBox* m_channel;
    ChannelMeters* m_meters;
    QLabel* m_status;
    QWidget* m_hintRow;
    QLabel* m_hint;
    QPushButton* m_useAutomatic;
};

}  // namespace quillo::app

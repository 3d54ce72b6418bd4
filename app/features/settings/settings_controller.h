#pragma once
// SettingsController: what the Ajustes tab does, without widgets. The language
// (switched at once and stored), the capture and render devices (stored, used
// by the next start of the audio), the input channel (sent to the engine at
// once, then stored) with its 80 ms poll, and the diagnostics.
//
// UI thread only. The clock, the opener and the clipboard are injectable so
// tests run without a desktop.
#include "features/settings/audio_settings_model.h"
#include "l10n/quillo_locale.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace quillo::app {

class PreferencesStore;
class QuilloEngineBridge;
class QuilloLocaleNotifier;

// The address the diagnostics send to (the build option QUILLO_SUPPORT_EMAIL).
QString supportEmailAddress();

class SettingsController : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::function<QuilloEngineBridge&()> bridge;
        PreferencesStore* preferences = nullptr;   // the program's by default
        QuilloLocaleNotifier* locale = nullptr;    // the shared one by default
        std::function<std::int64_t()> clockUs;     // a steady clock by default
        std::function<bool(const QString&)> open;  // the desktop's opener by default
        std::function<void(const QString&)> copy;  // the clipboard by default
        QString supportEmail = supportEmailAddress();
        bool startPolling = true;                  // tests call pollOnce() themselves
    };
    explicit SettingsController(Options options, QObject* parent = nullptr);

    // Language.
    QuilloLocale locale() const;
    void chooseLocale(QuilloLocale locale);

    // Devices.
    bool isLoading() const { return m_loading; }
    void reloadDevices();
    const std::vector<ChoiceEntry>& captureEntries() const { return m_captureEntries; }
    const std::vector<ChoiceEntry>& renderEntries() const { return m_renderEntries; }
    QString selectedCaptureId() const { return m_selectedCapture; }
    QString selectedRenderId() const { return m_selectedRender; }
    void chooseCapture(const QString& id);
    void chooseRender(const QString& id);

    // Input channel.
    const InputChannelWatch& channel() const { return m_watch; }
    void chooseChannel(int channel);
    void pollOnce();
    std::optional<QString> wrongInputHint() const;
    bool isPolling() const { return m_poll.isActive(); }

    // Diagnostics.
    QString supportEmail() const { return m_options.supportEmail; }
    QString diagnosticHint() const;
    void openDiagnosticFolder();
    void copySupportEmail();
    void writeEmail();

signals:
    void changed();
    // A notice for 4 s.
    void notice(const QString& text);

private:
    QuilloEngineBridge& bridge() const { return m_options.bridge(); }
    void chooseDevice(bool capture, const QString& id);

    Options m_options;
    PreferencesStore& m_preferences;
    QuilloLocaleNotifier& m_locale;
    bool m_loading = true;
    QString m_sentinel;
    QList<QuilloAudioDevice> m_captures, m_renders;
    QString m_selectedCapture, m_selectedRender;
    std::vector<ChoiceEntry> m_captureEntries, m_renderEntries;
    InputChannelWatch m_watch;
    QTimer m_poll;
};

}  // namespace quillo::app

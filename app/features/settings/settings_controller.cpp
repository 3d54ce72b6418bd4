/*
 * Carries out the settings screen's actions without widgets. The constructor fills unset options
 * with desktop defaults. The controller reads the engine's devices and the stored choices into
 * choice lists, stores new device choices, and sends channel choices to the engine. A timer polls
 * input levels into InputChannelWatch, and the diagnostics actions open a folder, copy the address
 * or start an e-mail. Every state change is followed by changed(), and results for the user go out
 * through notice(). Engine failures while listing devices or polling are absorbed, so the screen
 * stays usable without audio.
 */
#include "features/settings/settings_controller.h"

#include "engine_bridge/engine_bridge.h"
#include "features/rig/audio_device_manager.h"
#include "l10n/quillo_locale_notifier.h"
#include "shared/event_guard.h"
#include "shared/preferences_store.h"
#include "shared/shell_open.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>

#ifndef QUILLO_SUPPORT_EMAIL
// Used only when the build defines no QUILLO_SUPPORT_EMAIL. The build's value must be a string
// literal, since it is pasted into QStringLiteral.
#define QUILLO_SUPPORT_EMAIL "suporte@quillo.invalid"
#endif

namespace quillo::app {
namespace {
constexpr const char* kPrefix = "QUILLO DEBUG:";
}

QString supportEmailAddress() { return QStringLiteral(QUILLO_SUPPORT_EMAIL); }

// m_options is declared before m_preferences and m_locale, so it is already moved in when those
// two references are bound to the given or shared objects.
SettingsController::SettingsController(Options options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_preferences(m_options.preferences ? *m_options.preferences : PreferencesStore::shared()),
      m_locale(m_options.locale ? *m_options.locale : QuilloLocaleNotifier::shared())
{
    // Defaults are filled before anything below can call them. pollOnce needs clockUs, and the
    // diagnostics actions need open and copy.
    if (!m_options.clockUs)
        m_options.clockUs = [] {
            // Steady clock in microseconds, the unit InputChannelWatch expects. Its epoch is
            // unspecified, so only differences between readings mean anything.
            return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    if (!m_options.open) m_options.open = &shellOpen;
    if (!m_options.copy)
        m_options.copy = [](const QString& text) {
            if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
        };
    connect(&m_locale, &QuilloLocaleNotifier::localeChanged, this, &SettingsController::changed);
    // The stored channel goes into the watch before any poll, so signal tracking and the hint
    // compare against it from the first tick.
    m_watch.setSelectedChannel(QuilloAudioDeviceManager(m_preferences).selectedInputChannel());
    // Devices load synchronously, so the lists are filled and m_loading is false when the
    // constructor returns.
    reloadDevices();
    m_poll.setInterval(InputChannelWatch::kPollMs);
    connect(&m_poll, &QTimer::timeout, this, guarded(kPrefix, [this] { pollOnce(); }));
    // Without startPolling the timer stays stopped and isPolling() is false until something starts
    // it.
    if (m_options.startPolling) m_poll.start();
}

QuilloLocale SettingsController::locale() const { return m_locale.locale(); }

void SettingsController::chooseLocale(QuilloLocale locale) { m_locale.setLocale(locale); }

void SettingsController::reloadDevices()
{
    // m_loading is true between the two changed() signals, so listeners first see the loading
    // state and then the filled lists.
    m_loading = true;
    emit changed();
    // Without an engine the lists are empty: the automatic entry and the stored ids remain.
    try {
        QuilloEngineBridge& engine = bridge();
        m_sentinel = engine.windowsDefaultDeviceSentinel();
        m_captures = engine.listCaptureDevices();
        m_renders = engine.listRenderDevices();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s dispositivos indisponíveis: %s\n", kPrefix, e.what());
        m_sentinel.clear();
        m_captures.clear();
        m_renders.clear();
    }
    // Stored choices are read after the engine lists, so a stored id the engine no longer reports
    // still gets its own entry.
    const QuilloAudioDeviceManager devices(m_preferences);
    m_selectedCapture = devices.selectedCaptureId();
    m_selectedRender = devices.selectedRenderId();
    m_captureEntries = audioDeviceEntries(m_sentinel, m_captures, m_selectedCapture);
    m_renderEntries = audioDeviceEntries(m_sentinel, m_renders, m_selectedRender);
    m_loading = false;
    emit changed();
}

void SettingsController::chooseCapture(const QString& id) { chooseDevice(true, id); }

void SettingsController::chooseRender(const QString& id) { chooseDevice(false, id); }

void SettingsController::chooseDevice(bool capture, const QString& id)
{
    (capture ? m_selectedCapture : m_selectedRender) = id;
    (capture ? m_captureEntries : m_renderEntries) = audioDeviceEntries(m_sentinel, capture ? m_captures : m_renders, id);
    emit changed();
    // Stored only: the next start of the audio hands it to the engine.
    QuilloAudioDeviceManager devices(m_preferences);
    if (capture) devices.setSelectedCaptureId(id);
    else devices.setSelectedRenderId(id);
    // The notice is sent on every choice, even when the id equals the one already stored.
    emit notice(QStringLiteral("Dispositivo salvo. Reinicie o QUILLO para aplicar."));
}

void SettingsController::chooseChannel(int channel)
{
    m_watch.setSelectedChannel(channel);
    emit changed();
    // Sent before it is stored: the engine switches at once.
    bridge().setInputChannel(channel);
    QuilloAudioDeviceManager(m_preferences).setSelectedInputChannel(channel);
}

void SettingsController::pollOnce()
{
    // All three readings come from one try block. Any failure drops the whole tick, so the watch
    // never receives a partial set.
    int count = 0, active = -1;
    QList<double> levels;
    try {
        QuilloEngineBridge& engine = bridge();
        count = engine.inputChannelCount();
        levels = engine.readInputLevels();
        active = engine.activeInputChannel();
    } catch (...) {
        return;  // no engine: skip this tick rather than report it every 80 ms
    }
    // The clock is read after the engine calls, so the timestamp matches the readings just taken.
    m_watch.poll(count, levels, active, m_options.clockUs());
    emit changed();
}

std::optional<QString> SettingsController::wrongInputHint() const
{
    // Judged against the current clock, so the hint can appear or vanish between polls with no new
    // readings, for example 4 s after the last signal elsewhere.
    return m_watch.wrongInputHint(m_options.clockUs());
}

QString SettingsController::diagnosticHint() const
{
    // %1 is the configured support address, the same one copySupportEmail and writeEmail use.
    return QStringLiteral("Sem som ou com problema de áudio? Abra a pasta, anexe o arquivo quillo_audio.log num e-mail "
                          "e envie para %1.")
        .arg(m_options.supportEmail);
}

void SettingsController::openDiagnosticFolder()
{
    // An empty path means the engine has no diagnostic log. Otherwise the folder that holds the
    // log is opened.
    const QString log = bridge().diagnosticLogPath();
    if (log.isEmpty()) {
        emit notice(QStringLiteral("Arquivo de diagnóstico indisponível."));
        return;
    }
    const QString folder = QFileInfo(log).absolutePath();
    // open returns false when nothing could open the folder. The notice then names the folder's
    // path.
    if (!m_options.open(folder)) emit notice(QStringLiteral("Não foi possível abrir a pasta: ") + folder);
}

void SettingsController::copySupportEmail()
{
    // copy gives no result, so the notice is shown even when there is no clipboard to write to.
    m_options.copy(m_options.supportEmail);
    emit notice(QStringLiteral("E-mail do suporte copiado: ") + m_options.supportEmail);
}

void SettingsController::writeEmail()
{
    // The subject is already percent-encoded (%20 for each space). A false from open is reported
    // as no e-mail program being set up.
    if (!m_options.open(QStringLiteral("mailto:") + m_options.supportEmail +
                        QStringLiteral("?subject=Diagnostico%20QUILLO%20Guitar")))
        emit notice(QStringLiteral("Nenhum programa de e-mail configurado. Use \"Copiar e-mail do suporte\"."));
}

}  // namespace quillo::app

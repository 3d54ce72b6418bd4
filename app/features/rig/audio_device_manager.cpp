/*
 * Keeps the player's audio choices in the preferences store and pushes them into the engine
 * bridge. applyPersistedSelection is the start-up path. It takes the backend from audioBackend,
 * checks each saved device id against the bridge's current listing through presentOrAutomatic,
 * sets the input channel and writes two log notes. devicesInUse reports which device each choice
 * plays on, combining the stored ids, the bridge's lists and, while audio runs, the stage's open
 * devices through deviceInUse. The only state is the store reference, so a setter reaches the
 * engine only at the next applyPersistedSelection.
 */
#include "features/rig/audio_device_manager.h"

#include "engine_bridge/engine_bridge.h"
#include "shared/preferences_store.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSysInfo>

#include <algorithm>

namespace quillo::app {
namespace {

// The key constants are plain ASCII text, so Latin-1 decoding keeps them unchanged.
QString key(const char* name) { return QString::fromLatin1(name); }

// Used only for the log note, so an empty id prints as the word for automatic instead of a blank.
QString orAutomatic(const QString& id) { return id.isEmpty() ? QStringLiteral("automatico") : id; }

// `saved` when the engine lists it (or it names the system default), else the automatic choice.
// An empty list is no answer (a sound server that hangs keeps the listing
// out): the saved device stays, and the engine falls back by itself when it is gone.
QString presentOrAutomatic(const QString& saved, const QList<QuilloAudioDevice>& devices, const QString& sentinel,
                           const char* direction)
{
    // Four cases keep `saved`: an empty id, the sentinel, an empty listing, or an id found in the
    // listing. The automatic cases are settled before the call and no running device is passed, so
    // deviceInUse only matches by id here. Example: saved "X" with devices {Y} logs and returns
    // empty, while devices {X, Y} return "X".
    if (saved.isEmpty() || saved == sentinel || devices.isEmpty() || deviceInUse(saved, sentinel, devices, std::nullopt))
        return saved;
    qDebug().noquote() << QStringLiteral("QUILLO AUDIO: %1 salva \"%2\" não encontrada, usando a escolha automática")
                              .arg(QString::fromUtf8(direction), saved);
    // An empty id sends the automatic choice to the engine for this run only; the preferences
    // still hold the saved id.
    return QString();
}

}  // namespace

std::optional<QString> deviceInUse(const QString& stored, const QString& sentinel,
                                   const QList<QuilloAudioDevice>& listed, const std::optional<QString>& running)
{
    // The sentinel counts as automatic just like an empty id, so both follow the running device or
    // the listing's default.
    const bool automatic = stored.isEmpty() || stored == sentinel;
    // A running name is used only for an automatic choice and only when it is non-empty; a choice
    // made by id ignores it and is answered from the list alone.
    if (automatic && running && !running->isEmpty()) return running;
    for (const QuilloAudioDevice& d : listed)
        if (automatic ? d.isDefault : d.id == stored) return d.name;
    // None when no entry is marked default or the chosen id is not listed.
    return std::nullopt;
}

// Holds a reference only; the store must outlive the manager.
QuilloAudioDeviceManager::QuilloAudioDeviceManager(PreferencesStore& preferences) : m_preferences(preferences) {}

// A missing key reads as an empty id, which means automatic.
QString QuilloAudioDeviceManager::selectedRenderId() const { return m_preferences.getString(key(kRenderKey)).value_or(QString()); }
QString QuilloAudioDeviceManager::selectedCaptureId() const { return m_preferences.getString(key(kCaptureKey)).value_or(QString()); }
int QuilloAudioDeviceManager::selectedInputChannel() const
{
    // A missing key reads as -1, the automatic channel; stored channels are 0-based.
    return static_cast<int>(m_preferences.getInt(key(kChannelKey)).value_or(-1));
}

// The setters write straight to the store without checking the value.
void QuilloAudioDeviceManager::setSelectedRenderId(const QString& id) { m_preferences.setString(key(kRenderKey), id); }
void QuilloAudioDeviceManager::setSelectedCaptureId(const QString& id) { m_preferences.setString(key(kCaptureKey), id); }
void QuilloAudioDeviceManager::setSelectedInputChannel(int channel) { m_preferences.setInt(key(kChannelKey), channel); }

QuilloAudioBackendChoice QuilloAudioDeviceManager::audioBackend(QuilloEngineBridge& bridge) const
{
    // The first-run pick happens only while no backend key is stored and the bridge reports ASIO
    // compiled in; after saveAudioBackend the stored values always win.
    if (!m_preferences.contains(key(kBackendKey)) && bridge.asioCompiled()) {
        const QStringList drivers = bridge.listAsioDrivers();
        // Names are tested upper-cased, so the excluded driver is skipped in any letter case, and
        // the first other driver in listing order is taken.
        const auto real = std::find_if(drivers.begin(), drivers.end(), [](const QString& name) {
            return !name.toUpper().contains(QLatin1String("ASIO4ALL"));
        });
        // Example: drivers {excluded, D} yield {1, 0, D}, and nothing is stored. A list holding
        // only the excluded driver falls through to the stored defaults.
        if (real != drivers.end()) return {1, 0, *real};
    }
    // Each missing key falls back on its own; with no keys at all the result is {0, 0, ""}, the
    // shared backend.
    return {static_cast<int>(m_preferences.getInt(key(kBackendKey)).value_or(0)),
            static_cast<int>(m_preferences.getInt(key(kAsioBufferKey)).value_or(0)),
            m_preferences.getString(key(kAsioDriverKey)).value_or(QString())};
}

void QuilloAudioDeviceManager::saveAudioBackend(int backend, int buffer, const QString& driver)
{
    m_preferences.setInt(key(kBackendKey), backend);
    m_preferences.setString(key(kAsioDriverKey), driver);
    m_preferences.setInt(key(kAsioBufferKey), buffer);
}

void QuilloAudioDeviceManager::applyPersistedSelection(QuilloEngineBridge& bridge)
{
    const QuilloAudioBackendChoice choice = audioBackend(bridge);
    // Backend 1 raises the first flag and 2 the last; 0 or any other stored number raises neither.
    bridge.setAudioBackend(choice.backend == 1, choice.buffer, choice.driver, choice.backend == 2);

    // Fetched once and shared by both directions.
    const QString sentinel = bridge.windowsDefaultDeviceSentinel();
    const QString captureId = presentOrAutomatic(selectedCaptureId(), bridge.listCaptureDevices(), sentinel, "entrada");
    const QString renderId = presentOrAutomatic(selectedRenderId(), bridge.listRenderDevices(), sentinel, "saída");
    // Passed on as stored, -1 included.
    const int channel = selectedInputChannel();
    bridge.setPreferredCaptureDeviceId(captureId);
    bridge.setPreferredRenderDeviceId(renderId);
    bridge.setInputChannel(channel);

    bridge.logNote(QStringLiteral("sistema=%1 app=%2")
                       .arg(QSysInfo::prettyProductName(), QCoreApplication::applicationFilePath()));
    // Logs the resolved choices, so a missing saved device shows as automatic; the channel prints
    // 1-based, with a stored 0 shown as 1.
    bridge.logNote(QStringLiteral("escolha salva: entrada=%1 saida=%2 canal=%3")
                       .arg(orAutomatic(captureId), orAutomatic(renderId),
                            channel < 0 ? QStringLiteral("automatico") : QString::number(channel + 1)));
}

QuilloDevicesInUse QuilloAudioDeviceManager::devicesInUse(QuilloEngineBridge& bridge) const
{
    std::optional<QuilloStageInfo> stage;
    // The stage is read only while audio runs; when it is stopped, automatic choices fall back to
    // the listing's default entry.
    if (bridge.audioRunning()) stage = bridge.stageInfo();
    const QString sentinel = bridge.windowsDefaultDeviceSentinel();
    // Capture pairs with the stage's input name and render with its output name.
    return {deviceInUse(selectedCaptureId(), sentinel, bridge.listCaptureDevices(),
                        stage ? std::optional<QString>(stage->inputName) : std::nullopt),
            deviceInUse(selectedRenderId(), sentinel, bridge.listRenderDevices(),
                        stage ? std::optional<QString>(stage->outputName) : std::nullopt)};
}

int QuilloAudioDeviceManager::selectedAndroidInputId() const
{
    // -1 when unset; nothing else in this file reads these two values.
    return static_cast<int>(m_preferences.getInt(key(kAndroidInputKey)).value_or(-1));
}

int QuilloAudioDeviceManager::selectedAndroidOutputId() const
{
    return static_cast<int>(m_preferences.getInt(key(kAndroidOutputKey)).value_or(-1));
}

QuilloUsbDeviceIds QuilloAudioDeviceManager::resolveAndroidDeviceIds() const
{
    // No platform here lists USB audio devices by number: no stored id can
    // count, and the platform's own answer is always 0.
    return {};
}

}  // namespace quillo::app

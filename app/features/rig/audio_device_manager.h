#pragma once
// QuilloAudioDeviceManager: the player's audio choices (the capture and render
// devices, the input channel, the backend with its driver and buffer), kept in
// the preferences store and pushed into the engine before the audio starts.
// It has no state of its own; any screen makes one.
//
// A saved device that is no longer there is passed on as the automatic choice,
// with one line; the saved choice stays, so the device is used again when it
// comes back. The USB device ids of other platforms are kept as stored values
// that change nothing here.
//
// UI thread only.
#include "engine_bridge/engine_types.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillo::app {

class PreferencesStore;
class QuilloEngineBridge;

// The name of the device a stored choice plays on now, or none when it has
// none. The automatic choice (an empty id) and the system default (the
// engine's `sentinel`) play on the device the running audio has open
// (`running`), else on the one the engine marks as default; a device chosen by
// id plays only on itself, while the engine lists it.
std::optional<QString> deviceInUse(const QString& stored, const QString& sentinel,
                                   const QList<QuilloAudioDevice>& listed, const std::optional<QString>& running);

struct QuilloDevicesInUse {
    std::optional<QString> input;
    std::optional<QString> output;
};

struct QuilloAudioBackendChoice {
    int backend = 0;  // 0 shared, 1 ASIO, 2 fast exclusive
    int buffer = 0;   // ASIO buffer in frames; 0 the driver's own
    QString driver;   // ASIO driver name

    bool operator==(const QuilloAudioBackendChoice&) const = default;
};

struct QuilloUsbDeviceIds {
    int inputDeviceId = 0;
    int outputDeviceId = 0;

    bool operator==(const QuilloUsbDeviceIds&) const = default;
};

class QuilloAudioDeviceManager {
public:
    static constexpr const char* kRenderKey = "quillo_preferred_render_device_id";
    static constexpr const char* kCaptureKey = "quillo_preferred_capture_device_id";
    static constexpr const char* kChannelKey = "quillo_input_channel";
    static constexpr const char* kBackendKey = "quillo_audio_backend";
    static constexpr const char* kAsioDriverKey = "quillo_asio_driver";
    static constexpr const char* kAsioBufferKey = "quillo_asio_buffer";
    static constexpr const char* kAndroidInputKey = "quillo_preferred_android_input_device_id";
    static constexpr const char* kAndroidOutputKey = "quillo_preferred_android_output_device_id";

    explicit QuilloAudioDeviceManager(PreferencesStore& preferences);

    QString selectedRenderId() const;   // empty: automatic
    QString selectedCaptureId() const;  // empty: automatic
    int selectedInputChannel() const;   // 0-based; -1 automatic
    void setSelectedRenderId(const QString& id);
    void setSelectedCaptureId(const QString& id);
    void setSelectedInputChannel(int channel);

    // The stored backend; on a first run an ASIO driver other than ASIO4ALL
    // would be chosen when the engine had ASIO (this engine has none). Stores nothing.
    QuilloAudioBackendChoice audioBackend(QuilloEngineBridge& bridge) const;
    void saveAudioBackend(int backend, int buffer, const QString& driver);

    // Backend, capture device, render device, input channel, then two log notes.
    void applyPersistedSelection(QuilloEngineBridge& bridge);

    // The devices the stored choices play on, read from the engine's lists and,
    // while the audio runs, from the devices it has open. Throws what the bridge throws.
    QuilloDevicesInUse devicesInUse(QuilloEngineBridge& bridge) const;

    int selectedAndroidInputId() const;
    int selectedAndroidOutputId() const;
    // The USB ids of other platforms; always {0, 0} here.
    QuilloUsbDeviceIds resolveAndroidDeviceIds() const;

private:
    PreferencesStore& m_preferences;
};

}  // namespace quillo::app

/*
 * Holds the latency dialog's choices and runs its restart. The constructor picks a starting driver
 * and buffer from the saved backend and the bridge's driver list. apply() stores the backend,
 * stops and starts the audio at once, then waits settleMs on a timer owned by this object before
 * finish() reads the outcome back and writes the message. While that wait runs, m_busy makes
 * choose, apply and the driver panel do nothing, and each state change emits changed() so the
 * dialog can redraw.
 */
#include "features/live_screen/latency_dialog_controller.h"

#include "design_system/number_format.h"
#include "engine_bridge/engine_bridge.h"
#include "features/rig/audio_device_manager.h"
#include "shared/event_guard.h"
#include "shared/preferences_store.h"

#include <QTimer>

#include <algorithm>

namespace quillo::app {

// Zero stands for the driver's own buffer size. Otherwise the milliseconds are frames at 48 kHz:
// 128 frames gives 128 * 1000 / 48000 ≈ 2.67, shown as "2.7".
QString latencyBufferLabel(int frames)
{
    if (frames == 0) return QStringLiteral("do driver");
    return QStringLiteral("buffer %1 (%2 ms)").arg(frames).arg(formatFixed(frames * 1000.0 / 48000.0, 1));
}

LatencyDialogController::LatencyDialogController(Hooks hooks, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks))
{
    // Missing hooks fall back to the shared preferences and a fresh readout, so later code can
    // dereference both without checks.
    if (!m_hooks.preferences) m_hooks.preferences = &PreferencesStore::shared();
    if (!m_hooks.readout) m_hooks.readout = std::make_shared<LatencyReadout>();
    QuilloEngineBridge& bridge = m_hooks.bridge();
    // Without ASIO compiled in, the list stays empty, and lowLatencyBackend() then chooses the
    // fast ALSA mode (2).
    if (bridge.asioCompiled()) m_drivers = bridge.listAsioDrivers();
    const QuilloAudioBackendChoice saved = QuilloAudioDeviceManager(*m_hooks.preferences).audioBackend(bridge);
    // A saved driver is kept only while it is still listed. Otherwise the first driver whose
    // upper-cased name lacks ASIO4ALL wins: from {"ASIO4ALL v2", "Card ASIO"} it picks "Card
    // ASIO". Failing that it takes the first in the list.
    if (!saved.driver.isEmpty() && m_drivers.contains(saved.driver)) {
        m_driver = saved.driver;
    } else {
        const auto real = std::find_if(m_drivers.begin(), m_drivers.end(), [](const QString& name) {
            return !name.toUpper().contains(QLatin1String("ASIO4ALL"));
        });
        if (real != m_drivers.end()) m_driver = *real;
        else if (!m_drivers.isEmpty()) m_driver = m_drivers.front();
    }
    // The saved buffer is used even when the saved driver was not.
    m_buffer = saved.buffer;
}

QString LatencyDialogController::nowText() const
{
    const LatencyReadout& r = *m_hooks.readout;
    return QStringLiteral("Agora: %1  ·  ~%2 ms ida e volta  ·  buffer %3 amostras")
        .arg(r.modeLabel(), formatFixed(r.latencyMs(), 1))
        .arg(r.bufferFrames());
}

void LatencyDialogController::chooseDriver(const QString& driver)
{
    if (m_busy) return;
    m_driver = driver;
    emit changed();
}

void LatencyDialogController::chooseBuffer(int frames)
{
    if (m_busy) return;
    m_buffer = frames;
    emit changed();
}

void LatencyDialogController::openDriverPanel()
{
    if (!m_busy && chipShowsAsio()) m_hooks.bridge().openAsioPanel();
}

void LatencyDialogController::apply(int value)
{
    if (m_busy) return;
    // Any nonzero request becomes 1 (ASIO) or 2 (fast ALSA), depending only on whether drivers
    // were found.
    if (value != 0) value = lowLatencyBackend();
    // Busy is set and announced before the restart, so the dialog shows the wait and ignores
    // further clicks.
    m_busy = true;
    m_message.clear();
    emit changed();
    // Only ASIO stores a chosen buffer. Stable and fast ALSA store 0, which means the driver's own
    // buffer.
    const int buffer = value == 1 ? m_buffer : 0;
    bool started = false;
    try {
        QuilloAudioDeviceManager(*m_hooks.preferences).saveAudioBackend(value, buffer, value == 1 ? m_driver : QString());
        QuilloEngineBridge& bridge = m_hooks.bridge();
        bridge.setAudioBackend(value == 1, buffer, value == 1 ? m_driver : QString(), value == 2);
        bridge.stopAudio();
        started = bridge.startAudio();  // the live screen sends its card again on the bridge's word
    } catch (...) {
        m_busy = false;
        emit changed();
        throw;
    }
    // The timer is parented to this object, so a controller destroyed during the wait never runs
    // finish().
    QTimer::singleShot(m_hooks.settleMs, this, guarded("QUILLO FFI:", [this, value, started] { finish(value, started); }));
}

void LatencyDialogController::finish(int value, bool started)
{
    // Busy is cleared before anything that can throw, so the dialog becomes usable again whatever
    // the readout does.
    m_busy = false;
    std::optional<QuilloStageInfo> stage;
    try {
        QuilloEngineBridge& bridge = m_hooks.bridge();
        m_hooks.readout->read(bridge);
        m_hooks.readout->takeFastModeLost();  // the message below says what this restart gave
        if (m_hooks.chipRefreshed) m_hooks.chipRefreshed();
        stage = bridge.stageInfo();
    } catch (...) {
        // The message below still says what the restart gave.
    }
    // The checks run from worst to best: a failed start, then ASIO asked for but the stage not
    // reporting "ASIO" (an empty stage after a throw counts as failure), then fast mode not taken,
    // then success.
    const LatencyReadout& r = *m_hooks.readout;
    if (!started)
        m_message = QStringLiteral("O áudio não reiniciou. Confira a interface.");
    else if (value == 1 && (!stage || stage->mode != QLatin1String("ASIO")))
        m_message = QStringLiteral("O ASIO não abriu com \"%1\" e o áudio voltou para o ALSA. Feche outros programas que "
                                   "usam a interface (DAW, navegador com áudio) e tente de novo.")
                        .arg(m_driver);
    else if (value == 2 && !r.isFast())
        m_message = QStringLiteral("A interface não aceitou o modo Rápido (ALSA exclusivo) e o áudio voltou para o "
                                   "ESTÁVEL. Feche outros programas que usam a interface (DAW, navegador com áudio) e "
                                   "tente de novo.");
    else if (value != 0)
        m_message = QStringLiteral("BAIXA LATÊNCIA ligada: ~%1 ms ida e volta (buffer %2).")
                        .arg(formatFixed(r.latencyMs(), 1))
                        .arg(r.bufferFrames());
    else
        m_message = QStringLiteral("Modo ESTÁVEL ligado.");
    emit changed();
}

}  // namespace quillo::app

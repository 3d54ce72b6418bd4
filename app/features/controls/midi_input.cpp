/*
 * Keeps the open MIDI inputs in line with what the backend lists and hands incoming messages to
 * the UI thread. start() gives the backend a listener whose callbacks only queue work on this
 * object's thread, then rescans and starts a 2 s timer. rescan() disconnects inputs no longer
 * listed, connects new ones and publishes the names. forget() drops an input the system reports
 * gone and marks the list changed, so the next rescan publishes again. receive() turns raw bytes
 * into a message, keeps it as the last one and emits it.
 */
#include "features/controls/midi_input.h"

#include "features/controls/alsa_midi_backend.h"
#include "shared/event_guard.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>

namespace quillo::app {
namespace {

constexpr const char* kPrefix = "QUILLO MIDI:";

// Created by instance() and freed by shutdownInstance when that is registered as a post routine.
QuilloMidiInput* s_instance = nullptr;

void shutdownInstance()
{
    delete s_instance;  // leaves the inputs and joins the reader thread while the program is whole
    s_instance = nullptr;
}

}  // namespace

QuilloMidiInput::QuilloMidiInput(std::unique_ptr<MidiBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend))
{
    m_rescanTimer.setInterval(kRescanMs);
    connect(&m_rescanTimer, &QTimer::timeout, this, guarded(kPrefix, [this] { rescan(); }));
}

// Destruction goes through shutdown(), so the backend is closed and the timer stopped before the
// members are destroyed.
QuilloMidiInput::~QuilloMidiInput() { shutdown(); }

QuilloMidiInput& QuilloMidiInput::instance()
{
    if (s_instance == nullptr) {
        s_instance = new QuilloMidiInput(makeAlsaMidiBackend());
        // With no application object no post routine is registered, and the instance is never
        // deleted.
        if (QCoreApplication::instance() != nullptr) qAddPostRoutine(shutdownInstance);
    }
    return *s_instance;
}

void QuilloMidiInput::start()
{
    if (m_started) return;
    MidiBackend::Listener listener;
    // Both hand over to the UI thread; queued calls keep their arrival order.
    listener.message = [this](int status, int data1, int data2) {
        QMetaObject::invokeMethod(
            this, [this, status, data1, data2] { runGuarded(kPrefix, [&] { receive(status, data1, data2); }); },
            Qt::QueuedConnection);
    };
    listener.portsChanged = [this](const QString& goneAddress) {
        QMetaObject::invokeMethod(
            this,
            [this, goneAddress] {
                runGuarded(kPrefix, [&] {
                    // A vanished input is first removed from m_open without disconnecting; rescan
                    // then publishes the new list.
                    if (!goneAddress.isEmpty()) forget(goneAddress);
                    rescan();
                });
            },
            Qt::QueuedConnection);
    };
    const QString error = m_backend->open(std::move(listener));
    if (!error.isEmpty()) {
        qDebug().noquote() << QStringLiteral("QUILLO MIDI: ALSA indisponível: ") + error;
        return;
    }
    m_started = true;
    rescan();
    m_rescanTimer.start();
}

void QuilloMidiInput::shutdown()
{
    m_rescanTimer.stop();
    if (!m_started) return;
    m_started = false;
    m_backend->close();
    // m_openNames keeps its last value and no signal is emitted.
    m_open.clear();
}

void QuilloMidiInput::rescan()
{
    if (!m_started) return;
    const std::vector<MidiPortInfo> ports = m_backend->listInputs();
    auto listed = [&ports](const QString& address) {
        return std::any_of(ports.begin(), ports.end(), [&](const MidiPortInfo& p) { return p.address == address; });
    };
    auto isOpen = [this](const QString& address) {
        return std::any_of(m_open.begin(), m_open.end(), [&](const OpenInput& o) { return o.port.address == address; });
    };

    // Shortcut: when no input vanished, the counts match and every open address is still listed,
    // there is nothing to do. An input that failed to open keeps the counts unequal, so it is
    // retried on every rescan and the list is printed again each time.
    const bool unchanged = !m_listChanged && ports.size() == m_open.size() &&
                           std::all_of(m_open.begin(), m_open.end(), [&](const OpenInput& o) { return listed(o.port.address); });
    if (unchanged) return;

    for (auto it = m_open.begin(); it != m_open.end();) {
        if (listed(it->port.address)) {
            ++it;
            continue;
        }
        m_backend->disconnectInput(it->port);
        it = m_open.erase(it);
    }
    for (std::size_t index = 0; index < ports.size(); ++index) {
        const MidiPortInfo& port = ports[index];
        if (isOpen(port.address)) continue;
        // Example: an unnamed input at position 3 of the system list shows as "MIDI 3"; the
        // position counts from 0 and can change between rescans.
        const QString name = port.name.isEmpty() ? QStringLiteral("MIDI %1").arg(index) : port.name;
        const int result = m_backend->connectInput(port);
        if (result != 0) {
            qDebug().noquote() << QStringLiteral("QUILLO MIDI: não abriu \"%1\" (erro %2 — em uso por outro programa?)")
                                      .arg(name)
                                      .arg(result);
            continue;
        }
        m_open.push_back({port, name});
    }
    // The flag is cleared only here, so an input that vanished between rescans still forces one
    // publish.
    m_listChanged = false;
    publishOpenInputs();
}

void QuilloMidiInput::forget(const QString& address)
{
    // The system already dropped the subscription of a vanished input.
    const auto it = std::find_if(m_open.begin(), m_open.end(), [&](const OpenInput& o) { return o.port.address == address; });
    if (it == m_open.end()) return;
    m_open.erase(it);
    m_listChanged = true;
}

void QuilloMidiInput::publishOpenInputs()
{
    QStringList names;
    for (const OpenInput& input : m_open) names << input.name;
    m_openNames = names;
    qDebug().noquote() << QStringLiteral("QUILLO MIDI: entradas abertas: [") + names.join(QStringLiteral(", ")) +
                              QStringLiteral("]");
    emit openInputsChanged(m_openNames);
}

void QuilloMidiInput::receive(int status, int data1, int data2)
{
    const auto message = quilloMidiMessageFromBytes(status, data1, data2);
    // Running-status bytes and system messages give nothing and leave lastMessage unchanged.
    if (!message) return;
    m_lastMessage = *message;
    emit messageReceived(*message);
}

}  // namespace quillo::app

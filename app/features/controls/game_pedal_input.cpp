/*
 * Finds pedals that show up as game controllers through a backend and turns their raw states into
 * readings that are sent only on a change. start() opens the backend, scans once and starts the 2
 * s scan timer. Each scan reads the ids not yet connected, adds those that answer, and starts the
 * 10 ms poll timer once any is connected. poll() reads the connected ids, drops those whose read
 * failed, and stops polling when none remain. readPad() serves both paths and compares each read
 * with m_last for that id, so readingReceived fires only on a change.
 */
#include "features/controls/game_pedal_input.h"

#include "features/controls/linux_joystick_backend.h"
#include "shared/event_guard.h"

#include <QDebug>

#include <algorithm>

namespace quillo::app {
namespace {

constexpr const char* kPrefix = "QUILLO PEDAL USB:";

}  // namespace

QuilloGamePedalInput::QuilloGamePedalInput(std::unique_ptr<GamePadBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend))
{
    m_scanTimer.setInterval(kScanMs);
    m_pollTimer.setInterval(kPollMs);
    connect(&m_scanTimer, &QTimer::timeout, this, guarded(kPrefix, [this] { scan(); }));
    connect(&m_pollTimer, &QTimer::timeout, this, guarded(kPrefix, [this] { poll(); }));
}

QuilloGamePedalInput& QuilloGamePedalInput::instance()
{
    // The input is allocated once and never deleted, so it and its timers live until the process
    // ends; the backend reads /dev/input by default.
    static QuilloGamePedalInput* input = new QuilloGamePedalInput(std::make_unique<LinuxJoystickBackend>());
    return *input;
}

void QuilloGamePedalInput::start()
{
    if (m_started) return;
    const QString error = m_backend->open();
    if (!error.isEmpty()) {
        qDebug().noquote() << QStringLiteral("QUILLO PEDAL USB: joystick indisponível: ") + error;
        return;
    }
    // m_started is set only after the backend opened, so a failed open leaves it false and lets a
    // later start() try again.
    m_started = true;
    scan();
    m_scanTimer.start();
}

bool QuilloGamePedalInput::isConnected(int id) const
{
    return std::any_of(m_connected.begin(), m_connected.end(), [id](const auto& entry) { return entry.first == id; });
}

bool QuilloGamePedalInput::readPad(int id)
{
    if (!m_backend->read(id, m_scratch)) return false;
    // The id comes from scan's 0..kMaxPads-1 loop or from m_connected, so it stays within m_last.
    auto& last = m_last[static_cast<std::size_t>(id)];
    // An id never read before has an empty optional and always counts as changed, so the first
    // successful read of a pad publishes its position.
    const bool changed = !last || last->axes != m_scratch.axes || last->buttons != m_scratch.buttons;
    if (changed) {
        last = m_scratch;
        emit readingReceived(QuilloGamePadReading{id, m_scratch.axes, m_scratch.buttons});
    }
    return true;
}

QString QuilloGamePedalInput::displayName(int id)
{
    const QString name = m_backend->productName(id).trimmed();
    // Example: id 2 with an empty or blank product name shows as "Controle USB 3".
    return name.isEmpty() ? QStringLiteral("Controle USB %1").arg(id + 1) : name;
}

void QuilloGamePedalInput::scan()
{
    if (!m_started) return;
    for (int id = 0; id < GamePadBackend::kMaxPads; ++id) {
        // Ids already connected are skipped, so scan never reads them again and only poll
        // publishes their changes.
        if (isConnected(id) || !readPad(id)) continue;
        m_connected.emplace_back(id, displayName(id));
    }
    // A pedal at rest costs nothing: the 10 ms poll runs only while a controller is there.
    if (!m_connected.empty() && !m_pollTimer.isActive()) m_pollTimer.start();
}

void QuilloGamePedalInput::poll()
{
    std::vector<int> gone;
    for (const auto& [id, name] : m_connected) {
        if (!readPad(id)) gone.push_back(id);
    }
    if (gone.empty()) return;
    std::erase_if(m_connected, [&gone](const auto& entry) {
        return std::find(gone.begin(), gone.end(), entry.first) != gone.end();
    });
    // Once the poll timer stops, a later scan that finds a pad starts it again.
    if (m_connected.empty()) m_pollTimer.stop();
}

}  // namespace quillo::app

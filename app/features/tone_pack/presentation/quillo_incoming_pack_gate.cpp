/*
 * Keeps a process-wide first-in, first-out inbox of pack paths handed over from outside, and a
 * gate widget that drains it one pack at a time. quilloHandIncomingPack appends a path and raises
 * the shared signal. Each gate's fetch then asks its hook, keeps at most one pending path and
 * starts a repeating timer. tryRun runs on every tick and every router location change. On the
 * live screen it offers a one-off notice; on a safe screen it defers openPending, which rechecks
 * everything, clears the pending path and calls openImport.
 */
#include "features/tone_pack/presentation/quillo_incoming_pack_gate.h"

#include "core/app_router.h"
#include "design_system/snack_bar.h"
#include "features/tone_pack/presentation/quillo_pack_flows.h"
#include "shared/event_guard.h"

#include <QDebug>
#include <QStringList>
#include <QVBoxLayout>

#include <utility>

namespace quillo::app {
namespace {

constexpr const char* kLog = "QUILLO PACK:";

// Prefix test, so any route below /live counts as live.
bool isLive(const QString& location) { return location.startsWith(QStringLiteral("/live")); }

// Also prefix tests; a location in neither list is neither live nor safe, and the pack just waits
// there.
bool isSafe(const QString& location)
{
    return location.startsWith(QStringLiteral("/profile")) || location.startsWith(QStringLiteral("/studio")) ||
           location.startsWith(QStringLiteral("/settings"));
}

// A function-local static, so one inbox is shared by every gate's default hook; paths go in at the
// back and come out at the front.
QStringList& incomingInbox()
{
    static QStringList inbox;
    return inbox;
}

}  // namespace

std::optional<QString> quilloTakeIncomingPack()
{
    if (incomingInbox().isEmpty()) return std::nullopt;
    return incomingInbox().takeFirst();
}

void quilloHandIncomingPack(const QString& path)
{
    incomingInbox().append(path);
    QuilloIncomingPackSignal::shared().raise();
}

QuilloIncomingPackSignal& QuilloIncomingPackSignal::shared()
{
    static QuilloIncomingPackSignal signal;
    return signal;
}

QuilloIncomingPackGate::QuilloIncomingPackGate(AppRouter& router, QWidget* child, QWidget* parent)
    : QuilloIncomingPackGate(router, child, Options{}, parent)
{
}

QuilloIncomingPackGate::QuilloIncomingPackGate(AppRouter& router, QWidget* child, Options options, QWidget* parent)
    : QWidget(parent), m_router(router), m_child(child ? child : new QWidget), m_options(std::move(options))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!child) m_child->setFixedSize(0, 0);
    layout->addWidget(m_child);
    setFocusProxy(m_child);
    // A caller may pass Options with an empty hook or openImport; both fall back to the defaults,
    // so fetch and openPending can call them without checks.
    if (!m_options.hook) m_options.hook = &quilloTakeIncomingPack;
    if (!m_options.openImport)
        m_options.openImport = [](QWidget* context, const QString& path) { return quilloImportPackFlow(context, path); };

    // Both connections end with the gate.
    connect(&QuilloIncomingPackSignal::shared(), &QuilloIncomingPackSignal::raised, this,
            guarded(kLog, [this] { fetch(); }));
    connect(&router, &AppRouter::locationChanged, this, guarded(kLog, [this] { tryRun(); }));
    m_timer.setInterval(m_options.tickMs);
    // Ticks only do work while a pack is pending; the first tick that finds none stops the timer.
    connect(&m_timer, &QTimer::timeout, this, guarded(kLog, [this] {
                ++m_ticks;
                if (!m_pending) {
                    m_timer.stop();
                    return;
                }
                tryRun();
            }));
}

void QuilloIncomingPackGate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A later show asks again only if a fetch was refused while the gate was hidden or already
    // holding a pack.
    if (m_started && !m_askAgain) return;
    m_started = true;
    // After the first frame.
    QTimer::singleShot(0, this, guarded(kLog, [this] { fetch(); }));
}

void QuilloIncomingPackGate::fetch()
{
    // One pack waits at a time; another one handed over meanwhile stays with
    // the hook until this one is opened, rather than replacing it. A hidden
    // gate cannot offer one either: it is taken once the gate shows again.
    if (m_pending || !isVisible()) {
        m_askAgain = true;
        return;
    }
    m_askAgain = false;
    const std::optional<QString> path = m_options.hook();
    qInfo().noquote() << QStringLiteral("QUILLO PACK: recebido=") + (path ? *path : QStringLiteral("null"));
    if (!path) return;
    m_pending = path;
    // Each new pack may show the live-screen notice once.
    m_warned = false;
    m_timer.start();
    tryRun();
}

void QuilloIncomingPackGate::tryRun()
{
    if (!m_pending || m_running || !isVisible()) return;
    const QString location = m_router.location();
    if (isLive(location)) {
        warnOnLive();
    } else if (isSafe(location)) {
        // Deferred, so a tick or a location change before it runs can queue another call;
        // openPending's checks make that later call do nothing once the path is taken.
        QTimer::singleShot(0, this, guarded(kLog, [this] { openPending(); }));
    }
    // Anywhere else the timer tries again.
}

void QuilloIncomingPackGate::openPending()
{
    QWidget* context = m_router.view();
    // Everything is checked again, because the screen, the visibility or the pending pack may have
    // changed since the call was queued.
    if (!context || !m_pending || m_running || !isVisible() || !isSafe(m_router.location())) return;
    // Cleared before openImport runs, so ticks during the import stop the timer. A fetch in that
    // time may take the next pack, which then waits until m_running is false again.
    const QString path = *std::exchange(m_pending, std::nullopt);
    m_running = true;
    qInfo().noquote() << QStringLiteral("QUILLO PACK: abrindo prévia de ") + path;
    // Removes the live-screen notice, if one is shown, before the preview opens.
    SnackBar::shared().dismiss();
    // The gate may be destroyed while openImport runs; this guard keeps members untouched
    // afterwards, on the exception path too.
    QPointer<QuilloIncomingPackGate> self(this);
    try {
        m_options.openImport(context, path);
    } catch (...) {
        if (self) m_running = false;
        throw;
    }
    if (!self) return;
    m_running = false;
    // A pack refused earlier is fetched now; the value openImport returns is not used.
    if (std::exchange(m_askAgain, false)) fetch();
}

void QuilloIncomingPackGate::warnOnLive()
{
    // At most one notice per pack, since m_warned is cleared only when fetch takes a new one.
    if (m_warned) return;
    QTimer::singleShot(0, this, guarded(kLog, [this] {
                           if (m_warned || !m_router.view() || !m_pending || !isVisible()) return;
                           m_warned = true;
                           qInfo().noquote() << "QUILLO PACK: aviso na tela LIVE";
                           // The action holds the router rather than the gate. Going to /profile,
                           // a safe screen, raises locationChanged, and tryRun then opens the
                           // pack.
                           AppRouter* router = &m_router;
                           SnackBar::shared().show(QString::fromUtf8(kLiveNotice), 60'000,
                                                   SnackAction{QStringLiteral("VER"),
                                                               [router] { router->go(QStringLiteral("/profile")); }},
                                                   true);
                       }));
}

}  // namespace quillo::app

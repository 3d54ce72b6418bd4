/*
 * Polls the audio driver once per kPollMs through the hooks and keeps two debounced flags. "Down"
 * follows the stall time with separate on and off thresholds. "Dropping" follows how many stream
 * reopens were counted within the last minute. poll() snapshots the old flags, updates the reopen
 * timestamps and both flags, and emits changed() only when something visible moved.
 * liveAudioNotice() then merges the watch with the engine's off reason into one header and banner
 * state.
 */
#include "features/live_screen/live_audio_watch.h"

#include <algorithm>
#include <chrono>

namespace quillo::app {

LiveAudioWatch::LiveAudioWatch(Hooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks))
{
    if (!m_hooks.nowMs)
        m_hooks.nowMs = [] {
            using namespace std::chrono;
            // The default clock is steady, so wall-clock jumps cannot age or keep reopens in the
            // window.
            return static_cast<qint64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        };
    m_timer = m_hooks.timer ? m_hooks.timer() : makeQtPeriodicTimer();
}

LiveAudioWatch::~LiveAudioWatch() = default;

void LiveAudioWatch::start()
{
    m_timer->start(kPollMs, [this] { poll(); });
}

void LiveAudioWatch::stop()
{
    m_timer->stop();
}

bool LiveAudioWatch::isWatching() const
{
    return m_timer->isActive();
}

void LiveAudioWatch::poll()
{
    int count = 0;
    int stall = 0;
    try {
        count = m_hooks.connections ? m_hooks.connections() : 0;
        stall = m_hooks.stallMs ? m_hooks.stallMs() : 0;
    } catch (...) {
        // A throwing hook returns before any state or m_lastCount changes, so no signal fires for
        // that tick.
        return;  // the bridge is gone: keep the last state
    }
    const bool wasDown = m_down;
    const bool wasDropping = m_dropping;
    // The old values are kept so the end of poll() can emit only on a real change.
    const int wasRecent = recentReopens();
    const qint64 now = m_hooks.nowMs();

    // A count that went back, or the first one after a stop, belongs to a new
    // start: its first open is the start itself, not a reopen.
    const bool newStart = count < m_lastCount || m_lastCount == 0;
    if (newStart) {
        m_reopens.clear();
        m_dropping = false;
    }
    // A new start skips its first stream. For example, m_lastCount 0 and count 3 records 2
    // reopens, while m_lastCount 2 and count 4 also records 2. While stopped the count stays 0, so
    // every tick clears the history.
    const int baseline = newStart ? 1 : m_lastCount;
    for (int i = baseline; i < count; ++i) m_reopens.push_back(now);
    // True only on the tick where the count first rises from zero, so connected() fires once per
    // start.
    const bool opened = m_lastCount == 0 && count > 0;
    m_lastCount = count;

    while (!m_reopens.empty() && now - m_reopens.front() >= kWindowMs) m_reopens.pop_front();
    // Dropping turns on only above the tolerance but turns off only once the window is empty. That
    // gives 3 reopens to start it and a full quiet minute to end it.
    if (recentReopens() > kReopensTolerated) m_dropping = true;
    else if (m_reopens.empty()) m_dropping = false;

    // A stall between 500 and 1500 ms keeps the previous state.
    if (stall > kDownAfterMs) m_down = true;
    else if (stall < kFlowingBelowMs) m_down = false;

    if (opened) emit connected();
    if (m_down != wasDown || m_dropping != wasDropping || recentReopens() != wasRecent) emit changed();
}

QString LiveAudioWatch::badgeText() const
{
    if (m_down) return QStringLiteral("ÁUDIO PAROU");
    if (m_dropping) return QStringLiteral("ÁUDIO CAINDO");
    return {};
}

QString LiveAudioWatch::warningText() const
{
    if (m_down)
        return QStringLiteral("O áudio parou: a interface ou o servidor de som não responde. Tentando reconectar… "
                              "Tente: confira o cabo da interface, reinicie o som do sistema ou escolha outra saída "
                              "em Ajustes > Áudio.");
    if (!m_dropping) return {};
    const int n = recentReopens();
    const QString times = n == 1 ? QStringLiteral("1 vez") : QStringLiteral("%1 vezes").arg(n);
    return QStringLiteral("O áudio caiu e voltou %1 no último minuto. Tente: feche outros programas que usam o som, "
                          "confira o cabo da interface ou escolha outra saída em Ajustes > Áudio.")
        .arg(times);
}

// An off reason returns retry true and ignores the watch. A running engine with no warning returns
// the default live notice.
LiveAudioNotice liveAudioNotice(const QString& offReason, const LiveAudioWatch& watch)
{
    using State = LiveAudioNotice::State;
    // A stopped engine can neither stall nor drop: off outranks the watch.
    if (!offReason.isEmpty())
        return {State::off, QStringLiteral("SEM ÁUDIO"), offReason, offReason, true};
    const QString warning = watch.warningText();
    if (warning.isEmpty()) return {};
    // A running engine is already reconnecting by itself: nothing to retry.
    return {watch.down() ? State::down : State::dropping, watch.badgeText(), warning, warning, false};
}

}  // namespace quillo::app

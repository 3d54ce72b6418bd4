#pragma once
// LiveAudioWatch: whether the running audio is down or keeps dropping out.
// Every second it reads two things from the driver.
//
// How long the stream has not moved audio: past kDownAfterMs the audio is
// "down" (the interface or the sound server went away or hangs, and the driver
// is retrying), until a reading below kFlowingBelowMs shows sound flowing
// again. The gap between the two keeps a stream that barely moves from
// flickering between the states.
//
// How many streams the driver has had moving audio since the audio last
// started; each after the first is a reopen (the stream broke and came back,
// with a gap the player heard). More than two reopens within a minute
// make it "dropping", and it stays so until a whole minute has passed without
// a reopen, so the warning does not flicker while the audio is bad. A new
// start of the audio (the count going back) begins afresh.
//
// Down outranks dropping: no sound at all is the worse news. It only reads;
// the live header draws it. UI thread only.
#include "shared/periodic_timer.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace quillo::app {

class LiveAudioWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 1000;
    static constexpr qint64 kWindowMs = 60000;
    static constexpr int kReopensTolerated = 2;
    // Well above any period the driver opens and its pause before a reopen,
    // and low enough that, read once a second, the header leaves LIVE within
    // three seconds of the sound stopping.
    static constexpr int kDownAfterMs = 1500;
    static constexpr int kFlowingBelowMs = 500;

    struct Hooks {
        // The driver's count of streams that moved audio since the last start; 0 while stopped.
        // May throw (the bridge is gone): that reading is skipped.
        std::function<int()> connections;
        // Milliseconds since the stream last moved audio; 0 while stopped.
        // May throw, as above.
        std::function<int()> stallMs;
        // A monotonic clock in milliseconds; a steady clock by default.
        std::function<qint64()> nowMs;
        PeriodicTimerFactory timer;  // a QTimer by default
    };

    explicit LiveAudioWatch(Hooks hooks, QObject* parent = nullptr);
    ~LiveAudioWatch() override;

    // Reads every kPollMs until stop().
    void start();
    void stop();
    bool isWatching() const;
    // One reading (the timer's tick).
    void poll();

    bool down() const { return m_down; }
    bool dropping() const { return m_dropping; }
    // Reopens within the last minute, as of the last reading.
    int recentReopens() const { return static_cast<int>(m_reopens.size()); }

    // The header badge while down or dropping, and what it says with what to
    // try; both empty while the audio is fine.
    QString badgeText() const;
    QString warningText() const;

signals:
    // down(), dropping() or recentReopens() changed.
    void changed();
    // The start's streams brought sound (the first count after none). A start
    // can return before it, while a sound server that hangs keeps its open waiting.
    void connected();

private:
    Hooks m_hooks;
    std::unique_ptr<PeriodicTimer> m_timer;
    std::deque<qint64> m_reopens;  // when each reopen was seen, oldest first
    int m_lastCount = 0;
    bool m_down = false;
    bool m_dropping = false;
};

// What the header badge and the audio banner show. Most urgent first: the
// audio off (no interface was opened), down, dropping out, live.
struct LiveAudioNotice {
    enum class State { off, down, dropping, live };
    State state = State::live;
    QString badge = QStringLiteral("LIVE");  // the badge's text, and the banner's title
    QString text;     // the banner's text; empty while live
    QString toolTip;  // the badge's
    bool retry = false;  // TENTAR DE NOVO is offered
};
// `offReason` is why the audio is off, empty while it runs.
LiveAudioNotice liveAudioNotice(const QString& offReason, const LiveAudioWatch& watch);

}  // namespace quillo::app

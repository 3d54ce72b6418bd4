#pragma once
// LiveAudioWatch: whether the audio keeps dropping out while it runs. Every
// second it reads how many times the driver has opened the streams since the
// audio last started; each open after the first is a reopen (the stream broke
// and came back, with a gap the player heard). More than two reopens within a
// minute make it "dropping", and it stays so until a whole minute has passed
// without a reopen, so the warning does not flicker while the audio is bad.
// A new start of the audio (the count going back) begins afresh.
//
// It only reads; the live header draws it. UI thread only.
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

    struct Hooks {
        // The driver's count of opens since the last start; 0 while stopped.
        // May throw (the bridge is gone): that reading is skipped.
        std::function<int()> connections;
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

    bool dropping() const { return m_dropping; }
    // Reopens within the last minute, as of the last reading.
    int recentReopens() const { return static_cast<int>(m_reopens.size()); }

    // The header badge while dropping, and what it says with what to try.
    static QString badgeText();
    QString warningText() const;

signals:
    // dropping() or recentReopens() changed.
    void changed();

private:
    Hooks m_hooks;
    std::unique_ptr<PeriodicTimer> m_timer;
    std::deque<qint64> m_reopens;  // when each reopen was seen, oldest first
    int m_lastCount = 0;
    bool m_dropping = false;
};

}  // namespace quillo::app

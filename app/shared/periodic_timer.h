#pragma once
// A periodic timer behind a small interface, so a controller that polls can be
// stepped by a test tick by tick instead of waiting for real time.
#include <QObject>

#include <functional>
#include <memory>

namespace quillo::app {

class PeriodicTimer {
public:
    virtual ~PeriodicTimer() = default;
    // (Re)starts: `tick` runs every `intervalMs` until stop(). A running timer
    // is restarted from zero.
    virtual void start(int intervalMs, std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

using PeriodicTimerFactory = std::function<std::unique_ptr<PeriodicTimer>()>;

// A QTimer on the calling thread's event loop.
std::unique_ptr<PeriodicTimer> makeQtPeriodicTimer();

}  // namespace quillo::app

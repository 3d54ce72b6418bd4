/*
 * Implements PeriodicTimer with a member QTimer whose timeout runs the stored tick; start puts the
 * new tick in place before starting the timer.
 */
#include "shared/periodic_timer.h"

#include <QTimer>

namespace quillo::app {
namespace {

class QtPeriodicTimer final : public PeriodicTimer {
public:
    QtPeriodicTimer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The tick may stop or restart this timer: run a copy.
            auto tick = m_tick;
            if (tick) tick();
        });
    }
    void start(int intervalMs, std::function<void()> tick) override
    {
        m_tick = std::move(tick);
        m_timer.start(intervalMs);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_tick;
};

}  // namespace

std::unique_ptr<PeriodicTimer> makeQtPeriodicTimer() { return std::make_unique<QtPeriodicTimer>(); }

}  // namespace quillo::app

/*
 * Implements the single worker loop. post() appends a step under the mutex and wakes the worker,
 * and run() takes steps from the front and runs them outside the lock. The destructor raises the
 * stop flag and joins once the queue is empty.
 */
#include "shared/serial_executor.h"

namespace quillo::app {

SerialExecutor::SerialExecutor() : m_worker([this] { run(); }) {}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void SerialExecutor::post(std::function<void()> step)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(step));
    }
    m_wake.notify_one();
}

void SerialExecutor::run()
{
    for (;;) {
        std::function<void()> step;
        {
            std::unique_lock lock(m_mutex);
            // The predicate covers spurious wakeups and a notify sent before the worker began to
            // wait.
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) return;  // stopping, and nothing left to run
            step = std::move(m_queue.front());
            m_queue.pop_front();
        }
        step();  // never throws: submit() wraps every operation
    }
}

}  // namespace quillo::app

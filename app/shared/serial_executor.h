#pragma once
// One worker thread that runs operations strictly one after another, in the
// order they were submitted, each to its end before the next starts. Every
// operation hands its result or its failure to its own future only: a failing
// operation never stops the ones queued after it.
#include <QFuture>
#include <QPromise>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace quillo::app {

class SerialExecutor {
public:
    SerialExecutor();
    // Runs what is still queued, then stops the worker.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Any thread. The future holds the operation's value, or rethrows its exception.
    template <typename T>
    QFuture<T> submit(std::function<T()> operation)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        post([promise, operation = std::move(operation)] {
            try {
                if constexpr (std::is_void_v<T>) operation();
                else promise->addResult(operation());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    bool isWorkerThread() const { return std::this_thread::get_id() == m_worker.get_id(); }

private:
    void post(std::function<void()> step);
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_worker;  // last: started once everything above exists
};

}  // namespace quillo::app

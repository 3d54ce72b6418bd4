#pragma once
// Continuing on the UI thread when a future ends: the library's operations end
// on its worker, the engine's loads on the UI thread, and the screens' state
// may only change on the UI thread. The continuation is dropped when its
// context object is destroyed first.
#include "shared/future_result.h"  // failureText

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <exception>
#include <memory>
#include <utility>

namespace quillo::app {

// Calls `done(future)` on `context`'s thread once the future has ended (with a
// value, an exception or a cancel); never from inside this call.
template <typename T, typename F>
void whenFinished(const QFuture<T>& future, QObject* context, F done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        done(watcher->future());
    });
    watcher->setFuture(future);
}

// A promise already started, shared by the continuations that end it.
template <typename T>
std::shared_ptr<QPromise<T>> startedPromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

// A future that has already ended, with a value or without one.
template <typename T>
QFuture<T> finishedFuture(T value)
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return future;
}

inline QFuture<void> finishedFuture()
{
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    promise.finish();
    return future;
}

// A future that has already failed with `error`.
template <typename T>
QFuture<T> failedFuture(std::exception_ptr error)
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.setException(error);
    promise.finish();
    return future;
}


}  // namespace quillo::app

#pragma once
// A worker wraps what an engine call throws in QUnhandledException; the
// callers want the error itself (its text is what the page shows), so the
// analyzers' futures carry the original exception instead.
#include <QFuture>
#include <QUnhandledException>

#include <exception>

namespace quillo::app {

template <typename T>
QFuture<T> withOriginalError(QFuture<T> future)
{
    return future.onFailed([](const QUnhandledException& wrapped) -> T {
        if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
        throw wrapped;
    });
}

}  // namespace quillo::app

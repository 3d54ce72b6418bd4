#pragma once
// The result of a finished QFuture: its stored error rethrown as it was, and a
// future cancelled without a result (its producer went away) reported as an
// error instead of read as a value that is not there.
#include <QFuture>
#include <QString>

#include <exception>
#include <stdexcept>

namespace quillo::app {

template <typename T>
T takeResult(QFuture<T> future)
{
    future.waitForFinished();  // rethrows a stored error
    if (future.resultCount() == 0) throw std::runtime_error("A operação foi cancelada.");
    return future.result();
}

// The text of a failure held by an ended future (the exception's message).
inline QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("erro desconhecido");
    }
}

}  // namespace quillo::app

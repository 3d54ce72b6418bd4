#pragma once
// One way of splitting a file into a guitar-proxy stem and the rest, and the
// error every engine and the cache report with.
#include "features/song_separation/song.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <exception>
#include <memory>
#include <stdexcept>

namespace quillo::app {

// A separation failure; the song shows what() as its error text.
class SeparationError : public std::runtime_error {
public:
    enum class Kind { state, timeout, notImplemented, badReply };
    SeparationError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class SourceSeparationEngine {
public:
    virtual ~SourceSeparationEngine() = default;
    // Whether the engine can be used now. Starts nothing.
    virtual bool isAvailable() = 0;
    // Writes "guitar_proxy.wav" and "rest.wav" into `outputDir` (made with its
    // parents) and reports them; the future fails when it cannot.
    virtual QFuture<SeparationResult> separate(const QString& inputPath, const QString& outputDir) = 0;
    // False for an engine that makes no real stems (the passthrough copy, the
    // model engine that cannot run yet): a copy left in the cache is then kept.
    virtual bool separatesForReal() const { return true; }
};

// A future that has already failed with `error`.
template <typename T>
QFuture<T> failedFuture(std::exception_ptr error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

}  // namespace quillo::app

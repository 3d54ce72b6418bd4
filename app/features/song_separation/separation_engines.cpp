/*
 * Provides the two engines that need no outside server. The guitar-reduction model engine's
 * separate() only ever returns a future that has already failed, and picks the error kind by
 * whether its model file exists. The passthrough engine byte-copies the input into both stem files
 * on a worker thread, then writes a JSON manifest. The worker catches every exception and hands it
 * on as a value, and a continuation rethrows it so the returned future fails with the original
 * error.
 */
#include "features/song_separation/separation_engines.h"

#include "features/song_import/import_track_use_case.h"
#include "features/song_separation/separation_cache.h"
#include "shared/app_folders.h"
#include "shared/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

namespace quillo::app {

QuilloGuitarReductionEngine::QuilloGuitarReductionEngine(QString modelPath) : m_modelPath(std::move(modelPath)) {}

bool QuilloGuitarReductionEngine::isAvailable()
{
    // Any exception thrown while building the default path counts as unavailable and does not
    // escape.
    try {
        const QString path = m_modelPath.isEmpty()
                                 ? AppFolders::applicationSupport() + QStringLiteral("/quillo_guitar_reduction_v1.onnx")
                                 : m_modelPath;
        return QFileInfo::exists(path);
    } catch (...) {
        return false;
    }
}

QFuture<SeparationResult> QuilloGuitarReductionEngine::separate(const QString&, const QString&)
{
    // Both branches fail. With the model file present the kind is notImplemented, otherwise it is
    // state, so a caller can tell a missing model from one that cannot run yet.
    if (isAvailable())
        return failedFuture<SeparationResult>(std::make_exception_ptr(SeparationError(
            SeparationError::Kind::notImplemented,
            QStringLiteral("Inferencia do QuilloGuitarReductionEngine ainda nao implementada (aguardando pesos "
                           "treinados da Fase 2)."))));
    return failedFuture<SeparationResult>(std::make_exception_ptr(SeparationError(
        SeparationError::Kind::state,
        QStringLiteral("QuilloGuitarReductionEngine sem pesos treinados ainda — use SpleeterBridgeSeparationEngine ou "
                       "NullSeparationEngine via SeparationEngineSelector."))));
}

QByteArray NullSeparationEngine::manifestFor(const QString& inputPath)
{
    // ordered_json keeps keys in insertion order, so the same input path always gives the same
    // bytes. Rate and duration are zero because nothing is decoded.
    nlohmann::ordered_json manifest;
    manifest["model"] = "null (passthrough — separacao indisponivel)";
    manifest["guitar_stem_is_approximation"] = true;
    manifest["unavailable"] = true;
    manifest["sample_rate"] = 0;
    manifest["duration_seconds"] = 0.0;
    manifest["input_file"] = inputPath.toStdString();
    return QByteArray::fromStdString(manifest.dump());
}

QFuture<SeparationResult> NullSeparationEngine::separate(const QString& inputPath, const QString& outputDir)
{
    // Errors travel as values: a worker's exception would reach the caller wrapped.
    struct Outcome {
        SeparationResult result;
        std::exception_ptr error;
    };
    // The lambda captures the paths by value because it runs on a pool thread after separate() has
    // returned.
    return QtConcurrent::run([inputPath, outputDir]() -> Outcome {
               try {
                   if (!QDir().mkpath(outputDir))
                       throw SeparationError(SeparationError::Kind::state,
                                             QStringLiteral("Não foi possível criar a pasta %1").arg(outputDir));
                   const QString folder = outputDir + QLatin1Char('/');
                   // Rate 0, duration 0.0 and the approximation flag set, since both stems are
                   // identical copies of the input.
                   SeparationResult result{folder + SeparationCache::guitarProxyName(),
                                           folder + SeparationCache::restName(), 0, 0.0, true};
                   ImportTrackUseCase::streamCopy(inputPath, result.guitarProxyStemPath);
                   ImportTrackUseCase::streamCopy(inputPath, result.restStemPath);
                   // The manifest last: an entry counts as cached only once both copies are whole.
                   QString error;
                   if (!writeFileAtomically(folder + SeparationCache::manifestName(), manifestFor(inputPath),
                                            CurrentFile::replace, &error))
                       throw SeparationError(SeparationError::Kind::state, error);
                   return {result, nullptr};
               } catch (...) {
                   // This catches a SeparationError thrown here as well as anything thrown by
                   // streamCopy or the manifest write, and returns it with an empty result.
                   return {{}, std::current_exception()};
               }
           })
        .then([](Outcome outcome) {
            // Rethrowing inside the continuation makes the returned future fail with the original
            // exception object; a success passes its result through unchanged.
            if (outcome.error) std::rethrow_exception(outcome.error);
            return outcome.result;
        });
}

}  // namespace quillo::app

#pragma once
// The two engines that hold no state: the guitar-reduction model engine, which
// cannot run its model yet, and the passthrough engine, which always works by
// copying the input to both stems.
#include "features/song_separation/source_separation_engine.h"

namespace quillo::app {

class QuilloGuitarReductionEngine : public SourceSeparationEngine {
public:
    // Empty: <application support>/quillo_guitar_reduction_v1.onnx.
    explicit QuilloGuitarReductionEngine(QString modelPath = {});
    bool isAvailable() override;  // the model file is there
    QFuture<SeparationResult> separate(const QString& inputPath, const QString& outputDir) override;  // always fails
    bool separatesForReal() const override { return false; }

private:
    QString m_modelPath;
};

class NullSeparationEngine : public SourceSeparationEngine {
public:
    bool isAvailable() override { return true; }
    // Byte copies of the input (whatever its format) and a manifest saying so;
    // the copies run on a worker.
    QFuture<SeparationResult> separate(const QString& inputPath, const QString& outputDir) override;
    bool separatesForReal() const override { return false; }

    // The manifest's exact bytes for `inputPath`.
    static QByteArray manifestFor(const QString& inputPath);
};

}  // namespace quillo::app

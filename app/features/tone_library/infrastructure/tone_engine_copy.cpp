/*
 * Produces the engine copy of a stored impulse response. The original is read whole and converted
 * by convertIrForEngine. The result is written to a staging part file with a sync, then moved onto
 * the converted path through store.replace. The returned record describes the converted bytes,
 * including their SHA-256 and the converter version.
 */
#include "features/tone_library/infrastructure/tone_engine_copy.h"

#include "features/tone_library/infrastructure/ir_converter.h"
#include "features/tone_library/infrastructure/sha256_stream.h"
#include "features/tone_library/infrastructure/tone_library_file_error.h"
#include "shared/atomic_file.h"

#include <QFile>
#include <QFileInfo>

namespace quillo::app {

std::optional<ToneIrConversion> makeEngineCopy(const ToneLibraryStore& store, const QString& id)
{
    const QString fileName = id + QStringLiteral(".wav");
    const QString stored = store.storedFile(fileName);
    if (!QFileInfo(stored).isFile()) return std::nullopt;
    QFile file(stored);
    if (!file.open(QIODevice::ReadOnly)) throw ToneLibraryFileError("open " + stored.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray original = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ToneLibraryFileError("read " + stored.toStdString() + ": " + file.errorString().toStdString());
    file.close();

    const IrConversionResult result = convertIrForEngine(original);
    // A failed conversion returns before anything is written, so an existing converted file stays
    // untouched.
    if (!result.ok()) return std::nullopt;

    const QString part = store.staging() + QLatin1Char('/') + id + QStringLiteral(".convertido.part");
    QString error;
    if (!writeFileAndSync(part, result.bytes, &error)) {
        // The part file is removed before throwing so staging keeps no half-written copy.
        QFile::remove(part);
        throw ToneLibraryFileError(error.toStdString());
    }
    store.replace(part, store.convertedFile(fileName));

    ToneIrConversion c;
    c.fileName = fileName;
    // The hash is of the converted bytes, not of the original.
    c.sha256 = sha256OfBytes(result.bytes);
    c.steps = result.steps;
    c.gainDb = result.gainDb;
    c.frames = result.frames;
    c.sourceSampleRate = result.sourceSampleRate;
    c.trimmedMs = result.trimmedMs;
    c.truncated = result.truncated;
    c.converterVersion = QString::fromLatin1(kIrConverterVersion);
    return c;
}

}  // namespace quillo::app

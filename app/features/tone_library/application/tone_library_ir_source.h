#pragma once
// The tone library's impulse responses and amplifier model files as the live
// rig sees them, named by library id: "lib:" and the 64 lower-case hex digits
// of the file's SHA-256.
//
// For now the listings are empty (the library's own listing is not wired in
// yet): nothing is usable, no name or path is known, and a library model in a
// preset leaves the built-in model playing. isLibraryId is complete.
// UI thread only.
#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillo::app {

struct LibraryIrEntry {
    QString id;
    QString name;
};

struct LibraryNamEntry {
    QString id;
    QString name;
    QString path;                  // the stored model file
    bool includesCabinet = false;  // from the model's technical information; false when missing
};

class ToneLibraryIrSource {
public:
    // True for "lib:" followed by exactly 64 lower-case hexadecimal digits.
    static bool isLibraryId(const QString& id);

    // The impulse responses the engine can load, sorted by lower-cased name.
    static QFuture<QList<LibraryIrEntry>> usableIrs();
    // The model files verified in the engine, sorted by lower-cased name; they
    // replace the cache that cachedNam reads.
    static QFuture<QList<LibraryNamEntry>> usableNams();
    // From the cache only; never reads the disk.
    static std::optional<LibraryNamEntry> cachedNam(const QString& id);
    static QFuture<std::optional<QString>> pathFor(const QString& id);
    static QFuture<std::optional<QString>> nameFor(const QString& id);
    static std::optional<QString> cachedName(const QString& id);
    // Fills both caches; swallows every error and completes in any case.
    static QFuture<void> warmUp();

    // What the model listing puts in the cache: exactly these entries.
    static void replaceNamCache(const QList<LibraryNamEntry>& entries);

    // The library's root folder; screens that use the library set it to
    // ToneLibraryLocation::defaultRoot when it is unset.
    static void setRootResolver(std::function<QString()> resolver);
    static bool hasRootResolver();
};

}  // namespace quillo::app

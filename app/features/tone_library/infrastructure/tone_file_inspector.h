#pragma once
// Turns one file path into a structural analysis, without the engine: the kind
// of file (model or impulse response), the size limit, the SHA-256 identity of
// the bytes and the matching analyzer's findings. Every file problem becomes a
// finding; only other errors (memory) are thrown.
#include "features/tone_library/domain/tone_records.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace quillo::app {

inline constexpr std::int64_t kToneMaxFileBytes = 64 * 1024 * 1024;

// The pending-check texts of an analysis.
inline constexpr const char* kPendingEngineTest = "Teste no motor real (carga, CPU, nível e ruído) ainda não foi feito.";
inline constexpr const char* kPendingSound = "Avaliação do som: só o seu ouvido pode fazer.";

// The finding for a failed file operation: permission or another program holding
// the file is access denied, anything else a read error carrying the system's
// message (or `fallback` when it has none).
ToneFinding toneFileErrorFinding(const std::error_code& error, const QString& fallback = {});

class ToneFileInspector {
public:
    // Reads a whole file of at most `limit` bytes; throws std::filesystem::filesystem_error.
    // Replaceable so tests can inject errors the file system won't give them (CI runs as root).
    using ReadFile = std::function<QByteArray(const std::filesystem::path& path, std::int64_t limit)>;

    ToneFileInspector();
    explicit ToneFileInspector(ReadFile readFile);

    ToneAnalysis inspectFile(const QString& path) const;
    // inspectFile on a worker thread; the record comes back by value.
    QFuture<ToneAnalysis> inspectInBackground(const QString& path) const;

    static ToneFileKind kindFromExtension(const QString& path);
    static ToneFileKind kindFromContent(const QByteArray& bytes);

private:
    ReadFile m_readFile;
};

}  // namespace quillo::app

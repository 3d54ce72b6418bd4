#pragma once
// The two steps of an import: dropped or picked paths become analysed
// candidates the user can look at (preview), then the chosen ones are copied
// into the library one by one, each with its own outcome (commit).
#include "features/tone_library/domain/tone_records.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillo::app {

struct ToneImportCandidate {
    QString sourcePath;  // absolute, as the expansion found it
    ToneAnalysis analysis;
    std::optional<QString> duplicateOf;  // a library id, or the SHA-256 of an earlier path of the batch
    std::optional<QString> sameSoundAs;  // a library id with the same sound content; only when not a duplicate
    bool restorable = false;             // duplicateOf names an item whose stored file is missing or changed

    // Why the candidate should not be imported, or nothing when it can be.
    std::optional<QString> blockReason() const;
};

enum class ToneImportStatus { imported, duplicate, rejected, failed };
// "ToneImportStatus.imported" …
QString toneImportStatusText(ToneImportStatus status);

struct ToneImportOutcome {
    QString sourcePath;
    ToneImportStatus status = ToneImportStatus::failed;
    QString message;            // shown to the user
    std::optional<QString> id;  // for imported and duplicate
};

// Called after each file with (done, total); on a worker thread.
using ToneImportProgress = std::function<void(int done, int total)>;

inline constexpr int kToneImportMaxPaths = 5000;

// Files as given (whatever their extension), folders walked for .nam, .wav and
// .wave files, in name order, depth first. One entry per absolute path (paths
// compare case-sensitively, as the file system does); at most `cap` entries;
// a folder reached twice through links is walked once. A folder that cannot
// be listed keeps what was found.
QStringList expandImportPaths(const QStringList& paths, int cap = kToneImportMaxPaths);

}  // namespace quillo::app

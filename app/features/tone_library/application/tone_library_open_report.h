#pragma once
#include "features/tone_library/domain/tone_enums.h"

#include <QString>

#include <cstdint>

namespace quillo::app {

// What opening a library found and repaired.
struct ToneLibraryOpenReport {
    ToneIndexSource source = ToneIndexSource::none;
    int stagingCleaned = 0;     // leftover files deleted from preparo/
    int rebuilt = 0;            // items rebuilt from sidecars the index lacked
    int missing = 0;            // items whose stored original was not found
    std::int64_t skipped = 0;   // index entries that could not be read

    // Whether the library page shows the recovery notice.
    bool hasNews() const;
    // "Ao abrir: ...; ... ." with the parts that apply; empty without news.
    QString recoveryText() const;
};

}  // namespace quillo::app

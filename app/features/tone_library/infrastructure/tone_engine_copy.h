#pragma once
// Stores the engine copy of a library impulse response: converts
// originais/<id>.wav and writes the result through staging onto
// convertidos/<id>.wav, so a failed conversion leaves an earlier copy as it was.
#include "features/tone_library/domain/tone_records.h"
#include "features/tone_library/infrastructure/tone_library_store.h"

#include <optional>

namespace quillo::app {

// Nothing when the stored original is missing or no copy could be made (the
// converter's reason is not kept). Throws ToneLibraryFileError when the
// original cannot be read or the copy cannot be written.
std::optional<ToneIrConversion> makeEngineCopy(const ToneLibraryStore& store, const QString& id);

}  // namespace quillo::app

#pragma once
// Fully populated items shared by the record, JSON and store tests: the same
// two the golden index holds.
#include "features/tone_library/domain/tone_records.h"

#include <QString>

#include <vector>

namespace quillo::app::test {

ToneTime at(const char* iso);             // "2026-10-19T08:05:03.120Z"
ToneLibraryItem goldenIrItem();
ToneLibraryItem goldenNamItem();
inline std::vector<ToneLibraryItem> goldenItems() { return {goldenIrItem(), goldenNamItem()}; }
ToneTime goldenSavedAt();
QByteArray goldenIndexBytes();            // tests/tone_library/data/golden_index.json

// A small plain item with the given id, for tables and stores.
ToneLibraryItem plainItem(const QString& id, ToneFileKind kind = ToneFileKind::nam, const QString& name = QStringLiteral("Item"));

}  // namespace quillo::app::test

#pragma once
// JSON forms of the library records. The writers are exact (fixed key order,
// integers kept as integers, absent optionals as null or left out as each
// form says); the readers are tolerant: a wrong type or a missing key takes a
// default, and only an entry without its identity is refused.
#include "features/tone_library/domain/tone_records.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::app {

using ToneJson = nlohmann::ordered_json;

// A record cannot be written: a real that must be finite is not. Thrown before
// anything is written anywhere.
class ToneJsonWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

ToneJson toneItemToJson(const ToneLibraryItem& item);              // throws ToneJsonWriteError
std::optional<ToneLibraryItem> toneItemFromJson(const ToneJson& j);  // nothing for an unusable entry

ToneJson toneAnalysisToJson(const ToneAnalysis& analysis);  // throws ToneJsonWriteError
ToneAnalysis toneAnalysisFromJson(const ToneJson& j);      // never fails

ToneJson toneConversionToJson(const ToneIrConversion& conversion);  // throws ToneJsonWriteError
// Nothing unless fileName and sha256 are both texts.
std::optional<ToneIrConversion> toneConversionFromJson(const ToneJson& j);

inline constexpr std::string_view kToneIndexFormat = "quillo-tone-library";
inline constexpr int kToneIndexVersion = 1;

// The whole index text: one-space indent, items in the given order. Throws
// ToneJsonWriteError when an item cannot be written.
std::string encodeToneIndex(const std::vector<ToneLibraryItem>& items, ToneTime savedAt);

struct ToneIndexDecoded {
    std::vector<ToneLibraryItem> items;  // in file order
    std::int64_t skipped = 0;            // entries that could not be read
};

// Nothing for text that is not UTF-8, not JSON, nested absurdly deep, not an
// object with format "quillo-tone-library", or without an items list.
std::optional<ToneIndexDecoded> decodeToneIndex(std::string_view bytes);

// Conversions between the records' texts and JSON's UTF-8 strings.
inline std::string toUtf8(const QString& s)
{
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
inline QString fromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace quillo::app

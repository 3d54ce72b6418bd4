/*
 * Maps each tone-library enumeration to and from the bare names it is stored by. Each enumeration
 * has one name table, and a name's position in it equals the enumerator's value. enumName indexes
 * the table and enumText puts the enumeration's own name in front for diagnostics. The FromName
 * functions search a table and cast the found position back to the enumerator.
 */
#include "features/tone_library/domain/tone_enums.h"

#include <array>

namespace quillo::app {
namespace {

// Each table lists its names in the same order as its enum declaration. Reordering either side
// silently changes what is written and read: swapping the first two entries of kKinds would store
// a NAM model as "impulseResponse".
constexpr std::array<std::string_view, 3> kKinds = {"nam", "impulseResponse", "unknown"};
constexpr std::array<std::string_view, 3> kLevels = {"none", "structure", "engine"};
constexpr std::array<std::string_view, 4> kSeverities = {"info", "limitation", "unverifiable", "blocking"};
constexpr std::array<std::string_view, 4> kCompatibilities = {"compatible", "compatibleWithLimits", "notVerified",
                                                             "incompatible"};
constexpr std::array<std::string_view, 3> kStatuses = {"ok", "missing", "changed"};
constexpr std::array<std::string_view, 3> kSources = {"none", "main", "backup"};

template <typename E, std::size_t N>
std::optional<E> fromName(const std::array<std::string_view, N>& names, std::string_view name)
{
    // A linear search over at most four entries; the index of the first equal name becomes the
    // enumerator. For example, "engine" in kLevels is at index 2 and gives
    // ToneVerificationLevel::engine. The match is case-sensitive, and empty or unknown text
    // reaches nullopt.
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

// fromLatin1 is enough because every table name is plain ASCII. The explicit size is passed
// because a string_view is not bound to end in a null. For example, text("ToneFileKind", "nam")
// gives "ToneFileKind.nam".
QString text(const char* enumeration, std::string_view name)
{
    return QString::fromLatin1(enumeration) + QLatin1Char('.') +
           QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

// The value must be a declared enumerator: the cast index is used directly on the table with no
// bounds check.
std::string_view enumName(ToneFileKind v) { return kKinds[static_cast<std::size_t>(v)]; }
std::string_view enumName(ToneVerificationLevel v) { return kLevels[static_cast<std::size_t>(v)]; }
std::string_view enumName(ToneFindingSeverity v) { return kSeverities[static_cast<std::size_t>(v)]; }
std::string_view enumName(ToneCompatibility v) { return kCompatibilities[static_cast<std::size_t>(v)]; }
std::string_view enumName(ToneItemFileStatus v) { return kStatuses[static_cast<std::size_t>(v)]; }
std::string_view enumName(ToneIndexSource v) { return kSources[static_cast<std::size_t>(v)]; }

QString enumText(ToneFileKind v) { return text("ToneFileKind", enumName(v)); }
QString enumText(ToneVerificationLevel v) { return text("ToneVerificationLevel", enumName(v)); }
QString enumText(ToneFindingSeverity v) { return text("ToneFindingSeverity", enumName(v)); }
QString enumText(ToneCompatibility v) { return text("ToneCompatibility", enumName(v)); }
QString enumText(ToneItemFileStatus v) { return text("ToneItemFileStatus", enumName(v)); }
QString enumText(ToneIndexSource v) { return text("ToneIndexSource", enumName(v)); }

std::optional<ToneFileKind> toneFileKindFromName(std::string_view name) { return fromName<ToneFileKind>(kKinds, name); }
std::optional<ToneVerificationLevel> toneVerificationFromName(std::string_view name)
{
    return fromName<ToneVerificationLevel>(kLevels, name);
}
std::optional<ToneFindingSeverity> toneSeverityFromName(std::string_view name)
{
    return fromName<ToneFindingSeverity>(kSeverities, name);
}

}  // namespace quillo::app

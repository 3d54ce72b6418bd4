#pragma once
// The classifications of the tone library. Stored by their bare names, so the
// names never change; the order matters where a rule compares positions.
#include <QString>

#include <optional>
#include <string_view>

namespace quillo::app {

enum class ToneFileKind { nam, impulseResponse, unknown };
enum class ToneVerificationLevel { none, structure, engine };
enum class ToneFindingSeverity { info, limitation, unverifiable, blocking };  // mildest first
enum class ToneCompatibility { compatible, compatibleWithLimits, notVerified, incompatible };  // best first
enum class ToneItemFileStatus { ok, missing, changed };
enum class ToneIndexSource { none, main, backup };

// The bare name, as stored ("impulseResponse").
std::string_view enumName(ToneFileKind value);
std::string_view enumName(ToneVerificationLevel value);
std::string_view enumName(ToneFindingSeverity value);
std::string_view enumName(ToneCompatibility value);
std::string_view enumName(ToneItemFileStatus value);
std::string_view enumName(ToneIndexSource value);

// "ToneFileKind.nam" and the like, for diagnostics only.
QString enumText(ToneFileKind value);
QString enumText(ToneVerificationLevel value);
QString enumText(ToneFindingSeverity value);
QString enumText(ToneCompatibility value);
QString enumText(ToneItemFileStatus value);
QString enumText(ToneIndexSource value);

// Exact, case-sensitive match of a stored name; nothing for any other text.
std::optional<ToneFileKind> toneFileKindFromName(std::string_view name);
std::optional<ToneVerificationLevel> toneVerificationFromName(std::string_view name);
std::optional<ToneFindingSeverity> toneSeverityFromName(std::string_view name);

}  // namespace quillo::app

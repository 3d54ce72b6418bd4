#pragma once
// Typed, range-checked access to the JSON of a model file. Every number that
// becomes a size is checked before it is converted, and every failure names the
// key, so a bad file gets a message that says what is wrong.
#include <string>

#include <nlohmann/json.hpp>

namespace quillo::modelkit::detail {

using Json = nlohmann::ordered_json;

// Limits far above any trained model, low enough that no check overflows.
inline constexpr int kMaxChannels = 1024;
inline constexpr int kMaxKernel = 4096;
inline constexpr int kMaxDilation = 1 << 20;
inline constexpr int kMaxLayers = 1024;
inline constexpr long long kMaxReceptiveField = 1 << 21;

const Json& member(const Json& object, const char* key, const std::string& where);
bool has(const Json& object, const char* key);  // present and not null
int readInt(const Json& value, const std::string& what, int lo, int hi);
int intMember(const Json& object, const char* key, const std::string& where, int lo, int hi);
int intMemberOr(const Json& object, const char* key, int fallback, const std::string& where, int lo, int hi);
bool boolMember(const Json& object, const char* key, const std::string& where);
bool boolMemberOr(const Json& object, const char* key, bool fallback, const std::string& where);
double numberMember(const Json& object, const char* key, const std::string& where);

}  // namespace quillo::modelkit::detail

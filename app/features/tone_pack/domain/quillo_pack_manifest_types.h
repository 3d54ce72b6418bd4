#pragma once
// The manifest's enumerations and their codes. Codes are compared exactly.
#include <QString>

#include <optional>

namespace quillo::app {

// The platform a pack or a preset's level was made on. This build writes
// `windows`: our factory levels are that platform's own, so packs travel
// between us and builds that write "windows" without a false calibration.
enum class QuilloPackPlatform { windows, android, macos, ios, other };
inline constexpr QuilloPackPlatform quilloPackOwnPlatform = QuilloPackPlatform::windows;

enum class QuilloPackLicense { own, cc0, ccBy, licensedRedistributable, personalUse, unknown };

enum class QuilloPackResourceType { nam, ir };

QString quilloPackPlatformCode(QuilloPackPlatform platform);
// The value whose code equals `code` exactly, else `other`.
QuilloPackPlatform quilloPackPlatformFromCode(const std::optional<QString>& code);

QString quilloPackLicenseCode(QuilloPackLicense license);
// The value whose code equals `code` exactly, else `unknown`.
QuilloPackLicense quilloPackLicenseFromCode(const std::optional<QString>& code);
// Whether a file under this licence travels inside a pack.
bool quilloPackLicenseMayShip(QuilloPackLicense license);

// "nam" / "ir" in the manifest; the file extensions "nam" / "wav".
QString quilloPackResourceTypeCode(QuilloPackResourceType type);
QString quilloPackResourceExtension(QuilloPackResourceType type);

}  // namespace quillo::app

/*
 * Maps the manifest enumerations to and from their text codes through two constant tables, one for
 * each enumeration, each searched linearly. Writing a value gives its code. Reading a code gives
 * the value with exactly that code, and falls back to `other` or `unknown` when the code is absent
 * or unmatched. The licence table also carries whether a file under that licence may ship, and it
 * is read through the same row lookup as the code.
 */
#include "features/tone_pack/domain/quillo_pack_manifest_types.h"

#include <array>
#include <utility>

namespace quillo::app {
namespace {

constexpr std::array platformCodes{
    std::pair{QuilloPackPlatform::windows, u"windows"}, std::pair{QuilloPackPlatform::android, u"android"},
    std::pair{QuilloPackPlatform::macos, u"macos"},     std::pair{QuilloPackPlatform::ios, u"ios"},
    std::pair{QuilloPackPlatform::other, u"other"},
};

struct LicenseRow {
    QuilloPackLicense license;
    const char16_t* code;
    bool mayShip;
};

// Each row pairs a licence with its code and its ship flag, and only the first four rows ship. The
// last row is the one licenseRow falls back to.
constexpr std::array<LicenseRow, 6> licenseRows{{
    {QuilloPackLicense::own, u"own", true},
    {QuilloPackLicense::cc0, u"CC0", true},
    {QuilloPackLicense::ccBy, u"CC-BY-4.0", true},
    {QuilloPackLicense::licensedRedistributable, u"licensed-redistributable", true},
    {QuilloPackLicense::personalUse, u"personal-use", false},
    {QuilloPackLicense::unknown, u"unknown", false},
}};

const LicenseRow& licenseRow(QuilloPackLicense license)
{
    for (const LicenseRow& row : licenseRows) {
        if (row.license == license) return row;
    }
    // Reached only for a value missing from the table. It yields the `unknown` row, so its code is
    // "unknown" and mayShip is false.
    return licenseRows.back();
}

}  // namespace

QString quilloPackPlatformCode(QuilloPackPlatform platform)
{
    for (const auto& [value, code] : platformCodes) {
        if (value == platform) return QString::fromUtf16(code);
    }
    return QStringLiteral("other");
}

QuilloPackPlatform quilloPackPlatformFromCode(const std::optional<QString>& code)
{
    if (code) {
        for (const auto& [value, text] : platformCodes) {
            // The comparison is case-sensitive, so "Windows" matches no row and reads as `other`.
            if (*code == QString::fromUtf16(text)) return value;
        }
    }
    return QuilloPackPlatform::other;
}

QString quilloPackLicenseCode(QuilloPackLicense license)
{
    return QString::fromUtf16(licenseRow(license).code);
}

QuilloPackLicense quilloPackLicenseFromCode(const std::optional<QString>& code)
{
    if (code) {
        for (const LicenseRow& row : licenseRows) {
            if (*code == QString::fromUtf16(row.code)) return row.license;
        }
    }
    return QuilloPackLicense::unknown;
}

bool quilloPackLicenseMayShip(QuilloPackLicense license)
{
    return licenseRow(license).mayShip;
}

QString quilloPackResourceTypeCode(QuilloPackResourceType type)
{
    // Any value other than `nam` maps to "ir". With two enumerators, that is exactly `ir`.
    return type == QuilloPackResourceType::nam ? QStringLiteral("nam") : QStringLiteral("ir");
}

QString quilloPackResourceExtension(QuilloPackResourceType type)
{
    return type == QuilloPackResourceType::nam ? QStringLiteral("nam") : QStringLiteral("wav");
}

}  // namespace quillo::app

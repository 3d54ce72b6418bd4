#pragma once
// A tone pack file (".quillo"): a ZIP holding "manifest.json", one JSON
// document per preset ("presets/p<n>.json"), the model and impulse-response
// files named by their SHA-256 ("resources/<digest>.nam|wav") and an optional
// "LICENSE.txt". Decoding refuses the whole pack at the first problem; no
// entry name ever becomes a path.
#include "features/tone_pack/domain/quillo_pack_manifest.h"
#include "features/tone_pack/infrastructure/quillo_zip.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>
#include <vector>

namespace quillo::app {

struct QuilloPackContent {
    QuilloPackManifest manifest;
    std::map<QString, QuilloPackJson> presets;  // entry name -> the preset's JSON object
    std::map<QString, QByteArray> files;        // digest -> bytes of an included resource
    QString licenseText;
};

namespace quillo_pack_limits {
inline constexpr qsizetype maxJsonEntryBytes = 2'097'152;
inline constexpr qsizetype maxLicenseBytes = 2'097'152;
inline constexpr int maxLicenseChars = 20'000;
inline constexpr int maxJsonDepth = 64;
}  // namespace quillo_pack_limits

// Throws QuilloPackException with the message the import shows, or
// QuilloPackTypeError for a manifest value of the wrong type.
QuilloPackContent quilloPackDecode(QByteArrayView bytes);
// The same, from entries already taken out of the ZIP.
QuilloPackContent quilloPackDecodeEntries(std::vector<QuilloZipEntry> entries);

// Does not validate: the export builds consistent content.
QByteArray quilloPackEncode(const QuilloPackContent& content);

// SHA-256 as 64 lower-case hexadecimal digits.
QString quilloPackSha256(QByteArrayView bytes);

}  // namespace quillo::app

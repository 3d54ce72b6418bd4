#pragma once
// Our own ZIP reader and writer for tone packs. The reader takes files from
// strangers: only the simplest form (one disk, no ZIP64, no encryption, stored
// or deflated), every size bounded before anything of that size is allocated,
// the central directory cross-checked against each local header, and each
// entry's size and CRC-32 verified after decompression. Names are only ever
// compared and returned: nothing here writes a file.
#include "features/tone_pack/domain/quillo_pack_errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

namespace quillo::app {

struct QuilloZipEntry {
    QString name;      // "/" separates folders
    QByteArray bytes;  // uncompressed content
};

namespace quillo_zip_limits {
inline constexpr std::int64_t maxArchiveBytes = 209'715'200;
inline constexpr std::int64_t minArchiveBytes = 22;
inline constexpr std::int64_t maxEntries = 64;
inline constexpr std::int64_t maxEntryBytes = 67'108'864;
inline constexpr std::int64_t maxTotalBytes = 209'715'200;
inline constexpr std::int64_t maxRatio = 200;
}  // namespace quillo_zip_limits

// Whether an entry of `declared` bytes kept in `compressed` bytes stays within
// the ratio the reader takes (a higher one is how a zip bomb looks).
constexpr bool quilloZipRatioAccepted(std::int64_t declared, std::int64_t compressed)
{
    return compressed == 0 || declared / compressed <= quillo_zip_limits::maxRatio;
}

// The entries in central-directory order, directory entries left out; throws
// QuilloZipException at the first failing check.
std::vector<QuilloZipEntry> quilloZipDecode(QByteArrayView bytes);

// Method 8 only when the deflated form is strictly shorter and its ratio is
// one quilloZipDecode accepts (stored otherwise); no extra fields,
// comments, data descriptors or directory entries; dated 1980-01-01.
QByteArray quilloZipEncode(const std::vector<QuilloZipEntry>& entries);

}  // namespace quillo::app

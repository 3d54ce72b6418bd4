/*
 * Reads and writes the part of ZIP the packs use: single-disk archives without ZIP64 or
 * encryption, with entries stored or raw-DEFLATE compressed and names in strict UTF-8. Decoding
 * finds the end record and walks the central directory. It cross-checks each entry's local header
 * and enforces size, count, total and ratio limits before inflating, then checks the length and
 * CRC-32 of each result. Encoding writes each entry's local header and data, collects matching
 * central records, and appends the directory and end record. It uses DEFLATE only when that
 * shrinks the data within the ratio the decoder accepts.
 */
#include "features/tone_pack/infrastructure/quillo_zip.h"

#include <zlib.h>

#include <algorithm>
#include <set>
#include <string>

namespace quillo::app {
namespace {

using namespace quillo_zip_limits;

constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t endSignature = 0x06054b50;
// The fixed parts of the local header, the central header and the end record, before their
// variable-length fields.
constexpr std::int64_t localHeaderBytes = 30;
constexpr std::int64_t centralHeaderBytes = 46;
constexpr std::int64_t endRecordBytes = 22;
// The 22-byte end record plus a comment of at most 65 535 bytes gives 65 557.
constexpr std::int64_t endSearchSpan = 65'557;  // the end record and the longest comment
// Each input slice fed to zlib is 64 KiB, and so is the smallest output buffer inflateCapped
// allocates.
constexpr std::int64_t inflateSlice = 65'536;
constexpr std::uint16_t utf8NamesFlag = 0x0800;
constexpr std::uint16_t dateOf1980 = 33;

[[noreturn]] void refuse(const QString& message)
{
    throw QuilloZipException(message);
}

QString quoted(const QString& name)
{
    return u'"' + name + u'"';
}

// Reads little-endian fields from the archive bytes. It has no bounds checks of its own, so
// offsets must be checked against the archive length or the end record before a read.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_data(reinterpret_cast<const unsigned char*>(bytes.data())) {}
    std::uint16_t u16(std::int64_t at) const { return static_cast<std::uint16_t>(m_data[at] | m_data[at + 1] << 8); }
    std::uint32_t u32(std::int64_t at) const
    {
        return static_cast<std::uint32_t>(m_data[at]) | static_cast<std::uint32_t>(m_data[at + 1]) << 8 |
               static_cast<std::uint32_t>(m_data[at + 2]) << 16 | static_cast<std::uint32_t>(m_data[at + 3]) << 24;
    }
    const unsigned char* at(std::int64_t offset) const { return m_data + offset; }

private:
    const unsigned char* m_data;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isStrictUtf8(const unsigned char* s, std::int64_t length)
{
    // Each lead byte decides how many continuation bytes follow and the smallest code point that
    // length may encode.
    std::int64_t i = 0;
    while (i < length) {
        const unsigned char c = s[i];
        int extra = 0;
        std::uint32_t min = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its `extra` continuation bytes must all lie inside the name. A
        // two-byte lead in the last position fails here.
        if (i + extra >= length) return false;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // `min` rejects overlong forms: C0 80 decodes to 0, which is below 0x80. UTF-16 surrogate
        // values and values past U+10FFFF are refused too.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::uint32_t crcOf(const char* data, std::int64_t size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        // zlib's crc32 takes a uInt length, so large buffers are fed in pieces of at most 2^30
        // bytes, each continuing the running value.
        const auto piece = static_cast<uInt>(std::min<std::int64_t>(size, 1 << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), piece);
        data += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

// Raw DEFLATE into a sink that never grows beyond `declared` bytes. Input is
// fed in slices; the sink grows as output arrives, never reserved up front.
QByteArray inflateCapped(const unsigned char* input, std::int64_t inputSize, std::int64_t declared, const QString& name)
{
    const QString corrupted = quoted(name) + QStringLiteral(" está corrompido.");
    const QString larger = quoted(name) + QStringLiteral(" é maior do que diz (recusado por segurança).");
    // An entry with no compressed bytes and a declared size of zero is accepted as empty without
    // starting zlib.
    if (inputSize == 0 && declared == 0) return {};  // an empty entry, as other writers make it
    z_stream zs{};
    // Negative window bits select raw DEFLATE with no zlib header, which is how ZIP stores it.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) refuse(corrupted);
    // End's destructor releases zlib's state on every exit, including the throws from refuse.
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    QByteArray out;
    std::int64_t produced = 0;
    std::int64_t fed = 0;
    // No progress for want of input is fine while input remains to be fed.
    const auto waitsForInput = [&] { return zs.avail_in == 0 && fed < inputSize; };
    for (;;) {
        // A new slice of input, at most 64 KiB, is handed over only when zlib has used up the
        // previous one.
        if (zs.avail_in == 0 && fed < inputSize) {
            const std::int64_t slice = std::min(inflateSlice, inputSize - fed);
            zs.next_in = const_cast<Bytef*>(input + fed);
            zs.avail_in = static_cast<uInt>(slice);
            fed += slice;
        }
        if (produced == declared) {
            // The sink is full: one more byte of output means the entry lies.
            unsigned char scratch = 0;
            zs.next_out = &scratch;
            zs.avail_out = 1;
            const int r = inflate(&zs, Z_NO_FLUSH);
            // zlib wrote a byte into scratch, so the stream holds more than the declared size.
            if (zs.avail_out == 0) refuse(larger);
            if (r == Z_STREAM_END) break;
            if (r == Z_OK || (r == Z_BUF_ERROR && waitsForInput())) continue;
            refuse(corrupted);
        }
        // The buffer doubles from 64 KiB but never passes `declared`. For a declared size of 200
        // 000, it grows to 65 536, then 131 072, then 200 000.
        if (produced == out.size()) {
            const std::int64_t grown = std::min(declared, std::max<std::int64_t>(inflateSlice, produced * 2));
            out.resize(static_cast<qsizetype>(grown));
        }
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = static_cast<uInt>(out.size() - produced);
        const int r = inflate(&zs, Z_NO_FLUSH);
        // produced is measured from the space zlib left unused in the buffer.
        produced = out.size() - static_cast<std::int64_t>(zs.avail_out);
        if (r == Z_STREAM_END) break;
        if (r == Z_OK) continue;
        // Z_BUF_ERROR only means no progress was possible. It is accepted while input remains to
        // be fed; otherwise the stream ended early.
        if (r == Z_BUF_ERROR && waitsForInput()) continue;
        refuse(corrupted);  // stream cut short or malformed
    }
    // Shrinks the buffer to what was produced. A stream that ends before `declared` comes back
    // shorter, and the caller's size comparison refuses it.
    out.resize(static_cast<qsizetype>(produced));
    return out;
}

// ZIP fields are little-endian, so the low byte is written first.
void put16(QByteArray& out, std::uint16_t v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

struct EntryFields {
    std::uint16_t method;
    std::uint32_t crc;
    qsizetype storedSize;
    qsizetype size;
    qsizetype nameLength;
};

// From the flags to the name length: the same in the local and the central header.
void putEntryFields(QByteArray& out, const EntryFields& f)
{
    // Every entry sets the UTF-8 name flag, so readers decode the names as UTF-8.
    put16(out, utf8NamesFlag);
    put16(out, f.method);
    put16(out, 0);  // time
    put16(out, dateOf1980);
    put32(out, f.crc);
    put32(out, static_cast<std::uint32_t>(f.storedSize));
    put32(out, static_cast<std::uint32_t>(f.size));
    put16(out, static_cast<std::uint16_t>(f.nameLength));
}

QByteArray deflateRaw(const QByteArray& bytes)
{
    z_stream zs{};
    // Returns empty if zlib cannot start; the encoder then stores the entry.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound gives the worst-case output size, so one deflate call with Z_FINISH can
    // complete the stream.
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(bytes.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&zs, Z_FINISH);
    const auto written = static_cast<qsizetype>(zs.total_out);
    deflateEnd(&zs);
    // Any result other than a finished stream gives empty, which the encoder treats as a signal to
    // store the entry.
    if (r != Z_STREAM_END) return {};
    out.truncate(written);
    return out;
}

}  // namespace

std::vector<QuilloZipEntry> quilloZipDecode(QByteArrayView bytes)
{
    const std::int64_t length = bytes.size();
    // The size limits are checked before any byte is read.
    if (length > maxArchiveBytes) refuse(QStringLiteral("Arquivo grande demais para um pacote QUILLO."));
    if (length < minArchiveBytes) refuse(QStringLiteral("Este arquivo não é um pacote QUILLO (vazio ou cortado)."));
    const Reader r(bytes);

    std::int64_t p = -1;
    // Scans backward from the last offset where a 22-byte record fits, down to 65 557 bytes from
    // the end. The first match is therefore the signature nearest the end.
    for (std::int64_t at = length - endRecordBytes; at >= std::max<std::int64_t>(0, length - endSearchSpan); --at) {
        if (r.u32(at) == endSignature) {
            p = at;
            break;
        }
    }
    if (p < 0) refuse(QStringLiteral("Este arquivo não é um pacote QUILLO ou está cortado."));

    // Within the end record, the entry count is at offset 10, the directory size at 12 and the
    // directory offset at 16.
    const std::int64_t count = r.u16(p + 10);
    const std::int64_t cdSize = r.u32(p + 12);
    const std::int64_t cdOffset = r.u32(p + 16);
    // These all-ones values are the ones ZIP64 archives place in these fields.
    if (count == 0xFFFF || cdOffset == 0xFFFFFFFF) refuse(QStringLiteral("Formato de ZIP não suportado (ZIP64)."));
    if (count > maxEntries) refuse(QStringLiteral("O pacote tem arquivos demais (%1).").arg(count));
    // The central directory must end at or before the end record.
    if (p < cdOffset + cdSize) refuse(QStringLiteral("Pacote danificado (índice fora do lugar)."));

    std::vector<QuilloZipEntry> entries;
    std::set<QString> seen;
    std::int64_t total = 0;
    std::int64_t d = cdOffset;
    for (std::int64_t i = 0; i < count; ++i) {
        // Each central header must fit before the end record and begin with its signature. d
        // advances by the header's full variable length each time.
        if (d + centralHeaderBytes > p || r.u32(d) != centralSignature) {
            refuse(QStringLiteral("Pacote danificado (índice ilegível)."));
        }
        const std::uint16_t flags = r.u16(d + 8);
        const std::uint16_t method = r.u16(d + 10);
        const std::uint32_t crc = r.u32(d + 16);
        const std::int64_t compressed = r.u32(d + 20);
        const std::int64_t declared = r.u32(d + 24);
        const std::int64_t nameLength = r.u16(d + 28);
        const std::int64_t extraLength = r.u16(d + 30);
        const std::int64_t commentLength = r.u16(d + 32);
        const std::int64_t localOffset = r.u32(d + 42);
        // The extra and comment lengths are not checked here. The next iteration's bounds test
        // covers wherever `next` lands.
        const std::int64_t next = d + centralHeaderBytes + nameLength + extraLength + commentLength;
        if (d + centralHeaderBytes + nameLength > p) refuse(QStringLiteral("Pacote danificado (nome cortado)."));
        const unsigned char* rawName = r.at(d + centralHeaderBytes);
        // Names that fail strict UTF-8 are refused, so fromUtf8 below never has to substitute
        // replacement characters.
        if (!isStrictUtf8(rawName, nameLength)) refuse(QStringLiteral("Pacote com nome de arquivo inválido."));
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(rawName), static_cast<qsizetype>(nameLength));
        // Bit 0 of the general-purpose flags marks an encrypted entry.
        if (flags & 0x0001) refuse(QStringLiteral("Pacote protegido por senha não é aceito."));
        // Directory entries, whose names end in '/', are skipped without reading data. They do not
        // count toward the duplicate or size limits.
        if (name.endsWith(u'/')) {
            d = next;
            continue;
        }
        // Duplicates are detected by exact decoded name.
        if (!seen.insert(name).second) refuse(QStringLiteral("O pacote tem o arquivo %1 repetido.").arg(quoted(name)));
        // Only method 0 (stored) and method 8 (DEFLATE) are read.
        if (method != 0 && method != 8) refuse(QStringLiteral("Compactação não suportada em %1.").arg(quoted(name)));
        // These limits use the declared size before anything is inflated. inflateCapped then holds
        // the entry to that size.
        if (declared > maxEntryBytes) refuse(quoted(name) + QStringLiteral(" é grande demais."));
        total += declared;
        if (total > maxTotalBytes) refuse(QStringLiteral("O conteúdo do pacote é grande demais."));
        if (!quilloZipRatioAccepted(declared, compressed)) {
            refuse(quoted(name) + QStringLiteral(" tem compactação suspeita (recusado por segurança)."));
        }
        // The local header, with its name, must lie inside the archive before its name is compared.
        const std::int64_t localNameLength = localOffset + localHeaderBytes <= length ? r.u16(localOffset + 26) : -1;
        // The local header must sit at its offset with its signature and carry the same name as
        // the central record, byte for byte.
        if (localNameLength != nameLength || r.u32(localOffset) != localSignature ||
            localOffset + localHeaderBytes + nameLength > length ||
            !std::equal(rawName, rawName + nameLength, r.at(localOffset + localHeaderBytes))) {
            refuse(QStringLiteral("Pacote danificado em %1.").arg(quoted(name)));
        }
        // Data starts after the local header, its name and its own extra field, whose length may
        // differ from the central one.
        const std::int64_t dataStart = localOffset + localHeaderBytes + nameLength + r.u16(localOffset + 28);
        if (dataStart + compressed > length) refuse(QStringLiteral("Pacote cortado em %1.").arg(quoted(name)));

        QByteArray content;
        if (method == 8) {
            content = inflateCapped(r.at(dataStart), compressed, declared, name);
        } else {
            // Stored data is copied as it is; its length is checked against `declared` next.
            content = QByteArray(reinterpret_cast<const char*>(r.at(dataStart)), static_cast<qsizetype>(compressed));
        }
        // Both paths meet here: the length must equal the declared size and the CRC-32 must match
        // the central record.
        if (content.size() != declared || crcOf(content.constData(), content.size()) != crc) {
            refuse(quoted(name) + QStringLiteral(" está corrompido."));
        }
        entries.push_back({name, std::move(content)});
        d = next;
    }
    return entries;
}

// Writes entries in the given order in one pass, building the central directory in a separate
// buffer alongside the data.
QByteArray quilloZipEncode(const std::vector<QuilloZipEntry>& entries)
{
    QByteArray out;
    QByteArray central;
    for (const QuilloZipEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const std::uint32_t crc = crcOf(entry.bytes.constData(), entry.bytes.size());
        // Every entry is deflated first; the result is kept only if the test below accepts it.
        QByteArray deflated = deflateRaw(entry.bytes);
        // Deflated only when shorter, and never beyond the ratio our own reader accepts
        // (a long silent tail in an impulse response deflates far past it): stored then.
        const bool useDeflate = !deflated.isEmpty() && deflated.size() < entry.bytes.size() &&
                                quilloZipRatioAccepted(entry.bytes.size(), deflated.size());
        const QByteArray& stored = useDeflate ? deflated : entry.bytes;
        const std::uint16_t method = useDeflate ? 8 : 0;
        // The offset of this local header, which its central record points back to.
        const auto offset = static_cast<std::uint32_t>(out.size());

        put32(out, localSignature);
        put16(out, 20);  // version needed
        putEntryFields(out, {method, crc, stored.size(), entry.bytes.size(), name.size()});
        put16(out, 0);  // extra field
        out.append(name);
        out.append(stored);

        put32(central, centralSignature);
        put16(central, 20);  // version made by
        put16(central, 20);  // version needed
        putEntryFields(central, {method, crc, stored.size(), entry.bytes.size(), name.size()});
        put16(central, 0);  // extra field
        put16(central, 0);  // comment
        put16(central, 0);  // disk number start
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, offset);
        central.append(name);
    }
    // The directory follows the last entry's data. Its offset and size go into the end record.
    const auto cdOffset = static_cast<std::uint32_t>(out.size());
    out.append(central);
    put32(out, endSignature);
    // Both disk numbers are zero, which marks a single-disk archive.
    put16(out, 0);
    put16(out, 0);
    // The entry count is written twice, once for this disk and once as the total.
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cdOffset);
    // A zero comment length puts the end record at length - 22, where the decoder's backward scan
    // looks first.
    put16(out, 0);
    return out;
}

}  // namespace quillo::app

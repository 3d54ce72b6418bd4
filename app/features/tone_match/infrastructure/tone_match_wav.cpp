/*
 * Reads WAV data from disk or memory into one mono float signal, and writes mono float WAVs. Both
 * readers wrap their bytes in a ByteSource and share decodeFrom, which checks the RIFF/WAVE
 * header, walks the chunks, keeps the last "fmt " seen before "data", and hands the data chunk to
 * decodeData. decodeData sizes the result once, then reads and averages frames block by block
 * through averageFrames, which picks a sample reader by tag and bit depth. The writer builds the
 * whole file in memory with encodeFloatMono and stores it with writeFileAtomically.
 */
#include "features/tone_match/infrastructure/tone_match_wav.h"

#include "shared/atomic_file.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillo::app {
namespace {

constexpr int kFormatPcm = 1;
constexpr int kFormatFloat = 3;
constexpr int kFormatExtensible = 0xFFFE;
// Sets how many frames decodeData reads per block: 1048576 / frameBytes, at least one; for stereo
// 24-bit audio that is 174762 frames.
constexpr std::uint64_t kDecodeBlockBytes = 1 << 20;  // the only buffer besides the result

// Where the reader takes its bytes from: the whole file in memory, or the file
// itself, read piece by piece.
class ByteSource {
public:
    // decodeFrom, readFormat and decodeData check each range against size() before calling readAt,
    // so neither implementation checks bounds itself.
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly out.size() bytes from `offset`, which the caller has checked lie within size().
    virtual void readAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

class MemorySource final : public ByteSource {
public:
    // Keeps a reference, not a copy: the QByteArray must outlive the source, as it does in
    // ToneMatchWav::decode, where both live in the same call.
    explicit MemorySource(const QByteArray& bytes) : m_bytes(bytes) {}
    std::uint64_t size() const override { return static_cast<std::uint64_t>(m_bytes.size()); }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        std::memcpy(out.data(), m_bytes.constData() + offset, out.size());
    }

private:
    const QByteArray& m_bytes;
};

// Reads with pread at explicit offsets, so no file position is shared between reads; the size is
// taken once from fstat at open.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const QString& path) : m_path(path)
    {
        // Not blocking: a pipe picked by mistake must not freeze the caller.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0) fail("open");
        struct stat info {};
        const bool stated = ::fstat(m_fd, &info) == 0;
        // A directory can be opened read-only, so it is refused here with EISDIR; errno is saved
        // before close so the message keeps the fstat or directory error.
        if (!stated || S_ISDIR(info.st_mode)) {
            const int saved = stated ? EISDIR : errno;
            ::close(m_fd);
            errno = saved;
            fail("open");
        }
        // A size of zero or less gives an empty source, which decodeFrom refuses through its
        // 44-byte minimum without reading.
        m_size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource() override { ::close(m_fd); }

    std::uint64_t size() const override { return m_size; }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        std::size_t done = 0;
        // Loops because pread may return fewer bytes than asked; EINTR retries, and any other
        // error or an early end of file throws ToneMatchFileError.
        while (done < out.size()) {
            const ssize_t n = ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail("read");
            if (n == 0) {  // the file shrank while it was read
                errno = EIO;
                fail("read");
            }
            done += static_cast<std::size_t>(n);
        }
    }

private:
    // Builds "<step> <path>: <strerror(errno)>", so errno must still hold the failing call's code
    // when this runs.
    [[noreturn]] void fail(const char* step) const
    {
        throw ToneMatchFileError(std::string(step) + " " + QFile::encodeName(m_path).toStdString() + ": " +
                                 std::strerror(errno));
    }

    QString m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// WAV stores every integer field least significant byte first.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool isId(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Only the "fmt " fields the decoder uses; for extensible files, tag is replaced by the
// sub-format's code.
struct Format {
    int tag = 0;
    int channels = 0;
    std::uint32_t rate = 0;
    int bits = 0;
};

// Samples as reals, full scale ±1.
double pcm16At(const std::uint8_t* p) { return static_cast<std::int16_t>(le16(p)) / 32768.0; }

// Sign-extended by hand: bytes FF FF FF give 0xFFFFFF, bit 23 is set, so v becomes -1 and the
// sample -1/8388608.
double pcm24At(const std::uint8_t* p)
{
    std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    if (v & 0x800000) v -= 0x1000000;  // sign of bit 23
    return v / 8388608.0;
}

// The most negative code maps to exactly -1.0; the largest positive code falls just short of +1.
double pcm32At(const std::uint8_t* p) { return static_cast<std::int32_t>(le32(p)) / 2147483648.0; }

// Float samples are returned unscaled, so values outside -1..1 pass through as stored.
double float32At(const std::uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

double float64At(const std::uint8_t* p)
{
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// `count` frames from p into out, each the average of its channels.
template <int kBytes, double (*sampleAt)(const std::uint8_t*)>
void averageFrames(const std::uint8_t* p, std::uint64_t count, int channels, float* out)
{
    // p advances over every channel of each frame; for example, stereo 16-bit samples 0.5 and
    // -0.25 average to 0.125.
    for (std::uint64_t i = 0; i < count; ++i) {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c, p += kBytes) sum += sampleAt(p);
        out[i] = static_cast<float>(sum / channels);
    }
}

// Dispatches on a tag and depth that supported() has already admitted (float 32/64, PCM 16/24/32),
// so the last fallback is PCM 32.
void averageFrames(const std::uint8_t* p, std::uint64_t count, int channels, int format, int bits, float* out)
{
    if (format == kFormatFloat) {
        if (bits == 32) return averageFrames<4, float32At>(p, count, channels, out);
        return averageFrames<8, float64At>(p, count, channels, out);
    }
    if (bits == 16) return averageFrames<2, pcm16At>(p, count, channels, out);
    if (bits == 24) return averageFrames<3, pcm24At>(p, count, channels, out);
    return averageFrames<4, pcm32At>(p, count, channels, out);
}

// The fields of a "fmt " chunk whose header starts at p. A chunk too short for
// its fields, or cut by the end of the file, is refused rather than read past.
Format readFormat(ByteSource& source, std::uint64_t p, std::uint32_t chunkSize)
{
    // 16 bytes hold tag, channels, rate, byte rate, block align and bits; p + 8 + 16 also refuses
    // a chunk cut off by the end of the source.
    if (chunkSize < 16 || p + 8 + 16 > source.size()) throw ToneMatchWavException(ToneMatchWav::kCutHeader);
    std::array<std::uint8_t, 16> f{};
    source.readAt(p + 8, f);
    // Byte rate and block align are skipped; decodeData recomputes the frame size from bits and
    // channels.
    Format format{le16(&f[0]), le16(&f[2]), le32(&f[4]), le16(&f[14])};
    // An extensible chunk shorter than 26 bytes keeps tag 0xFFFE, which supported() then rejects.
    if (format.tag == kFormatExtensible && chunkSize >= 26) {
        // The first two bytes of the sub-format identifier are the plain format tag.
        if (p + 8 + 26 > source.size()) throw ToneMatchWavException(ToneMatchWav::kCutHeader);
        std::array<std::uint8_t, 2> sub{};
        // p + 32 is payload offset 24, where the sub-format identifier starts after the size,
        // valid-bits and channel-mask fields.
        source.readAt(p + 32, sub);
        format.tag = le16(sub.data());
    }
    return format;
}

bool supported(const Format& f)
{
    if (f.tag == kFormatPcm) return f.bits == 16 || f.bits == 24 || f.bits == 32;
    if (f.tag == kFormatFloat) return f.bits == 32 || f.bits == 64;
    return false;
}

// The frames of the data chunk whose payload starts at `payload`, each the average of its channels.
ToneMatchAudio decodeData(ByteSource& source, std::uint64_t payload, std::uint32_t declared, const Format& f,
                          double maxSeconds)
{
    // Whole bytes per sample times channels; stereo 24-bit gives 3 × 2 = 6.
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(f.bits / 8) * static_cast<std::uint64_t>(f.channels);
    const std::uint64_t present = source.size() - payload;
    // A data chunk that declares more than the file holds is cut to what is present, and a
    // trailing partial frame is dropped: 1001 bytes of 6-byte frames give 166 frames.
    std::uint64_t frames = std::min<std::uint64_t>(present, declared) / frameBytes;
    // The cap is in frames at the file's own rate: 300 s at 44100 Hz allows 13230000 frames. A
    // zero, negative or NaN maxSeconds fails limit > 0 and yields no samples.
    const double limit = std::round(maxSeconds * f.rate);
    if (!(limit > 0.0))
        frames = 0;
    else if (limit < static_cast<double>(frames))
        frames = static_cast<std::uint64_t>(limit);

    ToneMatchAudio audio;
    audio.sampleRate = static_cast<double>(f.rate);
    audio.samples.resize(static_cast<std::size_t>(frames));
    const std::uint64_t framesPerBlock = std::max<std::uint64_t>(1, kDecodeBlockBytes / frameBytes);
    // The block buffer is never bigger than the frames actually decoded, so a short file allocates
    // only what it needs.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(frames, framesPerBlock) * frameBytes));
    // Each block is averaged straight into its place in the result, starting at index first.
    for (std::uint64_t first = 0; first < frames; first += framesPerBlock) {
        const std::uint64_t count = std::min(framesPerBlock, frames - first);
        const std::span<std::uint8_t> bytes(block.data(), static_cast<std::size_t>(count * frameBytes));
        source.readAt(payload + first * frameBytes, bytes);
        averageFrames(bytes.data(), count, f.channels, f.tag, f.bits, audio.samples.data() + first);
    }
    return audio;
}

ToneMatchAudio decodeFrom(ByteSource& source, double maxSeconds)
{
    const std::uint64_t size = source.size();
    std::array<std::uint8_t, 12> riff{};
    // The RIFF header is read only when the source can hold a minimal 44-byte WAV; anything
    // shorter is refused without reading.
    if (size >= 44) source.readAt(0, riff);
    if (size < 44 || !isId(&riff[0], "RIFF") || !isId(&riff[8], "WAVE"))
        throw ToneMatchWavException(ToneMatchWav::kNotWav);

    std::optional<Format> format;
    // Chunks start right after "RIFF", its size field and "WAVE".
    std::uint64_t p = 12;
    // The walk stops when fewer than 8 bytes remain for a chunk header; unknown chunks, such as
    // the keep-level chunk, are stepped over.
    while (p + 8 <= size) {
        std::array<std::uint8_t, 8> header{};
        source.readAt(p, header);
        const std::uint32_t chunkSize = le32(&header[4]);
        if (isId(&header[0], "fmt ")) {
            format = readFormat(source, p, chunkSize);  // a later one overrides an earlier one
        } else if (isId(&header[0], "data")) {
            // A "data" chunk with no earlier "fmt ", or with zero channels, is refused because its
            // frame size would be unknown or zero.
            if (!format || format->channels == 0) throw ToneMatchWavException(ToneMatchWav::kNoFormat);
            if (!supported(*format))
                throw ToneMatchWavException(ToneMatchWav::unsupportedFormat(format->bits, format->tag));
            // Decoding starts at the first "data" chunk; nothing after it is read.
            return decodeData(source, p + 8, chunkSize, *format, maxSeconds);
        }
        // 64-bit arithmetic: a hostile size only ends the walk. Odd sizes carry a pad byte.
        p += 8 + static_cast<std::uint64_t>(chunkSize) + (chunkSize & 1u);
    }
    // Reached when the chunks run out without a "data" chunk, including when a huge chunk size
    // jumps past the end.
    throw ToneMatchWavException(ToneMatchWav::kNoData);
}

// Appends the low `bytes` bytes of value, least significant first.
void putLe(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string ToneMatchWav::unsupportedFormat(int bits, int format)
{
    return "Formato de WAV não suportado (" + std::to_string(bits) + " bits, tipo " + std::to_string(format) + ").";
}

ToneMatchAudio ToneMatchWav::read(const QString& path, double maxSeconds)
{
    FileSource source(path);
    return decodeFrom(source, maxSeconds);
}

ToneMatchAudio ToneMatchWav::decode(const QByteArray& bytes, double maxSeconds)
{
    MemorySource source(bytes);
    return decodeFrom(source, maxSeconds);
}

QByteArray ToneMatchWav::encodeFloatMono(std::span<const float> samples, bool keepLevel)
{
    // The optional chunk adds 8 bytes of header and 8 bytes of payload.
    const std::uint32_t keepLevelBytes = keepLevel ? 16 : 0;
    // The RIFF size field must hold 36 + K + 4n.
    if (samples.size() > (0xFFFFFFFFull - 36 - keepLevelBytes) / 4)
        throw std::length_error("too many samples for one WAV file");
    // The check above caps the count at (4294967295 - 36 - K) / 4, so it fits 32 bits and 4n
    // cannot exceed the RIFF field.
    const auto n = static_cast<std::uint32_t>(samples.size());
    QByteArray out;
    out.reserve(static_cast<qsizetype>(44 + keepLevelBytes + 4ull * n));
    out.append("RIFF");
    // For 1000 samples without the keep-level chunk this is 36 + 4000 = 4036; the whole file is 8
    // bytes longer.
    putLe(out, 36 + keepLevelBytes + 4 * n, 4);
    out.append("WAVE");
    out.append("fmt ");
    putLe(out, 16, 4);
    putLe(out, kFormatFloat, 2);
    putLe(out, 1, 2);       // mono
    putLe(out, 48000, 4);   // the analysis makes its filter at 48 kHz
    // 48000 frames per second times 4 bytes per mono float frame.
    putLe(out, 192000, 4);  // bytes per second
    putLe(out, 4, 2);       // block align
    putLe(out, 32, 2);
    if (keepLevel) {
        out.append("qltm");
        putLe(out, 8, 4);
        out.append("KEEPLVL1");
    }
    out.append("data");
    // 4n bytes is always even, so the data chunk needs no pad byte.
    putLe(out, 4 * n, 4);
    for (const float x : samples) {
        std::uint32_t u;
        // Each float's bit pattern goes out through putLe, so the file is little-endian whatever
        // the host's byte order.
        std::memcpy(&u, &x, 4);
        putLe(out, u, 4);
    }
    return out;
}

void ToneMatchWav::writeFloatMono(const QString& path, std::span<const float> samples, bool keepLevel)
{
    QString error;
    // writeFileAtomically reports failure through its return value and error text, which is
    // rethrown as ToneMatchFileError.
    if (!writeFileAtomically(path, encodeFloatMono(samples, keepLevel), /*backupCurrent=*/false, &error))
        throw ToneMatchFileError(error.toStdString());
}

}  // namespace quillo::app

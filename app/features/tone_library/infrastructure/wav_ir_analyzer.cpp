/*
 * Checks a WAV impulse response and describes it. analyzeWavIr() checks the RIFF header, walks the
 * chunks into a Layout and rejects unreadable structure or codecs. It then works out how many
 * whole frames the data holds, decodes them to a per-frame channel average, and measures peak,
 * leading silence, energy past the engine's length limit and DC offset. Each problem becomes a
 * finding, worded by whether the engine profile converts impulse responses. A hash of the mono
 * samples quantised to 24 bits becomes the fingerprint. A structural failure returns at once with
 * that single finding.
 */
#include "features/tone_library/infrastructure/wav_ir_analyzer.h"

#include "features/tone_library/domain/tone_findings.h"
#include "features/tone_library/domain/tone_number_text.h"
#include "features/tone_library/infrastructure/tone_file_inspector.h"
#include "features/tone_library/infrastructure/tone_sha256.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quillo::app {
namespace {

constexpr std::int64_t kFormatPcm = 1;
constexpr std::int64_t kFormatFloat = 3;
constexpr std::int64_t kFormatExtensible = 0xFFFE;

// Little-endian reads over the file's bytes. The Reader only points into the QByteArray, which
// must outlive it.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const unsigned char*>(bytes.constData())), m_size(bytes.size())
    {
    }
    std::int64_t size() const { return m_size; }
    // Callers check the bounds first.
    std::uint32_t u16(std::int64_t at) const { return m_data[at] | (m_data[at + 1] << 8); }
    // The top byte is widened to unsigned before the 24-bit shift, so a byte of 0x80 or more does
    // not shift into the sign bit of an int.
    std::uint32_t u32(std::int64_t at) const
    {
        return m_data[at] | (m_data[at + 1] << 8) | (m_data[at + 2] << 16) | (std::uint32_t(m_data[at + 3]) << 24);
    }
    // Unlike the number readers, this one checks its own bounds.
    bool is(std::int64_t at, const char* fourCc) const
    {
        return at + 4 <= m_size && std::memcmp(m_data + at, fourCc, 4) == 0;
    }
    const unsigned char* at(std::int64_t offset) const { return m_data + offset; }

private:
    const unsigned char* m_data;
    std::int64_t m_size;
};

// What the chunk walk found: the fields of the first well-formed fmt chunk, plus where the first
// data chunk starts and the size it declares.
struct Layout {
    bool formatRead = false;
    // Set when a fmt chunk declares fewer than 16 bytes or runs past the end of the file.
    bool formatInvalid = false;
    std::int64_t headerTag = 0;
    std::int64_t formatTag = 0;  // the sub-format's for an extensible header
    std::int64_t channels = 0;
    std::int64_t sampleRate = 0;
    std::int64_t blockAlign = 0;
    std::int64_t bits = 0;
    std::optional<std::int64_t> dataStart;
    std::int64_t declaredDataBytes = 0;
};

// Reads every chunk header that is wholly inside the file; sizes only move the
// offset, never size anything.
Layout walkChunks(const Reader& r)
{
    Layout layout;
    // Chunks start after the 12-byte "RIFF", size, "WAVE" header; the RIFF size itself is not
    // used.
    std::int64_t offset = 12;
    // A chunk header needs 8 bytes, so the walk ends when fewer remain.
    while (r.size() - offset >= 8) {
        const std::int64_t size = r.u32(offset + 4);
        if (r.is(offset, "fmt ") && !layout.formatRead) {
            // The 8-byte header plus 16 body bytes must be in the file, to reach the bits field at
            // offset + 22.
            if (size >= 16 && r.size() >= offset + 24) {
                layout.formatRead = true;
                layout.headerTag = r.u16(offset + 8);
                layout.formatTag = layout.headerTag;
                layout.channels = r.u16(offset + 10);
                layout.sampleRate = r.u32(offset + 12);
                layout.blockAlign = r.u16(offset + 20);
                layout.bits = r.u16(offset + 22);
                if (layout.headerTag == kFormatExtensible)
                    layout.formatTag = size >= 40 && r.size() >= offset + 34 ? r.u16(offset + 32) : 0;
            } else {
                layout.formatInvalid = true;
            }
        } else if (r.is(offset, "data") && !layout.dataStart) {
            layout.dataStart = offset + 8;
            layout.declaredDataBytes = size;
        }
        // Chunks are padded to even sizes: a 13-byte chunk at offset 12 moves the walk to 12 + 8 +
        // 13 + 1 = 34. Sizes are unsigned 32-bit held in 64 bits, so a huge size only ends the
        // loop.
        offset += 8 + size + (size & 1);
    }
    return layout;
}

std::optional<ToneFinding> structureProblem(const Layout& layout)
{
    // Checks run in this order, and only the first failure is reported.
    if (layout.formatInvalid) return tone_findings::wavFmtInvalid();
    if (!layout.formatRead || !layout.dataStart) return tone_findings::wavMissingChunk();
    const std::int64_t bits = layout.bits;
    // Accepted widths are integer PCM of 8, 16, 24 or 32 bits and float of 32 or 64 bits, exactly
    // the cases decode() handles.
    const bool readable = (layout.formatTag == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                          (layout.formatTag == kFormatFloat && (bits == 32 || bits == 64));
    if (!readable) {
        if (layout.formatTag == kFormatPcm) return tone_findings::wavCodec(QStringLiteral("PCM de %1 bits").arg(bits));
        if (layout.formatTag == kFormatFloat)
            return tone_findings::wavCodec(QStringLiteral("float de %1 bits").arg(bits));
        return tone_findings::wavCodec(
            QStringLiteral("formato de áudio código %1 (comprimido ou especial)").arg(layout.formatTag));
    }
    if (layout.channels == 0) return tone_findings::wavNoChannels();
    // One sample per channel per frame: 24-bit stereo needs 3 × 2 = 6. With bits of at least 8 and
    // at least one channel, blockAlign is never 0, so later division by it is safe.
    if (layout.blockAlign != bits / 8 * layout.channels) return tone_findings::wavBlockAlign();
    if (layout.sampleRate < 8000 || layout.sampleRate > 384000)
        return tone_findings::wavRateInvalid(QString::number(layout.sampleRate));
    return std::nullopt;
}

// Recorders and streaming writers leave the data size unfilled: 0, all ones,
// or a figure far beyond any file the library reads. Such a size means "to
// the end of the file". A size of 0 followed by another chunk is a real,
// empty data chunk.
bool dataSizeUnfilled(const Reader& r, std::int64_t dataStart, std::int64_t declared)
{
    if (declared == 0xFFFFFFFF || declared > kToneMaxFileBytes) return true;
    // A nonzero declared size, or a zero size with nothing after it, is taken at its word.
    if (declared != 0 || r.size() <= dataStart) return false;
    // Fewer than 8 bytes after the data start cannot hold another chunk header, so the zero is
    // taken as unfilled.
    if (r.size() - dataStart < 8) return true;
    // A byte outside printable ASCII cannot start a chunk id.
    for (std::int64_t k = 0; k < 4; ++k) {
        const unsigned char c = *r.at(dataStart + k);
        if (c < 0x20 || c > 0x7E) return true;
    }
    // A following chunk whose own size runs past the end of the file is not believed either.
    // Otherwise the zero is a real, empty data chunk.
    return dataStart + 8 + std::int64_t(r.u32(dataStart + 4)) > r.size();
}

// The channel average per frame, with counts of full-scale integer samples and non-finite float
// samples over every channel.
struct Decoded {
    std::vector<double> mono;
    std::int64_t clipped = 0;
    std::int64_t nonFinite = 0;  // NaN or infinite float samples, read as silence
};

// The caller guarantees that frames × blockAlign bytes from dataStart lie within the file.
Decoded decode(const Reader& r, const Layout& layout, std::int64_t frames)
{
    Decoded out;
    out.mono.resize(static_cast<size_t>(frames));
    const std::int64_t width = layout.bits / 8;
    const bool isFloat = layout.formatTag == kFormatFloat;
    for (std::int64_t k = 0; k < frames; ++k) {
        double sum = 0.0;
        const unsigned char* frame = r.at(*layout.dataStart + k * layout.blockAlign);
        for (std::int64_t c = 0; c < layout.channels; ++c) {
            const unsigned char* p = frame + c * width;
            double v = 0.0;
            if (isFloat && width == 4) {
                float f;
                std::memcpy(&f, p, 4);  // little-endian host
                v = std::isfinite(f) ? f : 0.0;
                out.nonFinite += !std::isfinite(f);
            } else if (isFloat) {
                double d;
                std::memcpy(&d, p, 8);
                v = std::isfinite(d) ? d : 0.0;
                out.nonFinite += !std::isfinite(d);
            } else if (width == 1) {
                // 8-bit samples are unsigned around 128: 0 gives -1.0 and 255 gives 127/128.
                v = (p[0] - 128) / 128.0;
                // Clipping counts integer samples at either end of their range.
                out.clipped += p[0] == 0 || p[0] == 255;
            } else if (width == 2) {
                const auto s = static_cast<std::int16_t>(p[0] | (p[1] << 8));
                v = s / 32768.0;
                out.clipped += s == -32768 || s == 32767;
            } else if (width == 3) {
                // Three bytes are read little-endian and sign-extended by hand. FF FF FF reads as
                // 0xFFFFFF, which has bit 23 set, so 0x1000000 is subtracted to give -1.
                std::int32_t s = p[0] | (p[1] << 8) | (p[2] << 16);
                if (s & 0x800000) s -= 0x1000000;
                v = s / 8388608.0;
                out.clipped += s == -8388608 || s == 8388607;
            } else {
                const auto s = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24));
                v = s / 2147483648.0;
                out.clipped += s == std::numeric_limits<std::int32_t>::min() ||
                               s == std::numeric_limits<std::int32_t>::max();
            }
            sum += v;
        }
        out.mono[static_cast<size_t>(k)] = sum / static_cast<double>(layout.channels);
    }
    return out;
}

QString fingerprintOf(const std::vector<double>& mono)
{
    ToneSha256 sha;
    unsigned char chunk[4096];
    size_t used = 0;
    for (double x : mono) {
        // Each sample is clamped and scaled to the 24-bit range. 0.5 gives round(4194303.5) =
        // 4194304 = 0x400000, stored as bytes 00 00 40 00; -1.0 gives -8388607, stored as bytes 01
        // 00 80 FF.
        const auto v = static_cast<std::int32_t>(std::round(std::clamp(x, -1.0, 1.0) * 8388607.0));
        const auto u = static_cast<std::uint32_t>(v);
        chunk[used++] = u & 0xFF;
        chunk[used++] = (u >> 8) & 0xFF;
        chunk[used++] = (u >> 16) & 0xFF;
        chunk[used++] = (u >> 24) & 0xFF;
        // The buffer holds 1024 samples of 4 bytes each and is hashed every time it fills.
        if (used == sizeof chunk) {
            sha.update(chunk, used);
            used = 0;
        }
    }
    // The last partial buffer is hashed too. update() ignores a length of 0, so an exact multiple
    // of 1024 samples adds nothing here.
    sha.update(chunk, used);
    return QStringLiteral("ir:") + sha.hex();
}

// Percent to text: 12.34 gets one decimal, 0.05 gets two, and anything below 0.01 gets a fixed
// phrase.
QString energyText(double percent)
{
    if (percent >= 1.0) return toneDec(1, percent);
    if (percent >= 0.01) return toneDec(2, percent);
    return QStringLiteral("menos de 0,01");
}

}  // namespace

// Counts the frames before the first sample that reaches 0.1 % of the peak magnitude. The loop
// stops at the peak sample at the latest, and an all-zero or empty input gives 0.
std::int64_t irLeadingSilenceFrames(const std::vector<double>& mono)
{
    double peak = 0.0;
    for (double x : mono) peak = std::max(peak, std::fabs(x));
    std::int64_t lead = 0;
    if (peak > 0.0)
        while (std::fabs(mono[static_cast<size_t>(lead)]) < 0.001 * peak) ++lead;
    return lead;
}

// Four Latin-1 characters from the offset, or an empty string when they do not all lie within the
// bytes.
QString wavFourCc(const QByteArray& bytes, std::int64_t offset)
{
    if (offset < 0 || bytes.size() - offset < 4) return {};
    return QString::fromLatin1(bytes.constData() + offset, 4);
}

WavIrAnalysisResult analyzeWavIr(const QByteArray& bytes, const QuilloEngineProfile& profile,
                                 const WavDecodedCallback& onDecoded)
{
    WavIrAnalysisResult result;
    const Reader r(bytes);
    // Returns the result holding just this finding; it is used only before any other finding is
    // added.
    auto fail = [&](ToneFinding finding) {
        result.findings.push_back(std::move(finding));
        return result;
    };
    // 12 bytes are needed for "RIFF", the size and "WAVE".
    if (r.size() < 12) return fail(tone_findings::wavTooShort());
    const QString magic = wavFourCc(bytes, 0);
    // Big-endian RIFX and 64-bit RF64 files are recognised but reported as a variant, not read.
    if (magic == QLatin1String("RIFX") || magic == QLatin1String("RF64")) return fail(tone_findings::wavVariant(magic));
    if (magic != QLatin1String("RIFF") || !r.is(8, "WAVE")) return fail(tone_findings::notWav());

    const Layout layout = walkChunks(r);
    if (auto problem = structureProblem(layout)) return fail(std::move(*problem));
    // present is what the file really holds after the data header. available is the declared size
    // cut to that, or all of it when the size is unfilled.
    const std::int64_t present = r.size() - *layout.dataStart;
    const bool sizesUnfilled = dataSizeUnfilled(r, *layout.dataStart, layout.declaredDataBytes);
    const std::int64_t available = sizesUnfilled ? present : std::min(layout.declaredDataBytes, present);
    // Integer division drops a trailing partial frame: 601 bytes of 24-bit stereo give 100 frames.
    const std::int64_t frames = available / layout.blockAlign;
    if (frames == 0) return fail(tone_findings::wavEmpty());

    const Decoded decoded = decode(r, layout, frames);
    const std::vector<double>& mono = decoded.mono;
    // The callback sees the mono samples before any measurement or finding.
    if (onDecoded) onDecoded(mono, layout.sampleRate);

    IrTechnicalInfo info;
    info.isFloat = layout.formatTag == kFormatFloat;
    info.formatLabel = QStringLiteral("%1 %2 bits").arg(info.isFloat ? "Float" : "PCM").arg(layout.bits);
    const bool extensible = layout.headerTag == kFormatExtensible;
    if (extensible) info.formatLabel += QStringLiteral(" (WAV estendido)");
    info.formatTag = layout.formatTag;
    info.bitsPerSample = layout.bits;
    info.channels = layout.channels;
    info.sampleRate = layout.sampleRate;
    info.frames = frames;
    info.clippedSamples = decoded.clipped;
    // Truncation is reported only for a believed size that the file falls short of.
    info.dataTruncated = !sizesUnfilled && available < layout.declaredDataBytes;

    double peak = 0.0;
    for (double x : mono) peak = std::max(peak, std::fabs(x));
    // 20·log10 of the peak: 0.5 gives about -6.02 dBFS, and silence gives minus infinity, which
    // counts as silent below.
    info.peakDbfs = peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
    const std::int64_t lead = irLeadingSilenceFrames(mono);
    // At 48000 Hz, 48 leading frames give 1 ms.
    info.leadingSilenceMs = static_cast<double>(lead) * 1000.0 / static_cast<double>(layout.sampleRate);
    // The engine's frame limit is rescaled to the file's rate: with a 48000 Hz profile allowing
    // 8192 frames, a 96000 Hz file gets 16384.
    const std::int64_t limit = layout.sampleRate * profile.irMaxFrames / profile.sampleRate;
    double total = 0.0;
    double beyond = 0.0;
    double sum = 0.0;
    for (std::int64_t k = 0; k < frames; ++k) {
        const double x = mono[static_cast<size_t>(k)];
        total += x * x;
        if (k >= limit) beyond += x * x;
        sum += x;
    }
    // The share of energy at or past the limit; a file with zero energy gives 0.
    info.energyBeyondLimitPercent = total > 0.0 ? 100.0 * beyond / total : 0.0;
    info.dcOffset = sum / static_cast<double>(frames);

    const bool converts = profile.convertsIr;
    auto& findings = result.findings;
    if (sizesUnfilled) findings.push_back(tone_findings::wavSizesUnfilled());
    if (info.dataTruncated)
        findings.push_back(
            tone_findings::wavTruncated(QString::number(layout.declaredDataBytes), QString::number(available)));
    // A silent response also suppresses the leading-silence finding below.
    const bool silent = info.peakDbfs < -90.0;
    if (silent) findings.push_back(tone_findings::irSilent());
    // The engine format is 16-bit PCM or 32-bit float. Any other format, and any extensible
    // header, gets the converting or the engine-format finding, depending on the profile.
    const bool engineFormat = (!info.isFloat && layout.bits == 16) || (info.isFloat && layout.bits == 32);
    if (extensible || !engineFormat)
        findings.push_back(converts ? tone_findings::irConvertFormat(info.formatLabel)
                                    : tone_findings::irFormatEngine(info.formatLabel));
    if (!info.isFloat && layout.bits == 8) findings.push_back(tone_findings::irLowBits());
    if (layout.sampleRate != profile.sampleRate) {
        const QString khz = toneKhz(static_cast<double>(layout.sampleRate));
        findings.push_back(converts ? tone_findings::irResample(khz) : tone_findings::irRateEngine(khz));
    }
    if (frames > limit) {
        const QString ms = toneDec(0, info.durationMs());
        const QString share = energyText(info.energyBeyondLimitPercent);
        findings.push_back(converts ? tone_findings::irTruncate(ms, share) : tone_findings::irTooLong(ms, share));
    }
    if (info.durationMs() < 1.5) findings.push_back(tone_findings::irVeryShort(toneDec(2, info.durationMs())));
    if (info.channels == 2) findings.push_back(tone_findings::irStereo());
    if (info.channels >= 3) findings.push_back(tone_findings::irMultichannel(QString::number(info.channels)));
    if (info.leadingSilenceMs >= kIrTrimmedSilenceMs && !silent)
        findings.push_back(tone_findings::irLeadingSilence(toneDec(1, info.leadingSilenceMs), converts));
    if (info.clippedSamples > 0) findings.push_back(tone_findings::irClipped(QString::number(info.clippedSamples)));
    if (decoded.nonFinite > 0) findings.push_back(tone_findings::irNonFinite(QString::number(decoded.nonFinite)));
    // Only float can exceed full scale; integer samples decode to at most 1.0 in magnitude.
    if (info.isFloat && peak > 1.0) findings.push_back(tone_findings::irOver0dbfs(toneDec(1, info.peakDbfs)));
    // A mean sample beyond ±0.01 counts as a DC offset.
    if (std::fabs(info.dcOffset) > 0.01) findings.push_back(tone_findings::irDc());

    // The fingerprint depends only on the decoded mono samples. The same sound stored as 16-bit
    // PCM or as 32-bit float gives the same fingerprint when its samples round to the same 24-bit
    // values.
    result.fingerprint = fingerprintOf(mono);
    result.info = std::move(info);
    return result;
}

}  // namespace quillo::app

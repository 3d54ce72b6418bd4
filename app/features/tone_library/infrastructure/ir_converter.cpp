/*
 * Turns a user's WAV impulse response into the engine's copy through one fixed sequence. The file
 * is decoded and vetted by analyzeWavIr, then resampled to 48 kHz, trimmed of leading silence, cut
 * and faded at the frame limit, and normalized in energy unless the clone marker is present. It is
 * then encoded as float WAV and analysed again. Each step that changes the audio appends a line to
 * the result's steps, and a blocking finding or a silent signal ends the run with only the error
 * set.
 */
#include "features/tone_library/infrastructure/ir_converter.h"

#include "features/tone_library/domain/quillo_engine_profile.h"
#include "features/tone_library/domain/tone_findings.h"
#include "features/tone_library/domain/tone_number_text.h"
#include "features/tone_library/infrastructure/wav_ir_analyzer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

namespace quillo::app {
namespace {

// Resolution of the tabulated window; positions between two entries are interpolated linearly.
constexpr int kWindowSteps = 8192;     // the Kaiser table has kWindowSteps + 1 entries
constexpr double kKaiserBeta = 9.0;
constexpr int kPreRollSamples = 12;    // kept before the first audible sample
constexpr int kFadeSamples = 256;
// A sample counts as audible from 0.1% of the peak upward.
constexpr double kSilenceFraction = 0.001;

IrConversionResult failure(QString error)
{
    IrConversionResult r;
    r.error = std::move(error);
    return r;
}

// The window is tabulated once, so no Bessel function is evaluated per tap.
const std::array<double, kWindowSteps + 1>& kaiserTable()
{
    // A function-local static is built once, on first use, and C++ makes that initialisation
    // thread-safe, so conversions on several workers share one table.
    static const auto table = [] {
        std::array<double, kWindowSteps + 1> w{};
        const double norm = besselI0(kKaiserBeta);
        for (int k = 0; k <= kWindowSteps; ++k) {
            const double r = static_cast<double>(k) / kWindowSteps;
            w[static_cast<std::size_t>(k)] = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
        }
        return w;
    }();
    return table;
}

void putLe(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t readLe32(const QByteArray& bytes, qsizetype offset)
{
    std::uint32_t v = 0;
    // Assembles from the highest byte down, so the byte at offset + 3 ends in the top bits
    // (little-endian); the caller keeps offset + 8 within the array.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

}  // namespace

double besselI0(double x)
{
    const double quarterSquare = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    // Sums (x²/4)^k / (k!)²; each term is the previous one times (x²/4)/k², and the loop stops
    // once a term falls below 1e-12 of the sum or after 59 terms.
    for (int k = 1; k <= 59; ++k) {
        term *= quarterSquare / (static_cast<double>(k) * k);
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

std::vector<double> resampleSinc(const std::vector<double>& x, std::int64_t fromRate)
{
    if (fromRate == kEngineIrRate || fromRate <= 0) return x;
    // Cut-off in cycles per input sample: 0.97 when upsampling, and 0.97 · 0.5 = 0.485 for 96 kHz
    // input, so the filter also removes what would alias. The half-width is ceil(32 / fc): 33 taps
    // each side at 0.97 and 66 at 0.485.
    const double fc = 0.97 * std::min(1.0, static_cast<double>(kEngineIrRate) / static_cast<double>(fromRate));
    const auto halfWidth = static_cast<std::int64_t>(std::ceil(32.0 / fc));
    const auto n = static_cast<std::int64_t>(x.size());
    // 64-bit: n × 48000 passes 2^31 for files of a few seconds.
    const std::int64_t outLength = (n * kEngineIrRate + fromRate - 1) / fromRate;
    const auto& window = kaiserTable();
    const double w = static_cast<double>(halfWidth);

    std::vector<double> out(static_cast<std::size_t>(outLength), 0.0);
    for (std::int64_t i = 0; i < outLength; ++i) {
        // Output i sits at input position p; with 44.1 kHz input, i = 480 maps to p = 441.
        const double p = static_cast<double>(fromRate) * static_cast<double>(i) / static_cast<double>(kEngineIrRate);
        const auto g = static_cast<std::int64_t>(std::floor(p));
        const std::int64_t first = std::max<std::int64_t>(g - halfWidth + 1, 0);
        const std::int64_t last = std::min<std::int64_t>(g + halfWidth, n - 1);
        double acc = 0.0;
        for (std::int64_t j = first; j <= last; ++j) {
            const double d = p - static_cast<double>(j);
            const double h = std::abs(d) / w;
            // A tap at or beyond the window's edge would get zero weight, so it is skipped.
            if (h >= 1.0) continue;
            const double position = kWindowSteps * h;
            const auto m = static_cast<int>(std::floor(position));
            const double w0 = window[static_cast<std::size_t>(m)];
            const double w1 = window[static_cast<std::size_t>(std::min(m + 1, kWindowSteps))];
            const double win = w0 + (w1 - w0) * (position - m);
            const double o = std::numbers::pi * fc * d;
            // At d = 0, sin(o)/o is taken as its limit 1, which avoids 0/0.
            const double s = std::abs(o) < 1e-12 ? 1.0 : std::sin(o) / o;
            // The fc factor keeps the sum of the kernel near 1, so the DC level survives when fc
            // is below 1.
            acc += x[static_cast<std::size_t>(j)] * fc * s * win;
        }
        out[static_cast<std::size_t>(i)] = acc;
    }
    return out;
}

bool hasCloneKeepLevelMarker(const QByteArray& bytes)
{
    if (bytes.size() < 12) return false;
    // Skips the 12-byte RIFF header ("RIFF", size, "WAVE") and walks chunks made of an id and a
    // 32-bit little-endian size; payloads are padded to an even length, hence size % 2.
    qsizetype offset = 12;
    while (offset + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(offset, 4);
        const std::uint32_t size = readLe32(bytes, offset + 4);
        // Only chunks before the audio data are searched, so a marker placed after it does not
        // count.
        if (id == "data") return false;
        if (id == "qltm" && size >= 8 && offset + 16 <= bytes.size() && bytes.mid(offset + 8, 8) == "KEEPLVL1")
            return true;
        // 64-bit offsets: a hostile size only ends the walk.
        offset += 8 + static_cast<qsizetype>(size) + (size % 2);
    }
    return false;
}

QByteArray encodeFloat32MonoWav(const std::vector<double>& samples)
{
    const auto n = static_cast<std::uint32_t>(samples.size());
    QByteArray out;
    out.reserve(44 + 4 * static_cast<qsizetype>(n));
    out.append("RIFF");
    // The RIFF size of 36 + 4n covers everything after its own field. The byte rate is 192000 =
    // 48000 × 4 bytes, the block align is 4, and there are 32 bits per sample.
    putLe(out, 36 + 4 * n, 4);
    out.append("WAVE");
    out.append("fmt ");
    putLe(out, 16, 4);
    putLe(out, 3, 2);  // IEEE float
    putLe(out, 1, 2);  // mono
    putLe(out, 48000, 4);
    putLe(out, 192000, 4);
    putLe(out, 4, 2);
    putLe(out, 32, 2);
    out.append("data");
    putLe(out, 4 * n, 4);
    for (double x : samples) {
        const auto f = static_cast<float>(x);
        std::uint32_t u;
        // memcpy takes the float's bit pattern so that putLe can write it byte by byte in
        // little-endian order.
        std::memcpy(&u, &f, 4);
        putLe(out, u, 4);
    }
    return out;
}

IrConversionResult convertIrForEngine(const QByteArray& bytes)
{
    std::optional<std::vector<double>> decoded;
    std::int64_t rate = 0;
    const WavIrAnalysisResult analysis =
        analyzeWavIr(bytes, currentEngineProfile, [&](const std::vector<double>& samples, std::int64_t sampleRate) {
            decoded = samples;
            rate = sampleRate;
        });
    if (const ToneFinding* blocking = tone_findings::firstBlocking(analysis.findings))
        return failure(blocking->message);
    if (!decoded) return failure(QStringLiteral("O WAV não pôde ser lido."));

    IrConversionResult r;
    std::vector<double> x = std::move(*decoded);
    // Decided on the analysis's own measurement, at the file's rate, so the
    // leading-silence finding is true of this copy.
    const bool trim = analysis.info && analysis.info->leadingSilenceMs >= kIrTrimmedSilenceMs;
    // The onset is found before resampling, in file frames, and scaled to 48 kHz later: 4410
    // frames at 44.1 kHz become 4800.
    const std::int64_t onsetAtFileRate = irLeadingSilenceFrames(x);
    if (rate != kEngineIrRate) {
        x = resampleSinc(x, rate);
        r.steps << QStringLiteral("Taxa convertida de %1 kHz para 48 kHz.").arg(toneKhz(static_cast<double>(rate)));
    }

    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::abs(v));
    if (peak == 0.0) return failure(QStringLiteral("O IR está em silêncio."));

    if (trim) {
        // The resampler's pre-ringing may rise a little before the onset and is
        // kept; when it reaches back to the start, the cut falls at the onset.
        const auto onset = std::min(x.size(), static_cast<std::size_t>(onsetAtFileRate * kEngineIrRate / rate));
        std::size_t first = 0;
        while (first < onset && std::abs(x[first]) < kSilenceFraction * peak) ++first;
        // With first = 500 the cut starts at 488, keeping 12 samples of pre-roll; when the
        // threshold is crossed within the first 12 samples, the cut is measured back from the
        // onset instead.
        const std::size_t start = first > kPreRollSamples ? first - kPreRollSamples : onset - kPreRollSamples;
        x.erase(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(start));
        // A start of 4788 samples reports 99.75 ms.
        r.trimmedMs = static_cast<double>(start) * 1000.0 / kEngineIrRate;
        r.steps << QStringLiteral("Silêncio inicial removido (%1 ms).").arg(toneN(r.trimmedMs));
    }

    const auto length = static_cast<std::int64_t>(x.size());
    // A length of exactly 8192 frames is also faded, although nothing is cut.
    if (length >= kEngineIrMaxFrames) {
        x.resize(static_cast<std::size_t>(kEngineIrMaxFrames));
        const std::size_t fadeStart = kEngineIrMaxFrames - kFadeSamples;
        // The gain falls linearly from 1 to 0 over the last 256 frames; j / 255 makes the final
        // frame exactly zero.
        for (int j = 0; j < kFadeSamples; ++j) x[fadeStart + static_cast<std::size_t>(j)] *= 1.0 - j / 255.0;
        const double lengthMs = static_cast<double>(length) * 1000.0 / kEngineIrRate;
        // Half a millisecond past the limit is not worth a word.
        if (lengthMs > 171.16666666666666) {
            r.steps << QStringLiteral("Cortado de %1 ms para 171 ms com fade no fim.").arg(toneN(lengthMs, 0));
            r.truncated = true;
        }
    }

    double energy = 0.0;
    for (double v : x) energy += v * v;
    // The Euclidean norm of the samples, which the gain below scales to kEngineIrEnergyNorm.
    energy = std::sqrt(energy);
    if (energy == 0.0) return failure(QStringLiteral("O IR ficou sem energia depois do corte."));

    const bool keepLevel = hasCloneKeepLevelMarker(bytes);
    const double gain = keepLevel ? 1.0 : kEngineIrEnergyNorm / energy;
    for (double& v : x) v *= gain;
    // With the marker the gain is 1, so this reports 0 dB.
    r.gainDb = 20.0 * std::log10(gain);
    if (keepLevel) {
        r.steps << QStringLiteral("Volume mantido: clone do CLONAR TOM (o volume já foi igualado no cálculo).");
    } else {
        const QString sign = r.gainDb >= 0.0 ? QStringLiteral("+") : QString();
        r.steps << QStringLiteral("Nível igualado aos gabinetes da QUILLO (%1%2 dB).").arg(sign, toneN(r.gainDb));
    }

    QByteArray out = encodeFloat32MonoWav(x);
    // The finished bytes are analysed again with the plain profile; a blocking finding there
    // discards the copy and prefixes its message.
    const WavIrAnalysisResult check = analyzeWavIr(out, plainEngineProfile);
    if (const ToneFinding* blocking = tone_findings::firstBlocking(check.findings))
        return failure(QStringLiteral("A cópia convertida não passou na conferência: ") + blocking->message);

    r.bytes = std::move(out);
    r.frames = static_cast<std::int64_t>(x.size());
    r.sourceSampleRate = rate;
    return r;
}

}  // namespace quillo::app

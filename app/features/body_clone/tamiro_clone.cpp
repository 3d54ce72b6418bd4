/*
 * Estimates the guitar body's response from a pickup recording and a simultaneous microphone
 * recording. buildIr averages the cross-spectrum and the pickup power over Hann-windowed,
 * half-overlapping frames where the pickup is loud enough. It turns their ratio into a smoothed dB
 * magnitude, sets the mid-band median to 0 dB, and makes a minimum-phase impulse response through
 * the real cepstrum, using fft throughout. wavBytes frames samples as a mono 32-bit float WAV, and
 * saveWav writes those bytes through writeFileAtomically. Each call works only on its own local
 * buffers.
 */
#include "features/body_clone/tamiro_clone.h"

#include "shared/atomic_file.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quillo::app {

namespace {

ViolaoCloneResult failure(const QString& message) { return {false, message, std::nullopt}; }

bool allFinite(std::span<const float> samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float v) { return std::isfinite(v); });
}

// Little-endian byte order, as the WAV header requires.
void putU32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putU16(QByteArray& out, quint16 v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

}  // namespace

// Iterative radix-2 transform: a bit-reversal permutation, then butterflies whose span doubles
// each pass. The length must be a power of two (kFrame, 8192, here). The inverse flips the twiddle
// sign and divides by n.
void QuilloTamiroClone::fft(std::vector<std::complex<double>>& data, bool inverse)
{
    const std::size_t n = data.size();
    // j walks the bit-reversed counterpart of i. With n = 8, index 1 swaps with 4 and 3 with 6.
    // The i < j test keeps each pair from being swapped twice.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (std::size_t span = 2; span <= n; span <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(span);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        const std::size_t half = span / 2;
        for (std::size_t start = 0; start < n; start += span) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < half; ++k) {
                const auto t = w * data[start + k + half];
                data[start + k + half] = data[start + k] - t;
                data[start + k] += t;
                w *= step;
            }
        }
    }
    if (inverse) {
        for (auto& v : data) v /= static_cast<double>(n);
    }
}

ViolaoCloneResult QuilloTamiroClone::buildIr(std::span<const float> pickup, std::span<const float> microphone,
                                             double sampleRate)
{
    // The bin indexes below are only valid from this rate on; a lower one would
    // read past the spectrum.
    if (!std::isfinite(sampleRate) || sampleRate < kMinSampleRate)
        return failure(QStringLiteral("Taxa de amostragem inválida para a imagem acústica (%1 Hz).")
                           .arg(sampleRate, 0, 'f', 0));
    // Only the overlap of the two recordings is analysed; extra samples in the longer one are
    // ignored.
    const std::size_t n = std::min(pickup.size(), microphone.size());
    if (n < static_cast<std::size_t>(kMinSamples)) return failure(QStringLiteral("Gravação curta demais."));
    if (!allFinite(pickup.first(n)) || !allFinite(microphone.first(n)))
        return failure(QStringLiteral("A gravação tem valores inválidos. Grave de novo."));

    std::vector<double> window(kFrame);
    for (int i = 0; i < kFrame; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kFrame - 1));
    std::vector<std::complex<double>> sxy(kBins);
    std::vector<double> sxx(kBins, 0.0);
    std::vector<std::complex<double>> x(kFrame), y(kFrame);
    double micEnergy = 0.0;
    int frames = 0;

    // Frames advance by kHop, half a frame. A frame whose pickup mean square is below -50 dB is
    // skipped, so silence neither dilutes the estimate nor counts toward micEnergy. For example,
    // pickup RMS 0.001 gives -60 dB and the frame is skipped.
    for (std::size_t s = 0; s + kFrame <= n; s += kHop) {
        double power = 0.0;
        for (int i = 0; i < kFrame; ++i) power += static_cast<double>(pickup[s + i]) * pickup[s + i];
        if (10.0 * std::log10(power / kFrame + 1e-20) < -50.0) continue;
        for (int i = 0; i < kFrame; ++i) {
            x[i] = {pickup[s + i] * window[i], 0.0};
            y[i] = {microphone[s + i] * window[i], 0.0};
        }
        fft(x, false);
        fft(y, false);
        for (int k = 0; k < kBins; ++k) {
            // The magnitude of the summed conj(X)·Y, divided by the summed |X|², is the H1
            // transfer-function estimate used below.
            sxy[k] += std::conj(x[k]) * y[k];
            sxx[k] += std::norm(x[k]);
        }
        for (int i = 0; i < kFrame; ++i) micEnergy += static_cast<double>(microphone[s + i]) * microphone[s + i];
        ++frames;
    }

    if (frames < kMinFrames)
        return failure(QStringLiteral("Pouco som do violão na gravação (%1 trechos). Toque mais forte e por mais tempo.")
                           .arg(frames));
    // Mean square below 1e-8 (-80 dB) across the kept frames means the microphone heard nothing.
    if (micEnergy / (static_cast<double>(frames) * kFrame) < 1e-8)
        return failure(QStringLiteral("O microfone não captou som. Confira a entrada do microfone."));

    constexpr int last = kBins - 1;
    std::vector<double> h(kBins), smooth(kBins);
    // The small offsets keep the logarithm finite when a bin is zero.
    for (int k = 0; k < kBins; ++k) h[k] = 20.0 * std::log10(std::abs(sxy[k]) / (sxx[k] + 1e-20) + 1e-12);

    // A sixth of an octave around each bin.
    const double sixth = std::pow(2.0, 1.0 / 12.0);
    // Averages h from bin j/2^(1/12) to bin j·2^(1/12). For example, j = 100 averages bins 94 to
    // 106. Bin 0 is excluded and then copies bin 1.
    for (int j = 1; j < kBins; ++j) {
        const int lo = std::max(static_cast<int>(std::floor(j / sixth)), 1);
        const int hi = std::min(static_cast<int>(std::ceil(j * sixth)), last);
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k) sum += h[k];
        smooth[j] = sum / (hi - lo + 1);
    }
    smooth[0] = smooth[1];

    // At 48 kHz a bin is about 5.86 Hz, so k0 = 7 and k1 = 2730. Bins outside 40 Hz to 16 kHz are
    // held at the edge values.
    const double binHz = sampleRate / kFrame;
    const int k0 = std::min(static_cast<int>(std::ceil(40.0 / binHz)), last);
    const int k1 = std::min(static_cast<int>(std::floor(16000.0 / binHz)), last);
    for (int j = 0; j < k0; ++j) smooth[j] = smooth[k0];
    for (int j = k1 + 1; j < kBins; ++j) smooth[j] = smooth[k1];

    // At 48 kHz the 200 Hz–4 kHz band is bins 34 to 683. Its median (the upper middle for an even
    // count) is subtracted, and the curve is clamped to ±24 dB.
    const int r0 = std::min(static_cast<int>(std::lround(200.0 / binHz)), last);
    const int r1 = std::min(static_cast<int>(std::lround(4000.0 / binHz)), last);
    std::vector<double> band(smooth.begin() + r0, smooth.begin() + r1 + 1);
    std::sort(band.begin(), band.end());
    const double reference = band[band.size() / 2];
    for (auto& v : smooth) v = std::clamp(v - reference, -24.0, 24.0);

    // Minimum phase through the folded real cepstrum.
    std::vector<std::complex<double>> c(kFrame);
    // dB becomes the natural log of the magnitude (× ln10/20), mirrored into a real, even
    // spectrum. Its inverse is the real cepstrum. Folding doubles quefrencies 1 to last-1, keeps 0
    // and last, and zeroes the rest; then exp and the inverse transform give the minimum-phase
    // response.
    for (int k = 0; k < kBins; ++k) c[k] = {smooth[k] * std::numbers::ln10 / 20.0, 0.0};
    for (int k = 1; k < last; ++k) c[kFrame - k] = c[k];
    fft(c, true);
    for (int k = 1; k < last; ++k) c[k] *= 2.0;
    for (int k = last + 1; k < kFrame; ++k) c[k] = 0.0;
    fft(c, false);
    for (auto& v : c) v = std::exp(v);
    fft(c, true);

    // Keeps the first kIrLength samples. From sample 3072, a half-cosine fade takes the gain from
    // 1 toward 0 by sample 4096.
    std::vector<float> ir(kIrLength);
    constexpr int fadeStart = kIrLength * 3 / 4;
    for (int k = 0; k < kIrLength; ++k) {
        double v = c[k].real();
        if (k >= fadeStart)
            v *= 0.5 + 0.5 * std::cos(std::numbers::pi * (k - fadeStart) / (kIrLength - fadeStart));
        ir[k] = static_cast<float>(v);
    }
    return {true, QStringLiteral("Imagem acústica calculada com %1 trechos do violão.").arg(frames), std::move(ir)};
}

// 44-byte header followed by raw float bits. For 4096 samples, data is 16384 bytes, the RIFF size
// is 16420 and the total is 16428.
QByteArray QuilloTamiroClone::wavBytes(std::span<const float> samples, int sampleRate)
{
    const auto dataBytes = static_cast<quint32>(samples.size() * 4);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(44 + dataBytes));
    out.append("RIFF", 4);
    putU32(out, 36 + dataBytes);
    out.append("WAVEfmt ", 8);
    putU32(out, 16);
    // One channel, byte rate of rate × 4, block align 4, 32 bits per sample.
    putU16(out, 3);  // IEEE float
    putU16(out, 1);
    putU32(out, static_cast<quint32>(sampleRate));
    putU32(out, static_cast<quint32>(sampleRate) * 4);
    putU16(out, 4);
    putU16(out, 32);
    out.append("data", 4);
    putU32(out, dataBytes);
    for (float v : samples) {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        putU32(out, bits);
    }
    return out;
}

// Builds the bytes first, then creates missing folders. Either failure, folder or write, is thrown
// as std::runtime_error.
void QuilloTamiroClone::saveWav(std::span<const float> samples, int sampleRate, const QString& path)
{
    const QByteArray bytes = wavBytes(samples, sampleRate);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create " + folder.toStdString());
    QString error;
    if (!writeFileAtomically(path, bytes, false, &error)) throw std::runtime_error(error.toStdString());
}

}  // namespace quillo::app

#pragma once
// QuilloTamiroClone: the computation behind the body clone. From a pickup and a
// microphone recording of the same playing, buildIr estimates the pickup-to-
// microphone transfer function, smooths and normalises its magnitude and turns
// it into a short minimum-phase impulse response that makes the pickup sound
// like the microphone; saveWav writes it as a mono 32-bit float WAV.
//
// Static, no state, safe on any thread. The transform is the app's own small
// radix-2 FFT: the app reaches the engine only through its C interface, so it
// cannot link the engine's FFT.
#include <QByteArray>
#include <QString>

#include <complex>
#include <optional>
#include <span>
#include <vector>

namespace quillo::app {

struct ViolaoCloneResult {
    bool ok = false;
    QString message;
    std::optional<std::vector<float>> ir;  // kIrLength samples when ok
};

class QuilloTamiroClone {
public:
    static constexpr int kMinSamples = 32768;
    static constexpr int kFrame = 8192;
    static constexpr int kHop = 4096;
    static constexpr int kBins = kFrame / 2 + 1;
    static constexpr int kMinFrames = 8;
    static constexpr int kIrLength = 4096;
    // Below this rate 4000 Hz lies past the last analysis bin.
    static constexpr double kMinSampleRate = 8000.0;

    static ViolaoCloneResult buildIr(std::span<const float> pickup, std::span<const float> microphone,
                                     double sampleRate);

    // The whole file as it is written.
    static QByteArray wavBytes(std::span<const float> samples, int sampleRate);
    // Creates the missing folders and writes the file whole (through a temporary
    // file and a rename), replacing an existing one. Throws std::runtime_error.
    static void saveWav(std::span<const float> samples, int sampleRate, const QString& path);

    // In-place complex FFT of a power-of-two length; the inverse divides by N.
    static void fft(std::vector<std::complex<double>>& data, bool inverse);
};

}  // namespace quillo::app

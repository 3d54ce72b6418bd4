#pragma once
// Frames, windows and long-term spectra of the tone match.
#include <cmath>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/complex_fft.h"

namespace quillo::analysis {

inline constexpr int32_t kToneMatchFrame = 8192;
inline constexpr int32_t kToneMatchHop = 4096;
inline constexpr int32_t kToneMatchBins = kToneMatchFrame / 2 + 1;

// A NaN or infinite sample in a recording is heard as silence: one bad sample
// must not turn every curve and tap into NaN.
inline double cleanSample(float x) noexcept { return std::isfinite(x) ? static_cast<double>(x) : 0.0; }

// Starts of the 8192-sample frames (hop 4096) whose RMS is at least the larger
// of -70 dBFS and 40 dB below the loudest frame, in order.
std::vector<int64_t> activeFrames(std::span<const float> signal);

// Two real frames, Hann-windowed (periodic, 8192 points), transformed in one
// complex FFT with the first in the real part and the second in the imaginary
// part. Owns its buffers; one per analysis call.
class HannFramePair {
public:
    HannFramePair();
    // Each pointer is the start of 8192 samples; null stands for silence.
    void transform(const float* first, const float* second);
    // Bin k = 0..4096 of each frame's spectrum.
    std::complex<double> first(int32_t k) const noexcept;
    std::complex<double> second(int32_t k) const noexcept;

private:
    std::vector<double> m_window;
    dsp::ComplexFft<double> m_fft;
    std::vector<std::complex<double>> m_buffer;
};

// |X[k]|², k = 0..4096, averaged over the given frames of `signal`.
std::vector<double> averagePowerSpectrum(std::span<const float> signal, std::span<const int64_t> frames);

}  // namespace quillo::analysis

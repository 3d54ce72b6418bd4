#pragma once
// What the live suites' tests write and measure: float WAVs written by
// libsndfile (a writer that is not ours), and the level of one frequency.
#include <QString>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace quillo::app::test {

inline void writeFloatWav(const QString& path, const std::vector<float>& samples, int rate = 48000)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// A sine at 0.1 (-20 dBFS) of `hz`, `seconds` long.
inline std::vector<float> sine(double hz, double seconds, int rate = 48000)
{
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
    return x;
}

// The level of one frequency over the second half of `x`, in dB.
inline double levelAtDb(const std::vector<float>& x, double hz, int rate = 48000)
{
    double re = 0.0, im = 0.0;
    for (std::size_t n = x.size() / 2; n < x.size(); ++n) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate;
        re += x[n] * std::cos(phase);
        im += x[n] * std::sin(phase);
    }
    return 20.0 * std::log10(std::hypot(re, im) / static_cast<double>(x.size() / 2) + 1e-15);
}

}  // namespace quillo::app::test

#pragma once
// What the running engine sends to the output (the tone capture's processed
// buffer, mono), recorded while the audio runs on the virtual interface, and
// two measures of it: the level and the shape of the spectrum. For tests and benchmarks that play through the real library.
#include "engine_bridge/engine_bridge.h"
#include "features/body_clone/tamiro_clone.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <complex>
#include <span>
#include <stdexcept>
#include <vector>

namespace quillo::test {

inline void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class ProcessedOutputCapture {
public:
    static constexpr int kProcessed = 2;

    // Starts recording `seconds` (at least 1) of the output.
    ProcessedOutputCapture(app::QuilloEngineBridge& bridge, double seconds) : m_bridge(bridge)
    {
        const int input = std::max(0, bridge.activeInputChannel());
        if (!bridge.toneMatchCaptureStart(input, seconds)) throw std::runtime_error("the capture did not start");
    }
    // Frames recorded so far.
    int framesDone() { return m_bridge.toneMatchCaptureState().framesDone; }
    // Waits (running the event loop) until the recording is complete; the samples.
    std::vector<float> finish(int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        app::QuilloCaptureState state = m_bridge.toneMatchCaptureState();
        while (state.state == 1 && clock.elapsed() < timeoutMs) {
            runEventLoopFor(20);
            state = m_bridge.toneMatchCaptureState();
        }
        if (state.state != 2) throw std::runtime_error("the capture did not complete");
        return m_bridge.toneMatchCaptureRead(kProcessed, state.framesDone);
    }

private:
    app::QuilloEngineBridge& m_bridge;
};

// RMS level in dBFS of `samples`.
inline double levelDb(std::span<const float> samples)
{
    double sum = 0.0;
    for (float s : samples) sum += double(s) * s;
    return 10.0 * std::log10(std::max(sum / std::max<std::size_t>(samples.size(), 1), 1e-20));
}

// The spectrum's shape in octave bands from 62.5 Hz to 16 kHz: each band's
// energy against the whole, in dB, averaged over windows of 8192 samples (Hann).
inline std::vector<double> octaveBandsDb(std::span<const float> samples, double rate = 48000.0)
{
    constexpr std::size_t n = 8192;
    constexpr int kBands = 8;
    if (samples.size() < n) throw std::runtime_error("too short for the spectrum");
    std::vector<double> energy(kBands, 0.0);
    for (std::size_t start = 0; start + n <= samples.size(); start += n) {
        std::vector<std::complex<double>> bins(n);
        for (std::size_t i = 0; i < n; ++i)
            bins[i] = samples[start + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1)));
        app::QuilloTamiroClone::fft(bins, false);
        for (std::size_t k = 1; k < n / 2; ++k) {
            const int band = static_cast<int>(std::floor(std::log2(double(k) * rate / double(n) / 62.5)));
            if (band >= 0 && band < kBands) energy[static_cast<std::size_t>(band)] += std::norm(bins[k]);
        }
    }
    double all = 0.0;
    for (double e : energy) all += e;
    std::vector<double> out;
    for (double e : energy) out.push_back(10.0 * std::log10(std::max(e, 1e-30) / std::max(all, 1e-30)));
    return out;
}

}  // namespace quillo::test

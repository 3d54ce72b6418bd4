/*
 * Gives the effect-match analyses forward and inverse real transforms through per-thread caches of
 * FFT tables. A thread keeps tables for up to eight lengths and evicts in insertion order, since
 * lookups do not reorder. Scratch buffers grow to the largest length used and never shrink. Values
 * pass through float on the way in and out, whatever the callers' precision.
 */
#include "effect_match_fft.h"

#include <memory>

#include "dsp/real_fft.h"

namespace quillo::analysis {

namespace {
constexpr size_t kCachedLengths = 8;

struct ThreadTransforms {
    std::vector<std::unique_ptr<dsp::RealFft>> tables;  // oldest first
    std::vector<float> re, im, samples;
    std::vector<std::complex<float>> work;

    const dsp::RealFft& tableFor(int32_t n)
    {
        for (const auto& table : tables)
            if (table->size() == n) return *table;
        // A ninth length drops the length prepared first. The returned reference is used before
        // any other length is asked for on this thread.
        if (tables.size() == kCachedLengths) tables.erase(tables.begin());
        auto table = std::make_unique<dsp::RealFft>();
        table->prepare(n);
        tables.push_back(std::move(table));
        return *tables.back();
    }

    void reserve(const dsp::RealFft& fft)
    {
        const auto bins = static_cast<size_t>(fft.bins());
        if (re.size() < bins) {
            re.resize(bins);
            im.resize(bins);
        }
        if (work.size() < static_cast<size_t>(fft.workSize())) work.resize(static_cast<size_t>(fft.workSize()));
        if (samples.size() < static_cast<size_t>(fft.size())) samples.resize(static_cast<size_t>(fft.size()));
    }
};

ThreadTransforms& transforms()
{
    thread_local ThreadTransforms perThread;
    return perThread;
}
}  // namespace

void realForward(const float* in, int32_t n, std::complex<double>* bins)
{
    ThreadTransforms& t = transforms();
    const dsp::RealFft& fft = t.tableFor(n);
    t.reserve(fft);
    fft.forward(in, t.re.data(), t.im.data(), t.work.data());
    // Writes n/2+1 bins, so the caller's buffer must hold that many.
    for (int32_t k = 0; k <= n / 2; ++k) bins[k] = {t.re[static_cast<size_t>(k)], t.im[static_cast<size_t>(k)]};
}

void realInverse(const std::complex<double>* bins, int32_t n, double* out)
{
    ThreadTransforms& t = transforms();
    const dsp::RealFft& fft = t.tableFor(n);
    t.reserve(fft);
    for (int32_t k = 0; k <= n / 2; ++k) {
        // Bins are narrowed to float before the inverse, so a double round trip keeps only float
        // precision.
        t.re[static_cast<size_t>(k)] = static_cast<float>(bins[k].real());
        t.im[static_cast<size_t>(k)] = static_cast<float>(bins[k].imag());
    }
    fft.inverse(t.re.data(), t.im.data(), t.samples.data(), t.work.data());
    const double scale = 1.0 / n;
    for (int32_t i = 0; i < n; ++i) out[i] = t.samples[static_cast<size_t>(i)] * scale;
}

std::vector<int32_t> cachedTransformLengths()
{
    std::vector<int32_t> lengths;
    for (const auto& table : transforms().tables) lengths.push_back(table->size());
    return lengths;
}

}  // namespace quillo::analysis

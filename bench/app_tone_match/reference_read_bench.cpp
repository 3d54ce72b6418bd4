// Reading a reference the way the tone-match page does: a 10-minute 24-bit
// stereo file at 48 kHz, read with the default limit of 300 s, so the reader
// stops halfway through the data. Reports the time per read and the growth of
// the process's peak resident memory over the read (the file is written in
// one-second pieces before the first measurement, so that growth is the
// reader's). The file sits in the page cache: this is the decode, not the disk.
#include "features/tone_match/infrastructure/tone_match_wav.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace quillo::app;

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 600;

double peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

class TenMinuteReference {
public:
    TenMinuteReference()
        : m_path(QDir::temp().filePath(QStringLiteral("quillo-reference-bench-%1.wav").arg(::getpid())))
    {
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* file = sf_open(QFile::encodeName(m_path).constData(), SFM_WRITE, &info);
        if (file == nullptr) return;
        std::vector<int> second(2 * kRate);
        std::uint32_t noise = 1;
        for (int s = 0; s < kSeconds; ++s) {
            for (int i = 0; i < kRate; ++i) {
                noise = noise * 1664525u + 1013904223u;
                const double x = 0.5 * std::sin(2.0 * std::numbers::pi * 110.0 * i / kRate) +
                                 0.1 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
                second[static_cast<std::size_t>(2 * i)] = static_cast<int>(x * 2147483647.0);
                second[static_cast<std::size_t>(2 * i + 1)] = static_cast<int>(-x * 2147483647.0 * 0.5);
            }
            sf_writef_int(file, second.data(), kRate);
        }
        sf_close(file);
    }
    ~TenMinuteReference() { QFile::remove(m_path); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

void BM_ReadTenMinuteReferenceWithTheDefaultLimit(benchmark::State& state)
{
    static const TenMinuteReference reference;
    const double before = peakResidentMb();
    std::size_t frames = 0;
    for (auto _ : state) {
        ToneMatchAudio audio = ToneMatchWav::read(reference.path());
        frames = audio.samples.size();
        benchmark::DoNotOptimize(audio.samples.data());
    }
    if (frames != static_cast<std::size_t>(300 * kRate)) state.SkipWithError("wrong frame count");
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["file_MB"] = static_cast<double>(QFile(reference.path()).size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_growth_MB"] = peakResidentMb() - before;
    state.counters["result_MB"] = static_cast<double>(frames * sizeof(float)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ReadTenMinuteReferenceWithTheDefaultLimit)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

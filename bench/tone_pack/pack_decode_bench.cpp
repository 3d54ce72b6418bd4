// Decoding packs at the limits: a 190 MiB pack (three model files of 63 MiB
// and one of 1 MiB, random so they are stored), and the lying bomb (100 MiB of
// zeros deflated, declared as 1 KiB), which the capped sink must stop at once.
// Reports the time per decode and the heap's peak above what was held before.
#include "features/tone_pack/infrastructure/quillo_pack_codec.h"
#include "heap_peak.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {

using namespace quillo::app;

constexpr qsizetype mib = 1024 * 1024;

QByteArray randomBytes(qsizetype size, unsigned seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937_64 rng(seed);
    for (qsizetype i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    return bytes;
}

const QByteArray& bigPack()
{
    static const QByteArray pack = [] {
        QuilloPackContent content;
        QuilloPackManifest& m = content.manifest;
        m.kind = QStringLiteral("preset");
        m.title = QStringLiteral("Grande");
        QuilloPackPresetEntry preset{QStringLiteral("presets/p1.json"), QStringLiteral("Som"), {}, {}};
        unsigned seed = 1;
        for (const qsizetype size : {63 * mib, 63 * mib, 63 * mib, 1 * mib}) {
            QByteArray bytes = randomBytes(size, seed++);
            const QString digest = quilloPackSha256(bytes);
            m.resources.push_back({digest, QuilloPackResourceType::nam, QStringLiteral("Amp"), true, size, {}});
            preset.resources.push_back(digest);
            content.files[digest] = std::move(bytes);
        }
        m.presets.push_back(preset);
        content.presets[preset.file] = {{"id", "1"}, {"name", "Som"}, {"values", QuilloPackJson::object()}, {"cabinetIrId", nullptr}};
        return quilloPackEncode(content);
    }();
    return pack;
}

// 100 MiB of zeros, deflated, then the central record made to declare 1 KiB.
const QByteArray& lyingBomb()
{
    static const QByteArray bomb = [] {
        QByteArray archive = quilloZipEncode({{QStringLiteral("zeros.bin"), QByteArray(100 * mib, '\0')}});
        const qsizetype end = archive.size() - 22;
        std::uint32_t cd = 0;
        std::memcpy(&cd, archive.constData() + end + 16, 4);
        const std::uint32_t declared = 1024;
        std::memcpy(archive.data() + cd + 24, &declared, 4);
        return archive;
    }();
    return bomb;
}

void BM_PackDecode_190MiB(benchmark::State& state)
{
    const QByteArray& pack = bigPack();
    quillo::bench::resetHeapPeak();
    for (auto _ : state) {
        QuilloPackContent content = quilloPackDecode(pack);
        benchmark::DoNotOptimize(content.files.size());
    }
    state.counters["pack_MiB"] = static_cast<double>(pack.size()) / mib;
    state.counters["heap_peak_MiB"] = static_cast<double>(quillo::bench::heapPeakSinceReset()) / mib;
    state.SetBytesProcessed(state.iterations() * pack.size());
}
BENCHMARK(BM_PackDecode_190MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PackDecode_LyingBomb(benchmark::State& state)
{
    const QByteArray& bomb = lyingBomb();
    quillo::bench::resetHeapPeak();
    for (auto _ : state) {
        try {
            quilloPackDecode(bomb);
            state.SkipWithError("the bomb was accepted");
        } catch (const QuilloPackException&) {
        }
    }
    state.counters["archive_KiB"] = static_cast<double>(bomb.size()) / 1024;
    state.counters["heap_peak_KiB"] = static_cast<double>(quillo::bench::heapPeakSinceReset()) / 1024;
}
BENCHMARK(BM_PackDecode_LyingBomb)->Unit(benchmark::kMicrosecond);

}  // namespace

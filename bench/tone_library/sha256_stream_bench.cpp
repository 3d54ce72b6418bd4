// Streamed SHA-256 of library files: the import hashes every file it copies,
// and the integrity check hashes the whole library. Reports bytes per second.
#include "features/tone_library/infrastructure/sha256_stream.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace quillo::app;

// A real (not sparse) file, so the figure includes reading it from the page cache.
QString makeFile(QTemporaryDir& dir, qint64 bytes)
{
    const QString path = dir.filePath(QStringLiteral("bench.bin"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    std::mt19937 rng(1);
    for (char& c : chunk) c = static_cast<char>(rng());
    for (qint64 left = bytes; left > 0; left -= chunk.size()) file.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    return path;
}

void BM_Sha256_HashFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const qint64 bytes = state.range(0) << 20;
    const QString path = makeFile(dir, bytes);
    for (auto _ : state) benchmark::DoNotOptimize(sha256OfFile(path));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_Sha256_HashFile)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_Sha256_CopyAndHash(benchmark::State& state)
{
    QTemporaryDir dir;
    const qint64 bytes = state.range(0) << 20;
    const QString path = makeFile(dir, bytes);
    const QString copy = dir.filePath(QStringLiteral("copy.part"));
    for (auto _ : state) benchmark::DoNotOptimize(copyAndSha256(path, copy));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_Sha256_CopyAndHash)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace


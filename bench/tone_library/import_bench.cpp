// Importing a guitarist's download folder: 500 impulse responses of mixed
// formats and 50 amplifier models, with some other files among them, nested
// in sub-folders. Reports the preview (expansion, hashing, analyses and the
// engine test of each model in the real probe) and the commit (copy, hash,
// sidecar, engine copy of every IR, index saves) as wall-clock times.
#include "features/tone_library/application/tone_intelligence.h"
#include "nam_files.h"
#include "wav_bytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace quillo::app;

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

void makeDownloads(const QString& folder)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
        const QString sub = folder + QStringLiteral("/pack%1/").arg(i / 50);
        const auto frames = static_cast<std::size_t>(2000 + rng() % 20000);
        auto ir = test::decayingIr(frames, 0.2 + 0.001 * i, rng() % 200);
        switch (i % 4) {
        case 0: write(sub + QStringLiteral("cab%1.wav").arg(i), test::plainWav(ir, 1, 48000, 32, true)); break;
        case 1: {
            std::vector<double> stereo;
            for (double v : ir) stereo.insert(stereo.end(), {v, 0.8 * v});
            write(sub + QStringLiteral("cab%1.wav").arg(i), test::plainWav(stereo, 2, 44100, 24));
            break;
        }
        case 2: write(sub + QStringLiteral("cab%1.WAV").arg(i), test::plainWav(ir, 1, 96000, 16)); break;
        default: write(sub + QStringLiteral("cab%1.wav").arg(i), test::plainWav(ir, 1, 44100, 16)); break;
        }
    }
    // Variants of the built-in LSTM, each with other bytes, as downloaded captures of one amp would be.
    QFile builtIn(QStringLiteral(QUILLO_SOURCE_DIR "/assets/nam/lstm.nam"));
    builtIn.open(QIODevice::ReadOnly);
    const test::NamJson base = test::NamJson::parse(builtIn.readAll().toStdString());
    for (int i = 0; i < 50; ++i) {
        test::NamJson model = base;
        for (auto& w : model["weights"]) w = w.get<double>() * (1.0 + 1e-4 * i);
        write(folder + QStringLiteral("/amps/amp%1.nam").arg(i), test::namBytes(model));
    }
    for (int i = 0; i < 20; ++i) write(folder + QStringLiteral("/pack%1/leia-me%2.txt").arg(i % 10).arg(i), "obrigado por baixar");
    write(folder + QStringLiteral("/amps/capa.jpg"), QByteArray(200000, 'j'));
}

ToneLibraryServices services()
{
    return toneLibraryServices(ToneIntelligence(ToneEngineProbe(QStringLiteral(QUILLO_TONE_PROBE_PATH))));
}

void BM_Import_PreviewAndCommit(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString downloads = dir.filePath(QStringLiteral("downloads"));
        makeDownloads(downloads);
        auto library = ToneLibrary::open(dir.filePath(QStringLiteral("lib")), services());
        state.ResumeTiming();

        const auto t0 = std::chrono::steady_clock::now();
        const auto candidates = library->preview({downloads}).result();
        const auto t1 = std::chrono::steady_clock::now();
        const auto outcomes = library->commit(candidates).result();
        const auto t2 = std::chrono::steady_clock::now();

        state.PauseTiming();
        int imported = 0;
        for (const auto& o : outcomes) imported += o.status == ToneImportStatus::imported;
        state.counters["candidates"] = static_cast<double>(candidates.size());
        state.counters["imported"] = imported;
        state.counters["preview_s"] = std::chrono::duration<double>(t1 - t0).count();
        state.counters["commit_s"] = std::chrono::duration<double>(t2 - t1).count();
        library->close().waitForFinished();
        library.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Import_PreviewAndCommit)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

// What start-up does with the user's presets, for 10 000 of them (with the
// ready-made ones and a vault in step, as after any earlier start): the
// preferences opened, the vault merged back (the start-up service), the
// ready-made seeding (which finds every ready-made preset there), and the
// list that MY PRESETS shows. Everything lives in a temporary home folder.
#include "features/presets/factory_presets.h"
#include "features/presets/preset_stores.h"
#include "features/presets/preset_vault.h"
#include "features/presets/ready_made_presets.h"
#include "shared/preferences_store.h"

#include "offscreen_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace quillo::app;

QTemporaryDir& home() { return quillo::bench::coreApplicationHome(); }

void ensureApplication() { quillo::bench::coreApplicationHome(); }

QString preferencesPath() { return home().filePath(QStringLiteral("quillo_preferences.json")); }

// The preferences and vault of a player with `count` presets, made once per count.
void prepare(int count)
{
    static int prepared = -1;
    if (prepared == count) return;
    ensureApplication();
    QuilloPresetVault::waitForIdle();
    QFile::remove(preferencesPath());
    QFile::remove(preferencesPath() + QStringLiteral(".bak"));
    QDir(QFileInfo(QuilloPresetVault::filePath()).path()).removeRecursively();
    {
        PreferencesStore preferences(preferencesPath());
        QList<QuilloUserPreset> presets;
        const auto& factory = quilloFactoryPresets();
        for (int i = 0; i < count; ++i) {
            QuilloPresetValues values = factory.at(static_cast<std::size_t>(i % 8))->copy();
            values.guitarVolume = (i % 100) / 10.0;
            presets.push_back({QString::number(1765650000000000LL + i), QStringLiteral("Meu preset %1").arg(i), values,
                               std::nullopt});
        }
        QuilloUserPresetStore store(preferences);
        store.saveAll(presets);
        QuilloReadyMadePresets::seed(store, preferences, [](const QString&) {});
        QuilloPresetVault::restore(preferences).waitForFinished();
        QuilloPresetVault::waitForIdle();
    }
    prepared = count;
}

// From opening the preferences to the list MY PRESETS shows.
void BM_StartupPresetWork(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    prepare(count);
    for (auto _ : state) {
        PreferencesStore preferences(preferencesPath());
        QuilloPresetVault::restore(preferences).waitForFinished();
        QuilloUserPresetStore store(preferences);
        QuilloReadyMadePresets::seed(store, preferences, [](const QString&) {});
        const QList<QuilloUserPreset> shown = store.loadAll();
        benchmark::DoNotOptimize(shown.size());
        QuilloPresetVault::waitForIdle();
    }
}
BENCHMARK(BM_StartupPresetWork)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pieces alone: the vault merged back, and the seeding.
void BM_StartupVaultRestore(benchmark::State& state)
{
    prepare(static_cast<int>(state.range(0)));
    PreferencesStore preferences(preferencesPath());
    for (auto _ : state) QuilloPresetVault::restore(preferences).waitForFinished();
}
BENCHMARK(BM_StartupVaultRestore)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartupReadyMadeSeeding(benchmark::State& state)
{
    prepare(static_cast<int>(state.range(0)));
    PreferencesStore preferences(preferencesPath());
    QuilloUserPresetStore store(preferences);
    for (auto _ : state) QuilloReadyMadePresets::seed(store, preferences, [](const QString&) {});
    QuilloPresetVault::waitForIdle();
}
BENCHMARK(BM_StartupReadyMadeSeeding)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

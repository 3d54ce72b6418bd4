// Planning and applying the import of a pack of 20 presets and 10 impulse
// responses into a real temporary library and preferences store (analysis
// without the probe program). Apply is undone, untimed, after each run.
#include "features/presets/preset_stores.h"
#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_library/application/tone_library_access.h"
#include "features/tone_pack/application/quillo_pack_service.h"
#include "shared/preferences_store.h"
#include "wav_bytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace quillo::app {
namespace {

// QCoreApplication keeps references to argc and argv, so they are static and outlive the
// application. The application itself is a function-local static, made once per process.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "app_tone_pack_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

QuilloPackContent packOf20Presets10Irs()
{
    QuilloPackContent content;
    content.manifest.packId = QStringLiteral("bench");
    content.manifest.title = QStringLiteral("Bench");
    content.manifest.platform = QuilloPackPlatform::android;
    for (int i = 0; i < 10; ++i) {
        const QByteArray bytes = test::plainWav(test::decayingIr(8192, 0.2 + 0.05 * i), 1, 48000, 24);
        QuilloPackResource r;
        r.sha256 = quilloPackSha256(bytes);
        r.type = QuilloPackResourceType::ir;
        r.displayName = QStringLiteral("IR %1").arg(i);
        r.included = true;
        r.bytes = bytes.size();
        r.rights.license = QuilloPackLicense::own;
        content.files[r.sha256] = bytes;
        content.manifest.resources.push_back(r);
    }
    for (int i = 0; i < 20; ++i) {
        const QString file = QStringLiteral("presets/p%1.json").arg(i + 1);
        QuilloPresetValues values(QStringLiteral("clean"));
        // Preset i points at response i % 10, so presets 0 and 10 share response 0, and each
        // response is used by exactly two presets.
        values.cabinetIrId = QStringLiteral("lib:") + content.manifest.resources[i % 10].sha256;
        values.presetLevelMatchingDb = 3.0;
        content.presets[file] = QuilloUserPreset{QString::number(i), QStringLiteral("Som %1").arg(i), values, std::nullopt}.toJson();
        content.manifest.presets.push_back(
            {file, QStringLiteral("Som %1").arg(i), {content.manifest.resources[i % 10].sha256},
             {QuilloPackPlatform::android, QStringLiteral("clean"), 1.0}});
    }
    // Encoding and then decoding makes the content the same as what a real import reads back.
    return quilloPackDecode(quilloPackEncode(content));
}

// Members are built in declaration order: the temporary directory comes before the paths inside
// it, and preferences come before the presets store made from them. Destruction runs in reverse,
// so the directory is removed last.
struct BenchHome {
    QTemporaryDir dir;
    PreferencesStore preferences{dir.filePath(QStringLiteral("prefs.json"))};
    std::unique_ptr<QuilloPackAppLibrary> library = quilloPackLibrary(toneLibraryAccess(ToneLibrary::open(
        dir.filePath(QStringLiteral("quillo_library")), toneLibraryServices(ToneIntelligence(std::nullopt)))));
    std::unique_ptr<QuilloPackAppPresets> presets = quilloPackPresets(preferences);
    QuilloFactoryLevels levels = QuilloFactoryLevels::current();
    QuilloPackContent content = packOf20Presets10Irs();

    // The library is closed before its directory is deleted.
    ~BenchHome() { library->close(); }
    // Existing preset names are passed to the planner, together with the factory level lookup and
    // the maximum level.
    QuilloPackImportPlan plan()
    {
        QStringList names;
        for (const auto& p : presets->loadAll()) names.push_back(p.name);
        return quilloPlanImport(content, names, levels.lookup(), *library, levels.maxLevelDb);
    }
};

void BM_PlanImport20Presets10Irs(benchmark::State& state)
{
    application();
    BenchHome home;
    for (auto _ : state) benchmark::DoNotOptimize(home.plan());
}
BENCHMARK(BM_PlanImport20Presets10Irs)->Unit(benchmark::kMillisecond);

void BM_ApplyImport20Presets10Irs(benchmark::State& state)
{
    application();
    BenchHome home;
    for (auto _ : state) {
        // The plan, the work path and the empty record are built untimed, so only
        // quilloApplyImport is measured.
        state.PauseTiming();
        QuilloPackImportPlan plan = home.plan();
        const QString workDir = home.dir.filePath(QStringLiteral("work"));
        QuilloPackImportRecord record;
        state.ResumeTiming();
        quilloApplyImport(*home.library, plan, *home.presets, workDir, record);
        state.PauseTiming();
        // Every iteration must import all 10 responses and all 20 presets; otherwise the run is
        // marked as failed.
        if (record.newResources.size() != 10 || record.presetIds.size() != 20) state.SkipWithError("import incomplete");
        // Removing the work directory and undoing the import returns the library and presets to
        // their starting state, so each iteration imports into the same home.
        QDir(workDir).removeRecursively();
        quilloUndoImport(*home.library, *home.presets, record);
        state.ResumeTiming();
    }
}
// A fixed count of five keeps the number of real file writes and undos small.
BENCHMARK(BM_ApplyImport20Presets10Irs)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quillo::app

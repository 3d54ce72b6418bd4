// The guitarist's own tone library in the live rig, with the real engine
// library: an impulse response and an amplifier model imported into a fresh
// library (the model judged by the real probe) are offered by the block
// editor's amplifier and cabinet lists, and picking them puts them in the
// engine. The model is heard by comparing the output with the reference
// output of that model; the impulse response by the notches it carves.
#include "qt/screen_grab.h"
#include "qt/wait_until.h"
#include "real_engine_rig.h"
#include "setup_sheet_rows.h"
#include "signal_files.h"
#include "test_data.h"

#include "design_system/bottom_sheet.h"
#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/presets/preset_stores.h"
#include "features/presets/tamiro_preamp.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/rig/guitar_settings.h"
#include "features/setup_editor/live_setup_screen.h"
#include "features/setup_editor/setup_sheets.h"
#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_library/application/tone_library.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/infrastructure/tone_engine_probe.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

using namespace quillo::app;
using quillo::test::RealEngineRig;

using quillo::app::test::levelAtDb;
using quillo::app::test::rowNamed;
using quillo::app::test::sine;
using quillo::app::test::writeFloatWav;

namespace {

constexpr int kRate = 48000;
constexpr int kCombDelay = 48;  // 1 ms: notches at 500, 1500, 2500 Hz …, peaks at 1, 2, 3 kHz …

std::vector<float> readWav(const std::filesystem::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

std::vector<float> render(const RealEngineRig& rig, const std::vector<float>& input)
{
    const auto at = [&](int n) { return static_cast<std::size_t>(n) < input.size() ? input[static_cast<std::size_t>(n)] : 0.0f; };
    return rig.render(at, static_cast<int>(input.size()));
}

// Normalised correlation at lag 0 over [from, to): 1 for the same shape at any level.
double correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t n = from; n < to && n < a.size() && n < b.size(); ++n) {
        ab += static_cast<double>(a[n]) * b[n];
        aa += static_cast<double>(a[n]) * a[n];
        bb += static_cast<double>(b[n]) * b[n];
    }
    return ab / std::sqrt(aa * bb + 1e-30);
}

class LibraryChoicesRealEngine : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The source is process-wide: later tests see no library again.
        ToneLibraryIrSource::setRootResolver({});
        ToneLibraryIrSource::replaceNamCache({});
        SnackBar::shared().dismiss();
    }
};

TEST_F(LibraryChoicesRealEngine, ImportedSoundsAreOfferedAndPickingThemLoadsThemIntoTheEngine)
{
    QUILLO_REQUIRE_TEST_DATA(nam, "nam");
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("biblioteca"));
    const QString downloads = dir.filePath(QStringLiteral("downloads"));
    ASSERT_TRUE(QDir().mkpath(downloads));

    // A comb: the direct sound and one echo 1 ms later, at equal level.
    std::vector<float> comb(1200, 0.0f);
    comb[0] = comb[kCombDelay] = 0.5f;
    const QString irFile = downloads + QStringLiteral("/Pente de Teste.wav");
    writeFloatWav(irFile, comb);
    const QString namFile = downloads + QStringLiteral("/Wavenet Ensaio.nam");
    ASSERT_TRUE(QFile::copy(QString::fromStdString((nam / "models" / "wavenet.nam").string()), namFile));

    QString irId, namId;
    {
        auto library = ToneLibrary::open(
            root, toneLibraryServices(ToneIntelligence(ToneEngineProbe(QStringLiteral(QUILLO_TONE_PROBE_PATH)))));
        const auto outcomes = library->commit(library->preview({irFile, namFile}).result()).result();
        ASSERT_EQ(outcomes.size(), 2u);
        for (const ToneImportOutcome& o : outcomes) {
            ASSERT_EQ(o.status, ToneImportStatus::imported) << o.message.toStdString();
            (o.sourcePath == irFile ? irId : namId) = QStringLiteral("lib:") + *o.id;
        }
        library->close().waitForFinished();
    }
    ToneLibraryIrSource::setRootResolver([root] { return root; });

    QTemporaryDir home;
    PreferencesStore preferences(home.filePath(QStringLiteral("preferences.json")));
    QuilloUserPresetStore presets(preferences);
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + QStringLiteral("/data"));
    QuilloCabinetIrManager cabinets(preferences, assets, QuilloCabinetIrManager::toneLibrary(),
                                    home.filePath(QStringLiteral("cabinet_irs")));
    QuilloInputCalibration calibration(preferences);
    QObject context;

    RealEngineRig rig(QUILLO_REAL_ENGINE_PATH);
    std::shared_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(rig.api);
    bridge->prepare();
    // Only the amplifier in the way, so its output can be set against the reference.
    QuilloPresetValues values(QStringLiteral("ensaio"));
    values.noiseGateOn = values.compressorOn = values.overdriveOn = values.cabinetOn = values.eqOn = false;
    values.delayOn = values.chorusOn = values.reverbOn = false;
    QuilloTamiroPreamp preampOff;
    preampOff.on = false;
    values.violaoJson = preampOff.toJson();
    values.applyTo(*bridge);

    const std::vector<float> input = readWav(nam / "input_48k.wav");
    const std::vector<float> reference = readWav(nam / "wavenet_out.wav");
    ASSERT_EQ(input.size(), 96000u);
    ASSERT_EQ(reference.size(), 96000u);
    const double builtIn = correlation(render(rig, input), reference, 0, input.size());

    {
        LiveSetupArgs args;
        args.presetName = QStringLiteral("ENSAIO");
        args.services = setupServicesFrom(presets, cabinets, calibration, bridge, &context);
        LiveSetupScreen screen(*bridge, values, std::move(args));
        screen.resize(1100, 800);
        screen.show();

        // The amplifier list offers the model by its name; picking it plays it.
        screen.openAmpSheet();
        QTRY_VERIFY(rowNamed(&screen, QStringLiteral("Wavenet Ensaio")) != nullptr);
        EXPECT_FALSE(quillo::test::grabPng(screen, QStringLiteral("setup_library_amp_choices"), QSize(1100, 800)).isEmpty());
        emit rowNamed(&screen, QStringLiteral("Wavenet Ensaio"))->tapped();
        QTRY_VERIFY(values.namUserId == namId);
        EXPECT_FALSE(bridge->namUserModelFailed());
        EXPECT_FALSE(bridge->currentModelBypassesCabinet());  // the model does not say it holds a cabinet
        EXPECT_EQ(screen.models().ampDisplayName(), QStringLiteral("Wavenet Ensaio"));
        QTRY_VERIFY(BottomSheet::openOn(&screen) == nullptr);

        const std::vector<float> played = render(rig, input);
        // The first 0.2 s hold the crossfade from the built-in model.
        const double library = correlation(played, reference, kRate / 5, input.size());
        EXPECT_GT(library, 0.99);
        EXPECT_LT(builtIn, 0.9);

        // The cabinet list offers the impulse response; picking it loads the engine copy.
        screen.openCabinetSheet();
        QTRY_VERIFY(rowNamed(&screen, QStringLiteral("Pente de Teste")) != nullptr);
        EXPECT_EQ(screen.models().libraryIrs().size(), 1);
        emit rowNamed(&screen, QStringLiteral("Pente de Teste"))->tapped();
        QTRY_VERIFY(screen.models().cabinetIrId() == irId);
        EXPECT_TRUE(values.cabinetOn);
        EXPECT_EQ(screen.models().selectedIrName(), QStringLiteral("Pente de Teste"));
        EXPECT_EQ(cabinets.selectedId(), irId);
        EXPECT_EQ(cabinets.pathForId(irId), root + QStringLiteral("/convertidos/") + irId.mid(4) + QStringLiteral(".wav"));
        QTRY_VERIFY(BottomSheet::openOn(&screen) == nullptr);
    }

    // The comb's notch against its peak an octave up, with and without it.
    const auto notchDepth = [&] {
        return levelAtDb(render(rig, sine(1000.0, 0.5)), 1000.0) - levelAtDb(render(rig, sine(500.0, 0.5)), 500.0);
    };
    const double withComb = notchDepth();
    ASSERT_TRUE(cabinets.selectIr(*bridge, QString::fromLatin1(QuilloCabinetIrManager::kDefaultId), false));
    const double plain = notchDepth();
    EXPECT_GT(withComb, 40.0);
    EXPECT_LT(std::abs(plain), 15.0);
    bridge->dispose();

    // A later start: a preset naming the model and the stored cabinet choice,
    // in a fresh engine once the live screen has warmed the library up; then
    // the same engine plays on the virtual interface.
    ::setenv("QUILLO_AUDIO_HOST", "virtual", 1);
    ::setenv("QUILLO_VIRTUAL_CLOCK", "own", 1);  // a late audio thread loses no input
    RealEngineRig next(QUILLO_REAL_ENGINE_PATH);
    auto fresh = QuilloEngineBridge::create(next.api);
    fresh->prepare();
    ToneLibraryIrSource::replaceNamCache({});
    ToneLibraryIrSource::warmUp().waitForFinished();
    QuilloPresetValues preset = values.copy();
    preset.cabinetOn = false;
    preset.applyTo(*fresh);
    EXPECT_FALSE(fresh->namUserModelFailed());
    EXPECT_GT(correlation(render(next, input), reference, kRate / 5, input.size()), 0.99);
    EXPECT_TRUE(cabinets.loadPersistedSelection(*fresh));

    ASSERT_TRUE(fresh->startAudio());
    QTest::qWait(400);
    fresh->takeOutputPeakHold();  // the start's own transient
    // The meter's reading, not a fixed time: a loaded machine may start the device late.
    double peak = 0.0;
    quillo::test::waitUntil(
        [&] {
            peak = std::max(peak, fresh->takeOutputPeakHold());
            return peak > 0.01;
        },
        10000);
    EXPECT_GT(20.0 * std::log10(std::max(peak, 1e-9)), -40.0);
    EXPECT_FALSE(fresh->namUserModelFailed());
    fresh->stopAudio();
    fresh->dispose();
    ::unsetenv("QUILLO_AUDIO_HOST");
}

}  // namespace

// A pack heard through the real engine library on the virtual audio host: a
// pack whose preset uses a comb impulse response is imported through the
// flow; the preset, opened from the block editor's MY PRESETS and applied,
// makes the engine load that response, and the output shows its notches.
#include "pack_flow_support.h"

#include "qt/wait_until.h"
#include "real_engine_rig.h"
#include "setup_sheet_rows.h"
#include "signal_files.h"

#include "design_system/bottom_sheet.h"
#include "engine_bridge/engine_bridge.h"
#include "features/presets/tamiro_preamp.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/rig/guitar_settings.h"
#include "features/setup_editor/live_setup_screen.h"
#include "features/setup_editor/setup_sheets.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "shared/asset_bundle.h"

#include <QTest>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace quillo::app::test {
namespace {

constexpr int kRate = 48000;
constexpr int kCombDelay = 48;  // 1 ms: notches at 500, 1500 Hz …, peaks at 1, 2 kHz …

// Both the tone library's root resolver and the QUILLO_AUDIO_HOST variable are process-wide.
// TearDown resets them before the base teardown so later tests start without them.
class PackRealEngine : public PackFlowTest {
protected:
    void TearDown() override
    {
        ToneLibraryIrSource::setRootResolver({});
        ::unsetenv("QUILLO_AUDIO_HOST");
        PackFlowTest::TearDown();
    }
};

TEST_F(PackRealEngine, TheImportedPresetLoadsItsImpulseResponseIntoTheEngine)
{
    PackSpec spec;
    // The IR is a two-tap comb, y[n] = 0.5·x[n] + 0.5·x[n−48]. At 500 Hz the period is 96 samples,
    // so 48 samples is half a period and the taps cancel. At 1 kHz, 48 samples is a whole period
    // and they add.
    spec.ir.assign(1200, 0.0);
    spec.ir[0] = spec.ir[kCombDelay] = 0.5;
    // Only the cabinet shapes the sound.
    spec.shape = [](QuilloPresetValues& v) {
        v.noiseGateOn = v.compressorOn = v.overdriveOn = v.eqOn = false;
        v.delayOn = v.chorusOn = v.reverbOn = false;
        QuilloTamiroPreamp off;
        off.on = false;
        v.violaoJson = off.toJson();
    };
    // The expected cabinet id is derived the same way the import names library files: "lib:" plus
    // the digest of the IR's WAV bytes.
    const QString libraryId = QStringLiteral("lib:") + quilloPackSha256(irWav(spec));
    ASSERT_TRUE(quilloImportPackFlow(page.get(), writeFile(files.filePath(QStringLiteral("pente.quillo")), makePack(spec))));
    // The resolver is pointed at the default library root, where the import stored the file, so
    // the cabinet manager can find the converted copy.
    ToneLibraryIrSource::setRootResolver([] { return ToneLibraryLocation::defaultRoot(); });

    ::setenv("QUILLO_AUDIO_HOST", "virtual", 1);
    quillo::test::RealEngineRig rig(QUILLO_REAL_ENGINE_PATH);
    std::shared_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(rig.api);
    bridge->prepare();

    PreferencesStore& preferences = PreferencesStore::shared();
    QuilloUserPresetStore presets(preferences);
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + QStringLiteral("/data"));
    QuilloCabinetIrManager cabinets(preferences, assets, QuilloCabinetIrManager::toneLibrary(),
                                    files.filePath(QStringLiteral("cabinet_irs")));
    QuilloInputCalibration calibration(preferences);
    QObject context;
    // The default cabinet is selected first, so the "before" measurement runs through a known IR
    // and the later change comes from the pack alone.
    ASSERT_TRUE(cabinets.selectIr(*bridge, QString::fromLatin1(QuilloCabinetIrManager::kDefaultId), false));

    // notchDepth renders a 1 kHz and a 500 Hz sine and returns the first level minus the second,
    // in dB. The comb's peak-to-notch gap makes it large, and a flat cabinet keeps it near zero.
    // Input past the end of the vector reads as silence.
    const auto notchDepth = [&] {
        const auto render = [&](const std::vector<float>& x) {
            return rig.render([&](int n) { return static_cast<std::size_t>(n) < x.size() ? x[static_cast<std::size_t>(n)] : 0.0f; },
                              static_cast<int>(x.size()));
        };
        return levelAtDb(render(sine(1000.0, 0.5)), 1000.0) - levelAtDb(render(sine(500.0, 0.5)), 500.0);
    };

    QuilloPresetValues values(QStringLiteral("clean"));
    // The same shaping as the pack turns off every other block, so the two measurements differ
    // only by the cabinet.
    spec.shape(values);
    values.applyTo(*bridge);
    const double before = notchDepth();
    {
        LiveSetupArgs args;
        args.presetName = QStringLiteral("CLEAN");
        args.services = setupServicesFrom(presets, cabinets, calibration, bridge, &context);
        LiveSetupScreen screen(*bridge, values, std::move(args));
        screen.resize(1100, 800);
        screen.show();
        screen.openMyPresets();
        // The MY PRESETS sheet fills in asynchronously, so the test waits for the imported row
        // before tapping it.
        QTRY_VERIFY(rowNamed(&screen, QStringLiteral("Pente Limpo")) != nullptr);
        emit rowNamed(&screen, QStringLiteral("Pente Limpo"))->tapped();
        // Current only once the engine answered that it loaded the library's converted copy.
        QTRY_COMPARE(QuilloCabinetIrManager::currentId, libraryId);
        EXPECT_EQ(cabinets.pathForId(libraryId),
                  ToneLibraryLocation::defaultRoot() + QStringLiteral("/convertidos/") + libraryId.mid(4) + QStringLiteral(".wav"));
        EXPECT_EQ(screen.models().cabinetIrId(), libraryId);
        EXPECT_TRUE(values.cabinetOn);
        // The sheet must close after the tap before the screen is destroyed.
        QTRY_VERIFY(BottomSheet::openOn(&screen) == nullptr);
    }
    const double withPack = notchDepth();
    // The pack's comb must put more than 40 dB between 1 kHz and 500 Hz, while the default cabinet
    // keeps the gap under 15 dB either way.
    EXPECT_GT(withPack, 40.0);
    EXPECT_LT(std::abs(before), 15.0);
    bridge->dispose();
}

}  // namespace
}  // namespace quillo::app::test

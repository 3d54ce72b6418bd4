// The A/B comparison heard through the real engine library: a fresh library
// with two comb-filter impulse responses and two tiny models, one exactly
// twice as loud as the other (judged by the real probe), a factory card
// playing. The cabinets change the output spectrum as their combs predict; the
// models sound equally loud with level matching and 6 dB apart without; and
// leaving the comparison gives the card's output back.
#include "nam_files.h"
#include "real_engine_rig.h"
#include "tone_ui_fakes.h"
#include "signal_files.h"

#include "engine_bridge/engine_bridge.h"
#include "features/presets/factory_presets.h"
#include "features/presets/preset_values.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/domain/quillo_engine_profile.h"
#include "features/tone_library/infrastructure/tone_engine_probe.h"
#include "features/tone_library_live/tone_ab_live_engine.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace quillo::app;
using namespace quillo::app::test;
using quillo::test::RealEngineRig;

namespace {

constexpr int kRate = 48000;

// The direct sound and one echo `delay` samples later at the same level:
// notches at odd multiples of rate / (2 delay), peaks at multiples of rate / delay.
std::vector<float> comb(int delay)
{
    std::vector<float> ir(1200, 0.0f);
    ir[0] = ir[static_cast<std::size_t>(delay)] = 0.5f;
    return ir;
}

// RMS level of the last half, in dB.
double levelDb(const std::vector<float>& x)
{
    double sum = 0.0;
    for (std::size_t n = x.size() / 2; n < x.size(); ++n) sum += double(x[n]) * x[n];
    return 10.0 * std::log10(sum / static_cast<double>(x.size() - x.size() / 2) + 1e-30);
}

std::vector<float> sineOut(const RealEngineRig& rig, double hz, double seconds = 1.0)
{
    return rig.render([hz](int n) { return static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * hz * n / kRate)); },
                      static_cast<int>(seconds * kRate));
}

// A guitar-like test signal: a few partials with a fixed seed of noise.
std::vector<float> programOut(const RealEngineRig& rig, double seconds = 2.0)
{
    auto noise = std::make_shared<std::mt19937>(7);
    return rig.render(
        [noise](int n) {
            const double t = static_cast<double>(n) / kRate;
            const double tone = 0.03 * std::sin(2.0 * std::numbers::pi * 196.0 * t) + 0.02 * std::sin(2.0 * std::numbers::pi * 392.0 * t) +
                                0.01 * std::sin(2.0 * std::numbers::pi * 1180.0 * t);
            return static_cast<float>(tone + 0.005 * std::uniform_real_distribution<double>(-1.0, 1.0)(*noise));
        },
        static_cast<int>(seconds * kRate));
}

class AbRealEngine : public ::testing::Test {
protected:
    void TearDown() override
    {
        ToneLibraryIrSource::setRootResolver({});
        ToneLibraryIrSource::replaceNamCache({});
        QuilloPresetValues::lastApplied = nullptr;
        QuilloCabinetIrManager::currentId.reset();
    }
};

TEST_F(AbRealEngine, RealEngineCombsModelsAtEqualLoudnessAndThePresetBack)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("biblioteca"));
    const QString downloads = dir.filePath(QStringLiteral("downloads"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    const QString irNarrow = downloads + QStringLiteral("/Pente 1 ms.wav");
    const QString irWide = downloads + QStringLiteral("/Pente 2 ms.wav");
    writeFloatWav(irNarrow, comb(48));  // notch at 500 Hz, peak at 1 kHz
    writeFloatWav(irWide, comb(96));    // peaks at 500 Hz and 1 kHz
    const QString namQuiet = downloads + QStringLiteral("/Amp Baixo.nam");
    const QString namLoud = downloads + QStringLiteral("/Amp Alto.nam");
    for (const auto& [path, scale] : {std::pair{namQuiet, 1.0}, std::pair{namLoud, 2.0}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(namBytes(scaledLstm(scale)));
    }

    const auto services = [] { return toneLibraryServices(ToneIntelligence(ToneEngineProbe(QStringLiteral(QUILLO_TONE_PROBE_PATH)))); };
    {
        auto library = ToneLibrary::open(root, services());
        const auto candidates = library->preview({irNarrow, irWide, namQuiet, namLoud}).result();
        for (const ToneImportCandidate& c : candidates)
            for (const ToneFinding& f : c.analysis.findings)
                if (f.severity >= ToneFindingSeverity::limitation) std::cerr << c.sourcePath.toStdString() << ": " << f.text().toStdString() << "\n";
        const auto outcomes = library->commit(candidates).result();
        for (const ToneImportOutcome& o : outcomes)
            ASSERT_EQ(o.status, ToneImportStatus::imported) << o.sourcePath.toStdString() << ": " << o.message.toStdString();
        library->close().waitForFinished();
    }
    ToneLibraryIrSource::setRootResolver([root] { return root; });

    QTemporaryDir home;
    PreferencesStore preferences(home.filePath(QStringLiteral("preferences.json")));
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + QStringLiteral("/data"));
    auto cabinets = std::make_shared<QuilloCabinetIrManager>(preferences, assets, QuilloCabinetIrManager::toneLibrary(),
                                                             home.filePath(QStringLiteral("cabinet_irs")));
    RealEngineRig rig(QUILLO_REAL_ENGINE_PATH);
    std::shared_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(rig.api);
    bridge->prepare();

    // The live screen's card, with its cabinet.
    QuilloPresetValues& card = *quilloFactoryPresets().at(0);
    // As the live screen does: the card, and once more after the audio has
    // started (a fresh engine's first second still moves).
    for (int pass = 0; pass < 2; ++pass) {
        card.applyTo(*bridge);
        ASSERT_TRUE(cabinets->selectIr(*bridge, card.cabinetIrId.value_or(cabinets->selectedId()), false));
        programOut(rig, 1.0);
    }
    programOut(rig, 5.0);
    const std::vector<float> before = programOut(rig);

    ToneLibraryControllerInputs inputs;
    inputs.engineAb = std::make_shared<ToneAbLiveEngine>([bridge] { return bridge; }, cabinets);
    inputs.opener = toneLibraryOpener(root, services);
    inputs.engineProfileId = QString::fromUtf8(currentEngineProfile.id.data(), static_cast<qsizetype>(currentEngineProfile.id.size()));
    inputs.applyIr = [](const QString&) { return finishedFuture(false); };
    inputs.applyNam = [](const QString&) { return finishedFuture(false); };
    ToneLibraryController controller(std::move(inputs));
    ASSERT_TRUE(settle(controller.open(), 60000));
    ASSERT_NE(controller.library(), nullptr) << controller.openError().value_or(QString()).toStdString();

    const auto byName = [&](const QString& name) {
        const auto items = controller.allItems();
        for (const ToneLibraryItem& item : *items)
            if (item.displayName == name) return item;
        ADD_FAILURE() << "no item " << name.toStdString();
        return ToneLibraryItem{};
    };
    const ToneLibraryItem narrow = byName(QStringLiteral("Pente 1 ms")), wide = byName(QStringLiteral("Pente 2 ms"));
    const ToneLibraryItem quiet = byName(QStringLiteral("Amp Baixo")), loud = byName(QStringLiteral("Amp Alto"));
    for (const auto* item : {&narrow, &wide, &quiet, &loud})
        ASSERT_TRUE(ToneLibraryController::abUsable(*item)) << item->displayName.toStdString();
    const double measured = *loud.analysis.probe->pluckRmsDbfs - *quiet.analysis.probe->pluckRmsDbfs;
    EXPECT_NEAR(measured, 6.02, 0.2);

    // Cabinets: the narrow comb takes 500 Hz out, the wide one keeps it.
    controller.openCompare(narrow);
    ToneAbSession* session = controller.compareSession();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(settle(session->setB(wide)));
    ASSERT_TRUE(settle(session->play(ToneAbSide::a)));
    ASSERT_EQ(session->playing(), ToneAbSide::a) << session->error().value_or(QString()).toStdString();
    const double narrowDip = levelAtDb(sineOut(rig, 500.0), 500.0) - levelAtDb(sineOut(rig, 1000.0), 1000.0);
    ASSERT_TRUE(settle(session->toggle()));
    ASSERT_EQ(session->playing(), ToneAbSide::b);
    const double wideDip = levelAtDb(sineOut(rig, 500.0), 500.0) - levelAtDb(sineOut(rig, 1000.0), 1000.0);
    EXPECT_LT(narrowDip, wideDip - 10.0);
    EXPECT_GT(wideDip, -8.0);
    EXPECT_EQ(preferences.getString(QuilloCabinetIrManager::kSelectedKey), std::nullopt);  // nothing stored
    ASSERT_TRUE(settle(controller.closeCompare()));

    // Models: equally loud with level matching.
    controller.openCompare(quiet);
    session = controller.compareSession();
    ASSERT_TRUE(settle(session->setB(loud)));
    EXPECT_TRUE(session->levelMatched());
    ASSERT_TRUE(settle(session->play(ToneAbSide::a)));
    ASSERT_EQ(session->playing(), ToneAbSide::a) << session->error().value_or(QString()).toStdString();
    programOut(rig, 0.5);
    const double quietMatched = levelDb(programOut(rig));
    ASSERT_TRUE(settle(session->toggle()));
    programOut(rig, 0.5);
    const double loudMatched = levelDb(programOut(rig));
    EXPECT_NEAR(loudMatched, quietMatched, 1.0);
    ASSERT_TRUE(settle(controller.closeCompare()));

    // Without the measurements the same two are 6 dB apart.
    ToneLibraryItem quietBare = quiet, loudBare = loud;
    quietBare.analysis.probe->pluckRmsDbfs.reset();
    loudBare.analysis.probe->pluckRmsDbfs.reset();
    {
        ToneAbSession bare(quietBare, {loudBare}, std::make_shared<ToneAbLiveEngine>([bridge] { return bridge; }, cabinets),
                           [&](const ToneLibraryItem& item) { return controller.library()->storedPath(item); });
        ASSERT_TRUE(settle(bare.setB(loudBare)));
        EXPECT_FALSE(bare.levelMatched());
        ASSERT_TRUE(settle(bare.play(ToneAbSide::a)));
        programOut(rig, 0.5);
        const double quietPlain = levelDb(programOut(rig));
        ASSERT_TRUE(settle(bare.play(ToneAbSide::b)));
        programOut(rig, 0.5);
        const double loudPlain = levelDb(programOut(rig));
        EXPECT_NEAR(loudPlain - quietPlain, 6.0, 1.0);
        ASSERT_TRUE(settle(bare.close()));
    }

    // "Sair (volta ao preset)": the card sounds as the card itself sends it.
    // The reference is the card sent again by hand after the same settling:
    // on a fresh engine the card's first seconds still drift (see the
    // closing note), so the output before the comparison is no steady mark.
    programOut(rig, 6.0);
    const std::vector<float> after = programOut(rig);
    card.applyTo(*bridge);
    ASSERT_TRUE(cabinets->selectIr(*bridge, card.cabinetIrId.value_or(cabinets->selectedId()), false));
    programOut(rig, 6.0);
    const std::vector<float> reference = programOut(rig);
    EXPECT_NEAR(levelAtDb(after, 196.0), levelAtDb(reference, 196.0), 0.1);
    EXPECT_NEAR(levelAtDb(after, 1180.0), levelAtDb(reference, 1180.0), 0.1);
    EXPECT_NEAR(levelDb(after), levelDb(reference), 0.1);
    std::cerr << "before the comparison (fresh engine): " << levelDb(before) - levelDb(reference) << " dB against the reference\n";
    EXPECT_EQ(controller.toast(), QStringLiteral("Comparação encerrada: o preset voltou como estava."));
    settle(controller.close());
    bridge->dispose();
}

}  // namespace

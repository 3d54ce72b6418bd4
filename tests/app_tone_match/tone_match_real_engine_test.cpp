// The tone-clone controller over the real engine on the virtual interface
// (white noise on the pickup): 8 s of the rig's own output through a known EQ
// (+6 dB at 1 kHz, -4 dB shelf at 200 Hz) become the reference file; a 5 s take
// in file mode is analysed by the real engine, the corrected cabinet plays,
// leaving while it plays brings the original back, and a save selects the
// clone as the kept cabinet.
#include "tone_match_fakes.h"

#include "engine_bridge/engine_bridge.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_match/application/tone_match_controller.h"
#include "features/tone_match/infrastructure/engine_tone_match_engine.h"
#include "features/tone_match/infrastructure/native_tone_match_analyzer.h"
#include "features/tone_library/application/tone_future.h"
#include "features/tone_match/presentation/tone_match_screen.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace quillo::app;
using quillo::test::waitUntil;

namespace {

// RBJ biquads at 48 kHz.
struct Biquad {
    // Transposed direct form II: z1 and z2 carry state between calls, so one Biquad filters one
    // stream in order, and each signal needs a fresh filter.
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    float run(float x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return float(y);
    }
};

Biquad peak(double hz, double db, double q)
{
    // A = 10^(dB/40), about 1.413 for +6 dB; w for 1 kHz at 48 kHz is 2π/48, about 0.131. All
    // coefficients are divided by a0, so a0 itself is implied as 1.
    const double a = std::pow(10.0, db / 40.0), w = 2 * std::numbers::pi * hz / 48000.0, al = std::sin(w) / (2 * q);
    const double a0 = 1 + al / a;
    return {(1 + al * a) / a0, -2 * std::cos(w) / a0, (1 - al * a) / a0, -2 * std::cos(w) / a0, (1 - al / a) / a0};
}

Biquad lowShelf(double hz, double db)
{
    const double a = std::pow(10.0, db / 40.0), w = 2 * std::numbers::pi * hz / 48000.0;
    // Shelf slope of 1, so alpha is sin(w)/2·√2; s is the 2√A·alpha term shared by the numerator
    // and the denominator.
    const double al = std::sin(w) / 2 * std::sqrt(2.0), c = std::cos(w), s = 2 * std::sqrt(a) * al;
    const double a0 = (a + 1) + (a - 1) * c + s;
    return {a * ((a + 1) - (a - 1) * c + s) / a0, 2 * a * ((a - 1) - (a + 1) * c) / a0,
            a * ((a + 1) - (a - 1) * c - s) / a0, -2 * ((a - 1) + (a + 1) * c) / a0, ((a + 1) + (a - 1) * c - s) / a0};
}

Biquad bandPass(double hz, double q)
{
    const double w = 2 * std::numbers::pi * hz / 48000.0, al = std::sin(w) / (2 * q), a0 = 1 + al;
    // Band-pass with a 0 dB peak: the numerator is alpha, 0, -alpha, so the centre frequency
    // passes at unit gain.
    return {al / a0, 0.0, -al / a0, -2 * std::cos(w) / a0, (1 - al) / a0};
}

// Third-octave band levels from 160 Hz to 5 kHz (filter bank), their mean removed.
std::vector<double> thirdOctaveBands(const std::vector<float>& signal)
{
    std::vector<double> bands;
    // 160 Hz times 2^(k/3) while at or below 5100 Hz gives k = 0..14: fifteen bands, the last near
    // 5080 Hz.
    for (double hz = 160.0; hz <= 5100.0; hz *= std::pow(2.0, 1.0 / 3.0)) {
        Biquad filter = bandPass(hz, 4.32);
        double energy = 0.0;
        for (size_t i = 0; i < signal.size(); ++i) {
            const float y = filter.run(signal[i]);
            // The first 4801 samples, about 0.1 s, are left out while the filter settles.
            if (i > 4800) energy += double(y) * y;
        }
        // The 1e-30 keeps log10 defined when a band is silent.
        bands.push_back(10.0 * std::log10(energy + 1e-30));
    }
    double mean = 0.0;
    for (double b : bands) mean += b / bands.size();
    // With the mean removed only the shape is compared, so an overall level difference between two
    // takes does not count.
    for (double& b : bands) b -= mean;
    return bands;
}

TEST(ToneMatchRealEngine, FileModeCloneIsAnalysedHeardAndKept)
{
    QTemporaryDir home;
    // Home and the XDG folders point into the temporary directory, so preferences, library and
    // cabinet files written by the test stay there.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    qputenv("QUILLO_VIRTUAL_CLOCK", "own");
    qputenv("QUILLO_VIRTUAL_INPUT", "noise");
    const auto api = EngineApi::open(QString::fromUtf8(QUILLO_REAL_ENGINE_PATH));
    std::shared_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(api);
    bridge->prepare();
    ASSERT_TRUE(bridge->startAudio());
    // Waits up to 20 s for the virtual interface to report an active input.
    ASSERT_TRUE(waitUntil([&] { return bridge->activeInputChannel() >= 0; }, 20000));

    // A library of one folder: the import copies the clone in under a fixed id.
    const QString libraryFolder = home.filePath(QStringLiteral("library"));
    QDir().mkpath(libraryFolder);
    const QString id = QString(64, QLatin1Char('c'));
    QuilloCabinetIrManager::Library library;
    library.pathFor = [&](const QString& wanted) -> std::optional<QString> {
        // mid(4) drops the "lib:" prefix; an id whose WAV is not in the folder yet resolves to
        // nothing.
        const QString path = libraryFolder + QStringLiteral("/") + wanted.mid(4) + QStringLiteral(".wav");  // after "lib:"
        if (QFile::exists(path)) return path;
        return std::nullopt;
    };
    library.nameFor = [](const QString&) { return std::optional<QString>(QStringLiteral("CLONE Teste")); };
    library.cachedName = library.nameFor;
    PreferencesStore preferences(home.filePath(QStringLiteral("preferences.json")));
    AssetBundle assets(QStringLiteral(QUILLO_CABINET_IR_DIR "/.."));
    auto manager = std::make_shared<QuilloCabinetIrManager>(preferences, assets, library, home.filePath(QStringLiteral("cabs")));
    // currentId is static and is checked later, so any value left over from another test is
    // cleared first.
    QuilloCabinetIrManager::currentId.reset();
    ASSERT_TRUE(manager->selectIr(*bridge, QStringLiteral("default_cabinet"), false));
    bridge->setNodeState(QuilloNodeId::cabinet, QuilloNodeState::on);  // the clone lives in the cabinet
    auto engine = std::make_shared<EngineToneMatchEngine>([bridge] { return bridge; }, manager);

    // 8 s of the rig's output through the EQ: the reference.
    ASSERT_TRUE(engine->startCapture(-1, 8.0));
    ASSERT_TRUE(waitUntil([&] { return engine->captureState().state == 2; }, 60000));
    std::vector<float> reference = engine->readCapture(2, engine->captureState().framesDone);
    // More than 7 s of the 8 requested must arrive.
    ASSERT_GT(reference.size(), 7u * 48000u);
    Biquad p = peak(1000, 6, 1.0), s = lowShelf(200, -4);
    // Every sample runs through the peak and then the shelf, each filter keeping its state across
    // the whole take.
    for (float& x : reference) x = s.run(p.run(x));
    const QString referencePath = home.filePath(QStringLiteral("referencia.wav"));
    ToneMatchWav::writeFloatMono(referencePath, reference);

    // The real page over this rig, driven through its controller.
    quillo::test::useBundledFont();
    ToneMatchScreenOptions options;
    options.engine = engine;
    options.keepAlive = [] { return std::any(); };
    options.configure = [&](ToneMatchController& c) {
        c.setTemporaryFolder([&] { return home.filePath(QStringLiteral("tmp")); });
        c.setAnalyzer([api](ToneMatchRequest r) { return nativeToneMatchAnalyzer(std::move(r), api); });
    };
    ToneMatchScreen screen([&](const QString& path) {
        // The import copies the clone into the library under the fixed id, which pathFor then
        // finds.
        QFile::copy(path, libraryFolder + QStringLiteral("/") + id + QStringLiteral(".wav"));
        return finishedFuture(id);
    }, options);
    ToneMatchController& controller = screen.controller();
    controller.setSource(ToneMatchSource::file);
    controller.loadRefFile(referencePath);
    controller.setSeconds(5);
    ASSERT_EQ(controller.blockReason(), std::nullopt);
    controller.startRecording();
    ASSERT_EQ(controller.phase(), ToneMatchPhase::recording) << controller.errorMessage().value_or(QString()).toStdString();
    // Waits for either outcome, so a failed analysis ends the wait early and the next assertion
    // prints its message.
    ASSERT_TRUE(waitUntil([&] { return controller.phase() == ToneMatchPhase::result || controller.phase() == ToneMatchPhase::setup; },
                          300000));
    ASSERT_EQ(controller.phase(), ToneMatchPhase::result) << controller.errorMessage().value_or(QString()).toStdString();
    const ToneMatchAnalysis& a = *controller.analysis();
    EXPECT_TRUE(a.ok);
    // File mode leaves confidence unmeasured.
    EXPECT_FALSE(a.confidence);  // "não medida"
    EXPECT_GT(a.errorBeforeDb, 0.0);
    // The correction must more than halve the error the analysis measured before it.
    EXPECT_LT(a.errorAfterDb, a.errorBeforeDb / 2.0) << a.errorBeforeDb << " -> " << a.errorAfterDb;

    // The clone plays; leaving unsaved brings the original back.
    controller.listenClone();
    EXPECT_EQ(controller.listen(), ToneMatchListen::clone);
    screen.view().rebuild();
    quillo::test::grabPng(screen, QStringLiteral("tone_match_live"), QSize(1280, 900));
    QuilloCabinetIrManager::currentId = QStringLiteral("elsewhere");
    controller.close();
    EXPECT_EQ(QuilloCabinetIrManager::currentId, QStringLiteral("default_cabinet"));

    // A save selects the clone and keeps the choice.
    controller.save(QStringLiteral("Teste"));
    ASSERT_TRUE(waitUntil([&] { return controller.phase() == ToneMatchPhase::saved; }, 30000));
    EXPECT_TRUE(controller.savedMessage()->contains(QStringLiteral("tocando agora")));
    EXPECT_EQ(manager->selectedId(), QStringLiteral("lib:") + id);
    // The choice is kept both in the manager and in the preferences file.
    EXPECT_EQ(preferences.getString(QuilloCabinetIrManager::kSelectedKey), QStringLiteral("lib:") + id);
    // The library's copy keeps its level: the keep-level chunk is in it.
    QFile kept(libraryFolder + QStringLiteral("/") + id + QStringLiteral(".wav"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("qltm"));
    kept.close();
    const QString beside = quillo::test::screenGrabFolder() + QStringLiteral("/tone_match_saved_clone.wav");
    QFile::remove(beside);
    // A copy next to the screen grabs, so the saved file can be inspected after the run.
    QFile::copy(kept.fileName(), beside);
    EXPECT_EQ(QuilloCabinetIrManager::currentId, QStringLiteral("lib:") + id);

    // The rig now sounds like the reference: a new take's band levels match it.
    ASSERT_TRUE(engine->startCapture(-1, 6.0));
    ASSERT_TRUE(waitUntil([&] { return engine->captureState().state == 2; }, 60000));
    const auto cloned = thirdOctaveBands(engine->readCapture(2, engine->captureState().framesDone));
    const auto wanted = thirdOctaveBands(reference);
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_NEAR(cloned[i], wanted[i], 1.5) << "band " << i << " (" << 160.0 * std::pow(2.0, i / 3.0) << " Hz)";

    bridge->stopAudio();
    bridge->dispose();
    // Clears the static id and the audio variables so later tests start clean.
    QuilloCabinetIrManager::currentId.reset();
    for (const char* name : {"QUILLO_AUDIO_HOST", "QUILLO_VIRTUAL_CLOCK", "QUILLO_VIRTUAL_INPUT"}) qunsetenv(name);
}

TEST(ToneMatchRealEngine, LiveModeWithTheTakeOnBothInputsMeasuresConfidence)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    // The take on input 1, the take through the EQ on input 2, looped by the virtual interface.
    std::vector<float> take(10 * 48000), through(take.size());
    uint32_t seed = 12345;
    Biquad p = peak(1000, 6, 1.0), s = lowShelf(200, -4);
    for (size_t i = 0; i < take.size(); ++i) {
        // Linear congruential noise from a fixed seed, so every run gets the same take; the top 24
        // bits scale to [-1, 1), then to ±0.2.
        seed = seed * 1664525u + 1013904223u;
        take[i] = 0.2f * (float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f);
        // The right channel is the take through the same EQ the file test uses, so the reference
        // input carries the take plus the EQ.
        through[i] = s.run(p.run(take[i]));
    }
    const QString wav = home.filePath(QStringLiteral("take.wav"));
    ASSERT_TRUE(quillo::test::writeStereoWav(wav, take, through));
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    qputenv("QUILLO_VIRTUAL_CLOCK", "own");
    qputenv("QUILLO_VIRTUAL_INPUT_WAV", wav.toUtf8());
    const auto api = EngineApi::open(QString::fromUtf8(QUILLO_REAL_ENGINE_PATH));
    std::shared_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(api);
    bridge->prepare();
    ASSERT_TRUE(bridge->startAudio());
    // Live mode needs a second input, so this also waits for two channels.
    ASSERT_TRUE(waitUntil([&] { return bridge->activeInputChannel() >= 0 && bridge->inputChannelCount() >= 2; }, 20000));

    PreferencesStore preferences(home.filePath(QStringLiteral("preferences.json")));
    AssetBundle assets(QStringLiteral(QUILLO_CABINET_IR_DIR "/.."));
    // An empty library, since this test never saves.
    auto manager = std::make_shared<QuilloCabinetIrManager>(preferences, assets, QuilloCabinetIrManager::Library{},
                                                            home.filePath(QStringLiteral("cabs")));
    QuilloCabinetIrManager::currentId.reset();
    ASSERT_TRUE(manager->selectIr(*bridge, QStringLiteral("default_cabinet"), false));
    bridge->setNodeState(QuilloNodeId::cabinet, QuilloNodeState::on);
    auto engine = std::make_shared<EngineToneMatchEngine>([bridge] { return bridge; }, manager);
    ToneMatchController controller(engine, [](const QString&) { return finishedFuture(QString()); });
    controller.setTemporaryFolder([&] { return home.filePath(QStringLiteral("tmp")); });
    controller.setAnalyzer([api](ToneMatchRequest r) { return nativeToneMatchAnalyzer(std::move(r), api); });
    controller.setSource(ToneMatchSource::live);
    ASSERT_GE(controller.refChannel(), 0);
    // Live mode must have picked a reference input other than the guitar's.
    ASSERT_NE(controller.refChannel(), controller.guitar());
    controller.setSeconds(5);
    controller.startRecording();
    ASSERT_EQ(controller.phase(), ToneMatchPhase::recording) << controller.errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return controller.phase() == ToneMatchPhase::result || controller.phase() == ToneMatchPhase::setup; },
                          300000));
    ASSERT_EQ(controller.phase(), ToneMatchPhase::result) << controller.errorMessage().value_or(QString()).toStdString();
    // Unlike file mode, live mode measures confidence, and the value must lie in (0, 1].
    ASSERT_TRUE(controller.analysis()->confidence);
    EXPECT_GT(*controller.analysis()->confidence, 0.0);
    EXPECT_LE(*controller.analysis()->confidence, 1.0);

    controller.close();
    controller.dispose();
    bridge->stopAudio();
    bridge->dispose();
    QuilloCabinetIrManager::currentId.reset();
    for (const char* name : {"QUILLO_AUDIO_HOST", "QUILLO_VIRTUAL_CLOCK", "QUILLO_VIRTUAL_INPUT_WAV"}) qunsetenv(name);
}

}  // namespace

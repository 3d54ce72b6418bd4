// The library page over the real engine on the virtual interface, with the
// live screen started on its first card (white noise on the input): "Ouvir
// agora no gabinete" on a dark cabinet changes the output's spectrum as the
// cabinet's own response predicts, and "Ouvir agora no amplificador" on a
// model that carries its own cabinet takes the cabinet out and changes the
// output again.
#include "live_screen_fixture.h"
#include "nam_files.h"
#include "processed_output_capture.h"
#include "qt/wait_until.h"
#include "signal_files.h"
#include "tone_ui_fakes.h"

#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/body_clone/tamiro_clone.h"
#include "features/live_screen/live_os_screen.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/infrastructure/tone_engine_probe.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "features/tone_library/presentation/panels/tone_item_detail.h"
#include "features/tone_library/presentation/tone_library_view.h"
#include "features/tone_library_live/tone_library_screen.h"

#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

#include <complex>
#include <numeric>

using namespace quillo::app;
using namespace quillo::app::test;
using quillo::test::octaveBandsDb;
using quillo::test::ProcessedOutputCapture;

namespace {

constexpr int kBands = 7;  // 62.5 Hz to 8 kHz

// A dark cabinet: the mean of 24 samples, flat in the lows, a null at 2 kHz, little above.
std::vector<float> darkCabinet()
{
    std::vector<float> ir(1024, 0.0f);
    for (int n = 0; n < 24; ++n) ir[static_cast<std::size_t>(n)] = 0.04f;
    return ir;
}

// The mean of |H|² over each octave band of octaveBandsDb, in dB: what the
// cabinet does to the band's energy of a flat input.
std::vector<double> responseBandsDb(const std::vector<float>& ir, double rate = 48000.0)
{
    constexpr std::size_t n = 8192;
    std::vector<std::complex<double>> bins(n);
    for (std::size_t i = 0; i < ir.size() && i < n; ++i) bins[i] = ir[i];
    QuilloTamiroClone::fft(bins, false);
    std::vector<double> energy(kBands, 0.0), count(kBands, 0.0);
    for (std::size_t k = 1; k < n / 2; ++k) {
        const int band = static_cast<int>(std::floor(std::log2(double(k) * rate / double(n) / 62.5)));
        if (band < 0 || band >= kBands) continue;
        energy[static_cast<std::size_t>(band)] += std::norm(bins[k]);
        count[static_cast<std::size_t>(band)] += 1.0;
    }
    std::vector<double> out;
    for (int b = 0; b < kBands; ++b)
        out.push_back(10.0 * std::log10(std::max(energy[static_cast<std::size_t>(b)] / count[static_cast<std::size_t>(b)], 1e-30)));
    return out;
}

// The bands with their mean over the compared bands removed (only the shape counts).
std::vector<double> shape(std::vector<double> bands)
{
    bands.resize(kBands);
    const double mean = std::accumulate(bands.begin(), bands.end(), 0.0) / kBands;
    for (double& b : bands) b -= mean;
    return bands;
}

// The output's bands once the sound has settled: a loaded machine may still be
// loading the new cabinet or crossfading to it, so two takes in a row must agree.
std::vector<double> outputBands(QuilloEngineBridge& bridge)
{
    const auto take = [&] {
        ProcessedOutputCapture capture(bridge, 2.0);
        return octaveBandsDb(capture.finish());
    };
    std::vector<double> last = take();
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::vector<double> now = take();
        bool settled = now.size() == last.size();
        for (std::size_t b = 0; settled && b < now.size() && b < std::size_t(kBands); ++b)
            settled = std::abs(now[b] - last[b]) < 1.0;  // the noise alone moves a band by less
        if (settled) return now;
        last = std::move(now);
    }
    return last;
}

class PageRealEngine : public ::testing::Test {
protected:
    void TearDown() override
    {
        ToneLibraryIrSource::setRootResolver({});
        ToneLibraryIrSource::replaceNamCache({});
        QuilloCabinetIrManager::currentId.reset();
        QuilloPresetValues::lastApplied = nullptr;
        for (const char* name : {"QUILLO_AUDIO_HOST", "QUILLO_VIRTUAL_CLOCK", "QUILLO_VIRTUAL_INPUT", "QUILLO_VIRTUAL_INPUT_DBFS"})
            qunsetenv(name);
    }
};

TEST_F(PageRealEngine, UseNowLoadsTheCabinetAsItsResponsePredictsAndAModelWithItsOwnCabinetBypassesIt)
{
    quillo::test::ScopedHome home;
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    qputenv("QUILLO_VIRTUAL_CLOCK", "own");  // a late audio thread loses no input
    qputenv("QUILLO_VIRTUAL_INPUT", "noise");
    qputenv("QUILLO_VIRTUAL_INPUT_DBFS", "-24");

    // The library: a dark cabinet and a model that says it carries a cabinet, judged by the real probe.
    const QString downloads = home.path() + QStringLiteral("/downloads");
    ASSERT_TRUE(QDir().mkpath(downloads));
    const QString cabinet = downloads + QStringLiteral("/Gabinete escuro.wav");
    writeFloatWav(cabinet, darkCabinet());
    const QString model = downloads + QStringLiteral("/Amp com caixa.nam");
    {
        NamJson j = scaledLstm(1.0);
        j["metadata"]["gear_type"] = "amp_cab";
        QFile f(model);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(namBytes(j));
    }
    const auto intelligence = [] { return ToneIntelligence(ToneEngineProbe(QStringLiteral(QUILLO_TONE_PROBE_PATH))); };
    {
        auto library = ToneLibrary::open(ToneLibraryLocation::defaultRoot(), toneLibraryServices(intelligence()));
        const auto outcomes = library->commit(library->preview({cabinet, model}).result()).result();
        for (const ToneImportOutcome& o : outcomes) ASSERT_EQ(o.status, ToneImportStatus::imported) << o.message.toStdString();
        library->close().waitForFinished();
    }

    PreferencesStore preferences(home.path() + QStringLiteral("/preferences.json"));
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + QStringLiteral("/data"));
    std::shared_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
    {
        LiveOsScreen live(quillo::test::quietLiveOptions([&]() -> QuilloEngineBridge& { return *bridge; }, preferences, assets,
                                                         home.path()),
                          {});
        live.resize(1280, 720);
        live.show();
        ASSERT_TRUE(quillo::test::waitUntil([&] { return live.controller().isStarted(); }, 20000));
        ASSERT_TRUE(quillo::test::waitUntil([&] { return bridge->activeInputChannel() >= 0; }, 10000));

        ToneLibraryScreenOptions options;
        options.engineOf = [bridge] { return bridge; };
        options.watchProgramBridge = false;
        options.intelligence = intelligence;
        options.irManager = std::make_shared<QuilloCabinetIrManager>(preferences, assets);
        ToneLibraryScreen page(std::move(options));
        page.resize(1280, 800);
        page.show();
        ASSERT_TRUE(quillo::test::waitUntil([&] { return !page.controller().loading(); }, 60000));
        ASSERT_NE(page.controller().library(), nullptr) << page.controller().openError().value_or(QString()).toStdString();
        const auto itemNamed = [&](const QString& name) {
            for (const ToneLibraryItem& item : *page.controller().allItems())
                if (item.displayName == name) return item;
            ADD_FAILURE() << "no item " << name.toStdString();
            return ToneLibraryItem{};
        };
        const auto useNow = [&](const QString& name, const QString& button) {
            page.controller().select(itemNamed(name).id);
            drainEvents();
            ToneItemDetail* detail = page.view().paneDetail();
            ASSERT_NE(detail, nullptr);
            QPushButton* b = detail->buttonNamed(button);
            ASSERT_NE(b, nullptr) << detail->texts().join(QStringLiteral(" | ")).toStdString();
            // The previous card's message may still show: wait for this card's own.
            const QString previous = page.view().toastText();
            b->click();
            ASSERT_TRUE(quillo::test::waitUntil(
                [&] { return !page.view().toastText().isEmpty() && page.view().toastText() != previous; }, 10000));
        };

        // The card plays with its cabinet off: the whole change is the new cabinet's.
        const std::vector<double> before = outputBands(*bridge);
        useNow(QStringLiteral("Gabinete escuro"), QStringLiteral("Ouvir agora no gabinete"));
        EXPECT_EQ(page.view().toastText(),
                  QStringLiteral("Tocando agora no gabinete: Gabinete escuro. Para guardar no preset, salve o preset no LIVE."));
        const std::vector<double> dark = outputBands(*bridge);
        const std::vector<double> predicted = shape(responseBandsDb(darkCabinet()));
        std::vector<double> measured(kBands);
        for (int b = 0; b < kBands; ++b) measured[static_cast<std::size_t>(b)] = dark[static_cast<std::size_t>(b)] - before[static_cast<std::size_t>(b)];
        measured = shape(measured);
        for (int b = 0; b < kBands; ++b) {
            std::printf("band %d: predicted %+.1f dB, measured %+.1f dB\n", b, predicted[static_cast<std::size_t>(b)],
                        measured[static_cast<std::size_t>(b)]);
            EXPECT_NEAR(measured[static_cast<std::size_t>(b)], predicted[static_cast<std::size_t>(b)], 2.0) << "band " << b;
        }
        EXPECT_LT(predicted[6] - predicted[0], -12.0);  // the test's cabinet is plainly dark
        EXPECT_EQ(preferences.getString(QuilloCabinetIrManager::kSelectedKey),
                  QStringLiteral("lib:") + itemNamed(QStringLiteral("Gabinete escuro")).id);

        // The model with its own cabinet: the dark cabinet goes out, the highs come back.
        useNow(QStringLiteral("Amp com caixa"), QStringLiteral("Ouvir agora no amplificador"));
        EXPECT_TRUE(page.view().toastText().startsWith(QStringLiteral("Tocando agora no amplificador: Amp com caixa.")))
            << page.view().toastText().toStdString();
        EXPECT_EQ(bridge->lastNodeState(QuilloNodeId::cabinet), QuilloNodeState::bypass);
        const std::vector<double> amp = outputBands(*bridge);
        const double darkTilt = dark[6] - dark[0], ampTilt = amp[6] - amp[0];
        std::printf("8 kHz against 62.5 Hz: %.1f dB with the dark cabinet, %.1f dB with the model alone\n", darkTilt, ampTilt);
        EXPECT_GT(ampTilt, darkTilt + 15.0);
    }
    bridge->stopAudio();
    bridge->dispose();
}

}  // namespace

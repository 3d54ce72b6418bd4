// A tap on a live card with the real engine running on the virtual interface
// (QUILLO_AUDIO_HOST=virtual, 48 kHz, the audio thread in real time):
//  - the time the tap holds the UI thread (LiveScreenController::tapCard: the
//    card's messages, cabinet response and, with a model change, the amplifier
//    model), between two cards on the same model (QUILLOV460B PALCO and QUILLO
//    PX PALCO) and two on different models (QUILLOV460B PALCO and SOLO BOOST);
//  - the time from the start of the tap until the engine's output has the new
//    card's sound: white noise on the input, the output recorded by the
//    engine's capture, and the first 10 ms window (hop 1 ms) after the tap whose
//    high-band share (above 4 kHz) is past half-way, in dB, between the two
//    cards' settled values. This is the engine's output, before the output
//    device's own buffer.
#include "processed_output_capture.h"

#include "features/live_os/live_screen_controller.h"
#include "features/live_os/quillo_engine_bridge.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace quillo::app;

namespace {

constexpr double kRate = 48000.0;

// One application, one running engine and one live screen controller for the
// whole program.
struct LiveRig {
    LiveRig()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QUILLO_AUDIO_HOST", "virtual");
        qputenv("QUILLO_VIRTUAL_INPUT", "noise");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        app = std::make_unique<QApplication>(argc, argv);
        preferences = std::make_unique<PreferencesStore>(home.path() + "/preferences.json");
        assets = std::make_unique<AssetBundle>(QStringLiteral(QUILLO_PROGRAM_DIR "/data"));
        bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
        LiveScreenController::Options o;
        o.bridge = [this]() -> QuilloEngineBridge& { return *bridge; };
        o.preferences = preferences.get();
        o.assets = assets.get();
        o.cabinetFolder = home.path() + "/cabinet_irs";
        o.startMidi = false;
        o.startPedals = false;
        o.seedReadyMade = [] {};
        controller = std::make_unique<LiveScreenController>(std::move(o), LiveScreenArguments{});
        controller->start();
        for (int i = 0; i < 100 && !controller->isStarted(); ++i) quillo::test::runEventLoopFor(20);
        if (!controller->isStarted()) throw std::runtime_error("the live screen did not start");
    }

    int argc = 1;
    char name[16] = "app_live_bench";
    char* argv[2] = {name, nullptr};
    QTemporaryDir home;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<AssetBundle> assets;
    std::unique_ptr<QuilloEngineBridge> bridge;
    std::unique_ptr<LiveScreenController> controller;
};

LiveRig& rig()
{
    static LiveRig r;
    return r;
}

int otherCard(const benchmark::State& state) { return state.range(0) != 0 ? 6 : 5; }

// The high-band share (above 4 kHz, in dB) of each 10 ms window, hop 1 ms,
// by a one-pole split: the band's energy against the whole.
std::vector<double> highShareTrack(const std::vector<float>& x)
{
    constexpr int window = 480, hop = 48;
    const double a = std::exp(-2.0 * M_PI * 4000.0 / kRate);
    std::vector<double> high(x.size());
    double low = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        low = (1.0 - a) * x[i] + a * low;
        high[i] = x[i] - low;
    }
    std::vector<double> track;
    for (std::size_t start = 0; start + window <= x.size(); start += hop) {
        double all = 0.0, top = 0.0;
        for (std::size_t i = start; i < start + window; ++i) {
            all += double(x[i]) * x[i];
            top += high[i] * high[i];
        }
        track.push_back(10.0 * std::log10(std::max(top, 1e-30) / std::max(all, 1e-30)));
    }
    return track;
}

}  // namespace

static void BM_LiveCardTap_UiThread(benchmark::State& state)
{
    LiveRig& r = rig();
    const int cards[2] = {0, otherCard(state)};
    int next = 1;
    for (auto _ : state) {
        r.controller->tapCard(cards[next]);
        state.PauseTiming();
        next = 1 - next;
        quillo::test::runEventLoopFor(30);  // the audio thread takes the messages
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LiveCardTap_UiThread)->ArgName("modelChange")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(40);

static void BM_LiveCardTap_UntilHeard(benchmark::State& state)
{
    LiveRig& r = rig();
    const int cards[2] = {0, otherCard(state)};
    int next = 1;
    constexpr int kHop = 48;
    for (auto _ : state) {
        // Settle on the current card, record 1.5 s and tap a third of the way in.
        quillo::test::runEventLoopFor(800);
        quillo::test::ProcessedOutputCapture capture(*r.bridge, 1.5);
        quillo::test::runEventLoopFor(400);
        const int tapFrame = capture.framesDone();
        r.controller->tapCard(cards[next]);
        next = 1 - next;
        const std::vector<float> x = capture.finish();
        const std::vector<double> track = highShareTrack(x);
        const std::size_t tapWindow = static_cast<std::size_t>(tapFrame) / kHop;
        if (tapWindow < 20 || tapWindow + 100 > track.size()) {
            state.SkipWithError("tap outside the recording");
            break;
        }
        const double before = track[tapWindow - 15];  // a window ending before the tap
        const double after = track.back();
        const double half = 0.5 * (before + after);
        std::optional<std::size_t> heard;
        for (std::size_t w = tapWindow; w < track.size() && !heard; ++w)
            if ((after > before) == (track[w] > half)) heard = w;
        if (!heard || std::abs(after - before) < 6.0) {
            state.SkipWithError("the two cards did not differ in the output");
            break;
        }
        // The window's end: the first moment its whole 10 ms can hold the new sound.
        const double seconds = (double(*heard * kHop + 480) - tapFrame) / kRate;
        state.SetIterationTime(std::max(seconds, 0.0));
    }
}
BENCHMARK(BM_LiveCardTap_UntilHeard)
    ->ArgName("modelChange")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

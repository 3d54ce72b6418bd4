// A tap on a live card with the real engine running on the virtual interface
// (QUILLO_AUDIO_HOST=virtual, 48 kHz, the audio thread in real time, white
// noise on the input):
//  - the time the tap holds the UI thread (LiveScreenController::tapCard: the
//    card's messages, its hooks with the guitar settings stored, the cabinet
//    response and, with a model change, the amplifier model);
//  - the time from the start of the tap until the engine's output has the new
//    card's sound: the output recorded by the engine's capture, measured in
//    10 ms windows (hop 1 ms) by the level or the share above about 6 kHz,
//    whichever differs more between the two cards; the time is the end of the
//    first window past half-way (in dB) from the old card's settled value to
//    the new one's, and onsetMs the same for a quarter of the way. This is the
//    engine's output, before the output device's own buffer.
#include "offscreen_app.h"
#include "processed_output_capture.h"

#include "engine_bridge/engine_bridge.h"
#include "features/live_screen/live_screen_controller.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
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
        qputenv("QUILLO_AUDIO_HOST", "virtual");
        qputenv("QUILLO_VIRTUAL_INPUT", "noise");
        quillo::bench::usePrivateHome(home.path());
        quillo::bench::offscreenApplication();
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

    QTemporaryDir home;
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

// Two cards on the same amplifier model (QUILLOV460B PALCO and QUILLO PX PALCO),
// or on two models (QUILLOK52 PALCO and SOLO BOOST).
std::array<int, 2> cardsFor(const benchmark::State& state)
{
    return state.range(0) != 0 ? std::array<int, 2>{1, 6} : std::array<int, 2>{0, 5};
}

// Two measures of each 10 ms window, hop 1 ms: its level, and its high-band
// share (above about 6 kHz, two one-pole splits), both in dB.
struct Track {
    std::vector<double> level, highShare;
};

Track trackOf(const std::vector<float>& x)
{
    constexpr int window = 480, hop = 48;
    const double a = std::exp(-2.0 * M_PI * 6000.0 / kRate);
    std::vector<double> high(x.begin(), x.end());
    for (int pass = 0; pass < 2; ++pass) {
        double low = 0.0;
        for (double& v : high) {
            low = (1.0 - a) * v + a * low;
            v -= low;
        }
    }
    Track t;
    for (std::size_t start = 0; start + window <= x.size(); start += hop) {
        double all = 0.0, top = 0.0;
        for (std::size_t i = start; i < start + window; ++i) {
            all += double(x[i]) * x[i];
            top += high[i] * high[i];
        }
        t.level.push_back(10.0 * std::log10(std::max(all / window, 1e-30)));
        t.highShare.push_back(10.0 * std::log10(std::max(top, 1e-30) / std::max(all, 1e-30)));
    }
    return t;
}

}  // namespace

static void BM_LiveCardTap_UiThread(benchmark::State& state)
{
    LiveRig& r = rig();
    const auto cards = cardsFor(state);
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
    const auto cards = cardsFor(state);
    int next = 1;
    constexpr int kHop = 48;
    double onsetSum = 0.0;
    int measured = 0;
    for (auto _ : state) {
        // Settle on the current card, record 1.5 s and tap a third of the way in.
        quillo::test::runEventLoopFor(1500);
        quillo::test::ProcessedOutputCapture capture(*r.bridge, 1.5);
        quillo::test::runEventLoopFor(400);
        const int tapFrame = capture.framesDone();
        r.controller->tapCard(cards[next]);
        next = 1 - next;
        const std::vector<float> x = capture.finish();
        const Track both = trackOf(x);
        const std::size_t tapWindow = static_cast<std::size_t>(tapFrame) / kHop;
        if (tapWindow < 20 || tapWindow + 100 > both.level.size()) {
            state.SkipWithError("tap outside the recording");
            break;
        }
        // The measure in which the two cards differ more, settled before the
        // tap (a window ending before it) and at the end of the recording.
        auto spread = [&](const std::vector<double>& t) { return std::abs(t.back() - t[tapWindow - 15]); };
        const std::vector<double>& track = spread(both.highShare) >= spread(both.level) ? both.highShare : both.level;
        const double before = track[tapWindow - 15];
        const double after = track.back();
        // The first window past a given fraction of the way, in dB.
        auto reached = [&](double fraction) -> std::optional<double> {
            const double mark = before + fraction * (after - before);
            for (std::size_t w = tapWindow; w < track.size(); ++w)
                if ((after > before) == (track[w] > mark))  // the window's end: its whole 10 ms may hold the new card
                    return std::max(0.0, (double(w * kHop + 480) - tapFrame) / kRate);
            return std::nullopt;
        };
        const auto onset = reached(0.25), half = reached(0.5);
        if (!onset || !half || std::abs(after - before) < 4.0) {
            state.SkipWithError("the two cards did not differ in the output");
            break;
        }
        state.SetIterationTime(*half);
        onsetSum += *onset;
        ++measured;
    }
    if (measured > 0) state.counters["onsetMs"] = 1000.0 * onsetSum / measured;
}
BENCHMARK(BM_LiveCardTap_UntilHeard)
    ->ArgName("modelChange")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

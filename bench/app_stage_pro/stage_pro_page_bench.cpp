// The UI thread's time on the Stage Pro page, with the real engine running on
// an 8-output virtual interface (QUILLO_AUDIO_HOST=virtual, silent input) and
// the page shown offscreen:
//  - one meter tick that finds nothing new (the engine's four reads and the
//    signature: the page stays still);
//  - one meter tick that repaints: the page's eight diagnostic meters change
//    and are painted (the event loop's paint included);
//  - one slider edit with Stage Pro on: the 144-float block to the engine and
//    every control of the page set from the new state.
// For the repaint case only, the engine's meter read is replaced by one that
// alternates two levels, so that every tick shows something new.
#include "virtual_engine_app.h"

#include "features/stage_pro/stage_pro_screen.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <memory>

using namespace quillo::app;

namespace {

bool g_alternate = false;
int g_tick = 0;

// Eight channels at one level, or at two levels taking turns.
int32_t scriptedMeters(QuilloEngine*, float* peaks, float* clips, int32_t count)
{
    const float level = g_alternate && (++g_tick % 2) ? 0.25f : 0.5f;
    const int32_t n = std::min<int32_t>(count, 8);
    for (int32_t i = 0; i < n; ++i) {
        peaks[i] = level;
        clips[i] = 0.0f;
    }
    return n;
}

struct PageRig {
    PageRig()
    {
        StageProController::Hooks hooks;
        hooks.bridge = [this]() -> QuilloEngineBridge& { return *engine.bridge; };
        hooks.preferences = engine.preferences.get();
        // The page's own timers never fire: the benchmark ticks by hand.
        hooks.timers = [] {
            struct Idle final : PeriodicTimer {
                void start(int, std::function<void()>) override { active = true; }
                void stop() override { active = false; }
                bool isActive() const override { return active; }
                bool active = false;
            };
            return std::make_unique<Idle>();
        };
        screen = std::make_unique<StageProScreen>(std::move(hooks));
        screen->controller().open();
        screen->resize(760, 1400);
        screen->show();
        screen->settle();
        QApplication::processEvents();
    }
    StageProController& page() { return screen->controller(); }

    // A silent input on an 8-output interface, the meters read by the benchmark's own.
    quillo::bench::VirtualEngineApp engine{[] {
        qputenv("QUILLO_VIRTUAL_INPUT_DBFS", "silence");
        qputenv("QUILLO_VIRTUAL_OUTPUTS", "8");
        return std::map<std::string, void*>{{"quillo_engine_stage_read_meters", reinterpret_cast<void*>(&scriptedMeters)}};
    }()};
    std::unique_ptr<StageProScreen> screen;  // goes before the engine
};

PageRig& rig()
{
    static PageRig r;
    return r;
}

void BM_StageMeterTick_EightChannelsNoRepaint(benchmark::State& state)
{
    PageRig& r = rig();
    if (r.page().config().enabled) r.page().setEnabled(false);
    r.screen->settle();
    g_alternate = false;
    r.page().tickMeters();
    QApplication::processEvents();
    const auto before = r.page().meters().repaintCount();
    for (auto _ : state) {
        r.page().tickMeters();
        QApplication::processEvents();
    }
    state.counters["repaints"] = static_cast<double>(r.page().meters().repaintCount() - before);
}
BENCHMARK(BM_StageMeterTick_EightChannelsNoRepaint)->Unit(benchmark::kMicrosecond);

void BM_StageMeterTick_EightChannelsRepaint(benchmark::State& state)
{
    PageRig& r = rig();
    if (r.page().config().enabled) r.page().setEnabled(false);
    r.screen->settle();
    g_alternate = true;
    const auto before = r.page().meters().repaintCount();
    for (auto _ : state) {
        r.page().tickMeters();
        QApplication::processEvents();  // paints what the tick marked
    }
    g_alternate = false;
    state.counters["repaintsPerTick"] =
        static_cast<double>(r.page().meters().repaintCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StageMeterTick_EightChannelsRepaint)->Unit(benchmark::kMicrosecond);

void BM_StageSliderEdit_StageProOn(benchmark::State& state)
{
    PageRig& r = rig();
    if (!r.page().config().enabled) r.page().setEnabled(true);
    r.page().useLayout(5);  // "PA (1-2) + Monitor (3-4) + Click da banda (5-6)"
    r.screen->settle();
    QApplication::processEvents();
    const int rebuilds = r.screen->rebuildCount();
    double db = -1.0;
    for (auto _ : state) {
        r.page().setLevelDb(1, db);
        db = db == -1.0 ? -1.5 : -1.0;
    }
    state.counters["pageRebuilds"] = r.screen->rebuildCount() - rebuilds;
}
BENCHMARK(BM_StageSliderEdit_StageProOn)->Unit(benchmark::kMicrosecond);

}  // namespace

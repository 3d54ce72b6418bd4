// One drag update of a Studio quick knob on the UI thread: the mouse move
// handled by the dial, the engine message queued through the bridge (the real
// engine library, prepared; its ring is drained between iterations, outside
// the timing) and the dial repainted offscreen.
#include "offscreen_app.h"
#include "real_engine_rig.h"

#include "engine_bridge/engine_bridge.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/studio/studio_controller.h"
#include "features/studio/studio_pieces.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quillo::app;

namespace {

// Setup order matters: the private home and the offscreen application come before the engine
// library is loaded. The bridge is prepared before the controller that uses it is built.
struct KnobRig {
    KnobRig()
    {
        quillo::bench::usePrivateHome(home.path());
        quillo::bench::offscreenApplication();
        engine = std::make_unique<quillo::test::RealEngineRig>(QUILLO_REAL_ENGINE_PATH);
        bridge = QuilloEngineBridge::create(engine->api);
        bridge->prepare();
        preferences = std::make_unique<PreferencesStore>(home.path() + "/preferences.json");
        assets = std::make_unique<AssetBundle>(QStringLiteral(QUILLO_PROGRAM_DIR "/data"));
        // Every cabinet library lookup returns an empty optional, so no cabinet file is ever
        // found.
        cabinets = std::make_unique<QuilloCabinetIrManager>(
            *preferences, *assets,
            QuilloCabinetIrManager::Library{[](const QString&) { return std::optional<QString>(); },
                                            [](const QString&) { return std::optional<QString>(); },
                                            [](const QString&) { return std::optional<QString>(); }},
            home.path() + "/cabinet_irs");
        controller = std::make_unique<StudioController>([this]() -> QuilloEngineBridge& { return *bridge; }, *cabinets);
        // The panel starts from the controller's current values. Each knob change goes to
        // applyQuickControlChange, which is the path that reaches the bridge.
        panel = std::make_unique<QuickControlsPanel>(
            controller->quickControlValues(),
            [this](const QString& label, double position) { controller->applyQuickControlChange(label, position); });
        panel->resize(540, 200);
        panel->show();
        QApplication::processEvents();
        knob = panel->knob(QStringLiteral("MASTER"));
        // One press at the knob's point (28, 28), sent outside the timing, starts the drag. The
        // moves below keep LeftButton held in their buttons.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(28, 28), knob->mapToGlobal(QPointF(28, 28)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(knob, &press);
    }
    // The bridge is disposed first. The members then go in reverse order, so the bridge is
    // destroyed before the engine rig that supplied its API.
    ~KnobRig() { bridge->dispose(); }

    QTemporaryDir home;
    std::unique_ptr<quillo::test::RealEngineRig> engine;
    std::unique_ptr<QuilloEngineBridge> bridge;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<AssetBundle> assets;
    std::unique_ptr<QuilloCabinetIrManager> cabinets;
    std::unique_ptr<StudioController> controller;
    std::unique_ptr<QuickControlsPanel> panel;
    StudioKnob* knob = nullptr;
};

void BM_StudioKnobDragUpdate(benchmark::State& state)
{
    static KnobRig rig;
    // These are two 256-frame channel buffers, handed to the engine's process call when the ring
    // is drained.
    std::vector<float> left(256), right(256);
    float* channels[2] = {left.data(), right.data()};
    double y = 28.0;
    int step = 0;
    const long refusedBefore = rig.engine->refused();
    for (auto _ : state) {
        // Up and down in 3 px steps, so the position keeps changing.
        y += (step++ / 20) % 2 == 0 ? -3.0 : 3.0;
        QMouseEvent move(QEvent::MouseMove, QPointF(28, y), rig.knob->mapToGlobal(QPointF(28, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(rig.knob, &move);
        // repaint() paints at once, so the paint falls inside the timing.
        rig.knob->repaint();
        // step is incremented before this test, so a drain follows every 256th move. Five blocks
        // of 64 messages cover 320, which is more than 256 if each move queues one message.
        if (step % 256 == 0) {  // drain the ring as the audio thread would
            state.PauseTiming();
            for (int block = 0; block < 5; ++block) rig.engine->process(channels, 2, 256);  // 64 messages a block
            state.ResumeTiming();
        }
    }
    // This counts only the messages refused during this run, by subtracting the count taken before
    // the loop.
    state.counters["refused"] = static_cast<double>(rig.engine->refused() - refusedBefore);
    // This is the knob's total paint count, including paints from before the loop.
    state.counters["paints"] = rig.knob->paints();
}
BENCHMARK(BM_StudioKnobDragUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

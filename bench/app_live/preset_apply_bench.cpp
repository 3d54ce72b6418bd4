// Applying a factory card to the real engine on the calling (UI) thread, with a
// change of built-in amplifier model each time ("clean" plays lstm, "solo" the
// 57 DRIVE model), and how many audio blocks at 48 kHz / 256 the engine runs
// until every message of the apply has been taken from its ring.
#include "real_engine_rig.h"

#include "engine_bridge/engine_bridge.h"
#include "features/presets/factory_presets.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quillo::app;

namespace {

constexpr int kBlock = 256;
constexpr int kRingCapacity = 1024;

// True when the engine's ring is empty: it then takes a full ring of harmless
// messages (the input gain's own value). The probe is drained again.
bool ringEmpty(quillo::test::RealEngineRig& rig, QuilloEngineBridge& bridge, float** channels, double gainDb)
{
    int accepted = 0;
    while (accepted < kRingCapacity && bridge.enqueueParameter(QuilloNodeId::inputGain, 0, gainDb)) ++accepted;
    for (int b = 0; b <= kRingCapacity / 64; ++b) rig.process(channels, 2, kBlock);
    return accepted == kRingCapacity;
}

}  // namespace

static void BM_PresetApply_FactoryCardWithModelChange(benchmark::State& state)
{
    quillo::test::RealEngineRig rig(QUILLO_REAL_ENGINE_PATH);
    auto bridge = QuilloEngineBridge::create(rig.api);
    bridge->prepare();
    auto presets = originalFactoryPresetsCopy();
    std::vector<float> left(kBlock, 0.0f), right(kBlock, 0.0f);
    float* channels[2] = {left.data(), right.data()};
    long messages = 0;
    long blocks = -1;
    bool toSolo = true;
    for (auto _ : state) {
        QuilloPresetValues& card = presets.at(toSolo ? 6 : 0);
        rig.resetCount();
        card.applyTo(*bridge);
        state.PauseTiming();
        messages = rig.enqueued();
        // The first block count after which the ring is empty; each further
        // probe starts from the same card applied again (the same messages).
        blocks = -1;
        for (long k = 1; k <= 32 && blocks < 0; ++k) {
            if (k > 1) card.applyTo(*bridge);
            for (long b = 0; b < k; ++b) rig.process(channels, 2, kBlock);
            if (ringEmpty(rig, *bridge, channels, card.inputGainDb)) blocks = k;
        }
        toSolo = !toSolo;
        state.ResumeTiming();
    }
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["blocksToDrain"] = static_cast<double>(blocks);
    state.counters["drainMs"] = static_cast<double>(blocks) * kBlock * 1000.0 / 48000.0;
    bridge->dispose();
}
BENCHMARK(BM_PresetApply_FactoryCardWithModelChange)->Unit(benchmark::kMillisecond)->Iterations(40);

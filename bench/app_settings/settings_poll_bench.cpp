// The UI thread's time for one poll of the settings' input channel panel, with
// the real engine running on the virtual interface (QUILLO_AUDIO_HOST=virtual)
// and the screen shown offscreen: the engine's three reads, the signal tracking,
// the meters, the labels and the paint of what changed. The engine's channel
// count and level read are replaced by an 8-input interface whose levels
// change at every poll, so every poll redraws the meters.
#include "virtual_engine_app.h"

#include "features/settings/settings_screen.h"
#include "l10n/quillo_locale_notifier.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace quillo::app;

namespace {

int g_tick = 0;

int32_t eightInputs(QuilloEngine*) { return 8; }

int32_t eightLevels(QuilloEngine*, float* levels, int32_t count)
{
    const int32_t n = std::min<int32_t>(count, 8);
    ++g_tick;
    for (int32_t i = 0; i < n; ++i) levels[i] = static_cast<float>(((g_tick + i) % 10) / 10.0);
    return n;
}

struct SettingsRig {
    SettingsRig()
    {
        locale = std::make_unique<QuilloLocaleNotifier>(*engine.preferences);
        SettingsController::Options options;
        options.bridge = [this]() -> QuilloEngineBridge& { return *engine.bridge; };
        options.preferences = engine.preferences.get();
        options.locale = locale.get();
        options.startPolling = false;  // the benchmark polls by hand
        screen = std::make_unique<SettingsScreen>(std::move(options), SettingsScreen::Pages{});
        screen->controller().chooseChannel(0);
        screen->resize(900, 1100);
        screen->show();
        QApplication::processEvents();
    }

    quillo::bench::VirtualEngineApp engine{{{"quillo_engine_get_input_channel_count", reinterpret_cast<void*>(&eightInputs)},
                                            {"quillo_engine_read_input_levels", reinterpret_cast<void*>(&eightLevels)}}};
    std::unique_ptr<QuilloLocaleNotifier> locale;
    std::unique_ptr<SettingsScreen> screen;  // goes before the engine
};

void BM_SettingsPoll_EightInputs(benchmark::State& state)
{
    static SettingsRig rig;
    for (auto _ : state) {
        rig.screen->controller().pollOnce();
        QApplication::processEvents();  // paints what the poll changed
    }
    state.counters["meters"] = static_cast<double>(rig.screen->controller().channel().meterLevels().size());
}
BENCHMARK(BM_SettingsPoll_EightInputs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

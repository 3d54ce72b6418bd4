// The UI thread's time for one poll of the settings' input channel panel, with
// the real engine running on the virtual interface (QUILLO_AUDIO_HOST=virtual)
// and the screen shown offscreen: the engine's three reads, the signal tracking,
// the meters, the labels and the paint of what changed. The engine's channel
// count and level read are replaced by an 8-input interface whose levels
// change at every poll, so every poll redraws the meters.
#include "engine_bridge/engine_bridge.h"
#include "features/settings/settings_screen.h"
#include "l10n/quillo_locale_notifier.h"
#include "shared/preferences_store.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstring>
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
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QUILLO_AUDIO_HOST", "virtual");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        app = std::make_unique<QApplication>(argc, argv);
        preferences = std::make_unique<PreferencesStore>(home.path() + "/preferences.json");
        locale = std::make_unique<QuilloLocaleNotifier>(*preferences);
        engine = dlopen(QUILLO_REAL_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
        auto api = std::make_shared<EngineApi>([this](const char* name) -> void* {
            if (std::strcmp(name, "quillo_engine_get_input_channel_count") == 0) return reinterpret_cast<void*>(&eightInputs);
            if (std::strcmp(name, "quillo_engine_read_input_levels") == 0) return reinterpret_cast<void*>(&eightLevels);
            return dlsym(engine, name);
        });
        bridge = QuilloEngineBridge::create(api);
        bridge->prepare();
        bridge->startAudio();
        SettingsController::Options options;
        options.bridge = [this]() -> QuilloEngineBridge& { return *bridge; };
        options.preferences = preferences.get();
        options.locale = locale.get();
        options.startPolling = false;  // the benchmark polls by hand
        screen = std::make_unique<SettingsScreen>(std::move(options), SettingsScreen::Pages{});
        screen->controller().chooseChannel(0);
        screen->resize(900, 1100);
        screen->show();
        QApplication::processEvents();
    }
    ~SettingsRig()
    {
        screen.reset();
        bridge->stopAudio();
        bridge->dispose();
    }

    QTemporaryDir home;
    int argc = 1;
    char name[8] = "bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<QuilloLocaleNotifier> locale;
    void* engine = nullptr;
    std::unique_ptr<QuilloEngineBridge> bridge;
    std::unique_ptr<SettingsScreen> screen;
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

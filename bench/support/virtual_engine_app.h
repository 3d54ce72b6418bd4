#pragma once
// For the screen benchmarks: an offscreen QApplication over a private HOME, a
// preferences store in it, and the real engine library prepared and started
// on the virtual interface (QUILLO_AUDIO_HOST=virtual), with the engine
// functions named in `replaced` answered by the benchmark's own. Set other
// QUILLO_VIRTUAL_* variables before making it.
#include "offscreen_app.h"

#include "engine_bridge/engine_bridge.h"
#include "shared/preferences_store.h"

#include <QTemporaryDir>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <string>

namespace quillo::bench {

struct VirtualEngineApp {
    explicit VirtualEngineApp(std::map<std::string, void*> replaced = {})
    {
        qputenv("QUILLO_AUDIO_HOST", "virtual");
        usePrivateHome(home.path());
        offscreenApplication();
        preferences = std::make_unique<app::PreferencesStore>(home.path() + "/preferences.json");
        engine = dlopen(QUILLO_REAL_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
        auto api = std::make_shared<app::EngineApi>([this, replaced = std::move(replaced)](const char* name) -> void* {
            if (auto it = replaced.find(name); it != replaced.end()) return it->second;
            return dlsym(engine, name);
        });
        bridge = app::QuilloEngineBridge::create(api);
        bridge->prepare();
        bridge->startAudio();
    }
    ~VirtualEngineApp()
    {
        bridge->stopAudio();
        bridge->dispose();
    }

    QTemporaryDir home;
    std::unique_ptr<app::PreferencesStore> preferences;
    void* engine = nullptr;
    std::unique_ptr<app::QuilloEngineBridge> bridge;
};

}  // namespace quillo::bench

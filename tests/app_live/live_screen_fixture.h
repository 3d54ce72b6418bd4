#pragma once
// A live screen over the recording stand-in engine, in a private home folder,
// with the MIDI input, the pedals, Stage Pro and the seeding left out.
#include "fake_engine_fixture.h"
#include "live_test_support.h"

#include "design_system/snack_bar.h"
#include "features/live_os/live_screen_controller.h"
#include "features/live_os/quillo_engine_bridge.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace quillo::test {

inline void settleEvents()
{
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// How many parameter messages the stand-in engine has been given since its reset.
inline int enqueuedSoFar(const FakeEngineLibrary& fake)
{
    const auto all = fake.calls();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [](const std::string& line) {
        return line.rfind("quillo_engine_enqueue_parameter", 0) == 0;
    }));
}

class LiveScreenFixture : public ::testing::Test {
protected:
    LiveScreenFixture()
        : preferences(home.path() + "/preferences.json"),
          assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data"),
          bridge(fake.bridge())
    {
    }
    ~LiveScreenFixture() override
    {
        app::SnackBar::shared().dismiss();
        if (bridge) bridge->dispose();
    }

    app::LiveScreenController::Options options()
    {
        app::LiveScreenController::Options o;
        o.bridge = [this]() -> app::QuilloEngineBridge& { return *bridge; };
        o.preferences = &preferences;
        o.assets = &assets;
        o.cabinetLibrary = app::QuilloCabinetIrManager::Library{[](const QString&) { return std::optional<QString>(); },
                                                                [](const QString&) { return std::optional<QString>(); },
                                                                [](const QString&) { return std::optional<QString>(); }};
        o.cabinetFolder = home.path() + "/cabinet_irs";
        o.startMidi = false;
        o.startPedals = false;
        o.stagePro = [](app::QuilloEngineBridge&) {};
        o.seedReadyMade = [] {};
        return o;
    }
    std::unique_ptr<app::LiveScreenController> open()
    {
        auto c = std::make_unique<app::LiveScreenController>(options(), app::LiveScreenArguments{});
        c->start();
        settleEvents();
        return c;
    }
    // Makes the next parameter message find the engine's ring full.
    void refuseNextMessage() { fake.script("enqueue_refuse", std::to_string(enqueuedSoFar(fake) + 1)); }

    ScopedHome home;
    app::PreferencesStore preferences;
    app::AssetBundle assets;
    FakeEngineLibrary fake;
    std::unique_ptr<app::QuilloEngineBridge> bridge;
};

}  // namespace quillo::test

#pragma once
// A live screen over the recording stand-in engine, with a home folder, stores
// and a cabinet folder of its own; no MIDI, no pedals, the morph poll and the
// drop-out watch stepped by hand.
#include "fake_engine_fixture.h"
#include "live_test_support.h"

#include "core/live_editor_pages.h"
#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/live_screen/guitar/guitar_art.h"
#include "features/live_screen/live_screen_controller.h"
#include "shared/asset_bundle.h"
#include "shared/periodic_timer.h"
#include "shared/preferences_store.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace quillo::test {

using namespace quillo::app;

// A periodic timer that ticks only when the test says.
class ManualTimer final : public PeriodicTimer {
public:
    void start(int intervalMs, std::function<void()> tick) override
    {
        interval = intervalMs;
        m_tick = std::move(tick);
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    // One period; false when the timer is stopped.
    bool fire()
    {
        if (!m_active) return false;
        auto tick = m_tick;
        tick();
        return true;
    }
    int interval = 0;

private:
    std::function<void()> m_tick;
    bool m_active = false;
};

// The calls that start with `prefix`, in order.
inline Calls only(const Calls& calls, const std::string& prefix)
{
    Calls out;
    for (const auto& line : calls)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

inline long countOf(const Calls& calls, const std::string& line) { return std::count(calls.begin(), calls.end(), line); }

// A screen in the test's home that starts no MIDI, no pedals and no seeding.
inline LiveScreenController::Options quietLiveOptions(std::function<QuilloEngineBridge&()> bridge,
                                                      PreferencesStore& preferences, const AssetBundle& assets,
                                                      const QString& home)
{
    LiveScreenController::Options o;
    o.bridge = std::move(bridge);
    o.preferences = &preferences;
    o.assets = &assets;
    o.cabinetFolder = home + "/cabinet_irs";
    o.startMidi = false;
    o.startPedals = false;
    o.seedReadyMade = [] {};
    o.editorPages = liveEditorPages();
    return o;
}

// How many parameter messages the stand-in engine has been given since its reset.
inline int enqueuedSoFar(const FakeEngineLibrary& fake)
{
    const auto all = fake.calls();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [](const std::string& line) {
        return line.rfind("quillo_engine_enqueue_parameter", 0) == 0;
    }));
}

// Makes the next parameter message find the engine's ring full.
inline void refuseNextMessage(FakeEngineLibrary& fake)
{
    fake.script("enqueue_refuse", std::to_string(enqueuedSoFar(fake) + 1));
}

inline void settle()
{
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class LiveScreenFixture : public ::testing::Test {
protected:
    LiveScreenFixture()
        : preferences(home.path() + "/preferences.json"),
          assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data"),
          bridge(fake.bridge())
    {
        QuilloGuitarArt::setAssetBundle(&assets);  // the guitar pictures of the program folder
    }
    ~LiveScreenFixture() override
    {
        QuilloGuitarArt::setAssetBundle(nullptr);
        SnackBar::shared().dismiss();
        if (bridge) bridge->dispose();
    }

    LiveScreenController::Options options()
    {
        auto o = quietLiveOptions([this]() -> QuilloEngineBridge& { return *bridge; }, preferences, assets, home.path());
        o.cabinetLibrary = QuilloCabinetIrManager::Library{[](const QString&) { return std::optional<QString>(); },
                                                           [](const QString&) { return std::optional<QString>(); },
                                                           [](const QString&) { return std::optional<QString>(); }};
        o.stagePro = [this](QuilloEngineBridge&) {
            ++stageProCalls;
            return stageProFits;
        };
        o.seedReadyMade = [this] { ++seedings; };
        o.morphPollTimer = [this] {
            auto timer = std::make_unique<ManualTimer>();
            pollTimer = timer.get();
            return timer;
        };
        o.openMorphEditor = [this] { ++editorOpenings; };
        o.audioWatchTimer = [this] {
            auto timer = std::make_unique<ManualTimer>();
            audioWatchTimer = timer.get();
            return timer;
        };
        o.audioWatchClock = [this] { return watchNowMs; };
        return o;
    }
    // A new engine handle: the next screen starts from the bank, not from the
    // stage the last screen left with the old engine.
    void freshEngine()
    {
        bridge->dispose();
        bridge = fake.bridge();
    }
    std::unique_ptr<LiveScreenController> open(LiveScreenArguments args = {})
    {
        auto c = std::make_unique<LiveScreenController>(options(), std::move(args));
        c->start();
        settle();
        return c;
    }

    quillo::test::ScopedHome home;
    PreferencesStore preferences;
    AssetBundle assets;
    FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge;
    int stageProCalls = 0;
    bool stageProFits = true;  // false: no interface has opened yet
    int seedings = 0;
    int editorOpenings = 0;
    ManualTimer* pollTimer = nullptr;  // the newest screen's
    ManualTimer* audioWatchTimer = nullptr;  // the newest screen's drop-out watch
    qint64 watchNowMs = 0;                   // the drop-out watch's clock
};

}  // namespace quillo::test

#pragma once
// The Stage Pro page's controller over the recording stand-in engine, with
// time in the test's hands: a clock and timers that advance only when the
// test says, firing in deadline order.
#include "fake_engine_fixture.h"
#include "live_test_support.h"

#include "engine_bridge/engine_bridge.h"
#include "features/stage_pro/stage_pro_controller.h"
#include "features/stage_pro/stage_pro_store.h"
#include "shared/periodic_timer.h"
#include "shared/preferences_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quillo::test {

// A clock and every timer made from it. advance() moves time forward and runs
// each tick that falls due, in order; a tick may start or stop timers.
class SteppedTime {
public:
    class Timer final : public app::PeriodicTimer {
    public:
        explicit Timer(SteppedTime& time) : m_time(time) {}
        ~Timer() override { std::erase(m_time.m_timers, this); }
        void start(int intervalMs, std::function<void()> tick) override
        {
            interval = intervalMs;
            due = m_time.now + intervalMs;
            m_tick = std::move(tick);
            active = true;
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }
        void fire()
        {
            due += interval;
            auto tick = m_tick;
            tick();
        }
        std::int64_t due = 0;
        int interval = 0;
        bool active = false;

    private:
        SteppedTime& m_time;
        std::function<void()> m_tick;
    };

    app::PeriodicTimerFactory factory()
    {
        return [this] {
            auto timer = std::make_unique<Timer>(*this);
            m_timers.push_back(timer.get());
            return timer;
        };
    }
    std::function<std::int64_t()> clock()
    {
        return [this] { return now; };
    }
    void advance(std::int64_t ms)
    {
        const std::int64_t end = now + ms;
        for (;;) {
            Timer* next = nullptr;
            for (Timer* t : m_timers)
                if (t->active && t->due <= end && (!next || t->due < next->due)) next = t;
            if (!next) break;
            now = next->due;
            next->fire();
        }
        now = end;
    }
    std::int64_t now = 1000;

private:
    std::vector<Timer*> m_timers;
};

// "<output>\t<outs>\t<input>\t<ins>\t<mode>\t<rate>\t<period>[\t<forced ms>]".
inline std::string stageInfoText(int outputs, int inputs = 2, const char* mode = "COMPARTILHADO", int period = 480,
                                 const char* name = "Interface USB")
{
    std::ostringstream s;
    s << name << '\t' << outputs << '\t' << name << '\t' << inputs << '\t' << mode << "\t48000\t" << period;
    return s.str();
}

// The floats of every block the engine was given, in order.
inline std::vector<std::vector<float>> sentBlocks(const std::vector<std::string>& calls)
{
    const std::string head = "quillo_engine_stage_set_config([";
    std::vector<std::vector<float>> blocks;
    for (const auto& line : calls) {
        if (line.rfind(head, 0) != 0) continue;
        std::vector<float> block;
        std::istringstream in(line.substr(head.size(), line.find(']') - head.size()));
        for (std::string item; std::getline(in, item, '|');) block.push_back(std::strtof(item.c_str(), nullptr));
        blocks.push_back(block);
    }
    return blocks;
}

class StageProPageFixture : public ::testing::Test {
protected:
    StageProPageFixture() : preferences(home.path() + "/preferences.json"), bridge(fake.bridge()) {}
    ~StageProPageFixture() override
    {
        controller.reset();
        if (bridge) bridge->dispose();
    }

    app::StageProController::Hooks hooks()
    {
        app::StageProController::Hooks h;
        h.bridge = [this]() -> app::QuilloEngineBridge& { return *bridge; };
        h.preferences = &preferences;
        h.timers = time.factory();
        h.nowMs = time.clock();
        return h;
    }
    // A controller opened on an interface with `outputs` outputs (none: no
    // interface open), with nothing stored for it.
    app::StageProController& open(int outputs, int inputs = 2)
    {
        controller.reset();  // a page that goes stores its pending edit
        preferences.remove(app::QuilloStageProStore::_key(QStringLiteral("Interface USB")));
        if (outputs > 0) fake.script("stage_info", stageInfoText(outputs, inputs));
        controller = std::make_unique<app::StageProController>(hooks());
        controller->open();
        fake.clearCalls();
        return *controller;
    }
    std::vector<std::vector<float>> blocks() const { return sentBlocks(fake.callsSinceClear()); }
    std::optional<app::StageProConfig> stored() const
    {
        return app::QuilloStageProStore::load(QStringLiteral("Interface USB"), preferences);
    }

    ScopedHome home;
    FakeEngineLibrary fake;
    mutable app::PreferencesStore preferences;
    std::unique_ptr<app::QuilloEngineBridge> bridge;
    SteppedTime time;
    std::unique_ptr<app::StageProController> controller;
};

}  // namespace quillo::test

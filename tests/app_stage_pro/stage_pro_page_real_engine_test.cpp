// The Stage Pro page over the real engine on a 6-output virtual interface
// whose input is silent (QUILLO_AUDIO_HOST=virtual): the page's own meters
// show the click where the routing sends it and nothing where it does not,
// through a switch to the fast mode and a restart that fails.
#include "live_test_support.h"
#include "qt/wait_until.h"

#include "engine_bridge/engine_bridge.h"
#include "features/stage_pro/stage_layout.h"
#include "features/stage_pro/stage_pro_readouts.h"
#include "features/stage_pro/stage_pro_screen.h"
#include "shared/preferences_store.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

using namespace quillo::app;

namespace {

double dbfs(double level) { return level > 0.0 ? 20.0 * std::log10(level) : -200.0; }

class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            m_names.push_back(name);
            ::setenv(name, value, 1);
        }
    }
    ~ScopedEnvironment()
    {
        for (const char* name : m_names) ::unsetenv(name);
    }

private:
    std::vector<const char*> m_names;
};

// The loudest each channel's meter showed while the click played `beats` more beats.
std::array<double, 6> loudestOverBeats(StageProController& c, QuilloEngineBridge& bridge, int beats)
{
    std::array<double, 6> loudest;
    loudest.fill(-200.0);
    const std::int64_t first = bridge.stageClickBeatCount();
    const bool played = quillo::test::waitUntil(
        [&] {
            const StageMeterState& m = c.meters();
            for (int k = 0; k < std::min(6, m.channels()); ++k)
                loudest[static_cast<std::size_t>(k)] = std::max(loudest[static_cast<std::size_t>(k)], dbfs(m.level(k)));
            return bridge.stageClickBeatCount() >= first + beats;
        },
        20000);
    EXPECT_TRUE(played) << "the click did not play " << beats << " beats";
    return loudest;
}

QStringList labelTexts(const QWidget& w)
{
    QStringList all;
    for (const QLabel* l : w.findChildren<QLabel*>()) all << l->text();
    return all;
}

TEST(StageProPageRealEngine, TheClickReachesOnlyItsOutputsThroughAFastRestartAndAFailedOneIsShown)
{
    quillo::test::ScopedHome home;
    // Two starts open the interface (the first and the fast mode); the third fails.
    const ScopedEnvironment env{{"QUILLO_AUDIO_HOST", "virtual"},
                                {"QUILLO_VIRTUAL_CLOCK", "own"},
                                {"QUILLO_VIRTUAL_INPUT_DBFS", "silence"},
                                {"QUILLO_VIRTUAL_OUTPUTS", "6"},
                                {"QUILLO_VIRTUAL_STARTS", "2"}};
    PreferencesStore preferences(home.path() + "/preferences.json");
    auto bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
    bridge->prepare();
    ASSERT_TRUE(bridge->startAudio());

    StageProController::Hooks hooks;
    hooks.bridge = [&]() -> QuilloEngineBridge& { return *bridge; };
    hooks.preferences = &preferences;
    auto screen = std::make_unique<StageProScreen>(std::move(hooks));
    StageProController& c = screen->controller();
    c.open();
    ASSERT_TRUE(c.stageInfo().has_value());
    ASSERT_EQ(c.outputChannels(), 6);

    // Switching on sends the first layout.
    c.setEnabled(true);
    const std::vector<StageLayout> layouts = StageLayout::forChannels(6);
    ASSERT_EQ(layouts.front().title, QStringLiteral("PA estéreo (1-2)"));
    ASSERT_EQ(c.config().outputs.size(), 1u);
    EXPECT_EQ(c.config().outputs[0].toJson(), layouts.front().outputs[0].toJson());

    const auto band = std::find_if(layouts.begin(), layouts.end(), [](const StageLayout& l) {
        return l.title == QStringLiteral("PA (1-2) + Monitor (3-4) + Click da banda (5-6)");
    });
    ASSERT_NE(band, layouts.end());
    c.useLayout(static_cast<int>(band - layouts.begin()));
    c.setClickOn(true);
    const auto before = loudestOverBeats(c, *bridge, 3);
    for (int k : {4, 5}) EXPECT_GT(before[static_cast<std::size_t>(k)], -30.0) << "channel " << k + 1;
    for (int k : {0, 1}) EXPECT_LT(before[static_cast<std::size_t>(k)], -90.0) << "channel " << k + 1;

    // "Rápido", applied: the card shows what the engine now reports.
    c.chooseBackend(1);
    screen->findChild<QAbstractButton*>(QStringLiteral("stageApplyBackend"))->click();
    EXPECT_TRUE(c.restarting());
    ASSERT_TRUE(quillo::test::waitUntil([&] { return !c.restarting(); }, 10000));
    ASSERT_TRUE(c.stageInfo().has_value());
    screen->settle();
    const QStringList shown = labelTexts(*screen);
    const QString driver = stagepro::driverLine(*c.stageInfo()).mid(8);
    EXPECT_TRUE(shown.contains(driver)) << driver.toStdString();
    if (c.stageInfo()->mode == QStringLiteral("EXCLUSIVO"))
        EXPECT_TRUE(driver.startsWith(QStringLiteral("ALSA exclusivo")));
    else
        EXPECT_TRUE(shown.contains(c.fastFallbackWarning()));
    EXPECT_TRUE(c.backendMessage().isEmpty());
    // The engine kept the routing and the click across the restart.
    const auto after = loudestOverBeats(c, *bridge, 3);
    for (int k : {4, 5}) EXPECT_GT(after[static_cast<std::size_t>(k)], -30.0) << "channel " << k + 1;
    for (int k : {0, 1}) EXPECT_LT(after[static_cast<std::size_t>(k)], -90.0) << "channel " << k + 1;

    // A start that fails says so on the page.
    c.chooseBackend(0);
    c.applyBackend();
    ASSERT_TRUE(quillo::test::waitUntil([&] { return !c.restarting(); }, 10000));
    screen->settle();
    const QString failed = QStringLiteral("O áudio não reiniciou. Verifique a interface e o log de diagnóstico.");
    EXPECT_EQ(c.backendMessage(), failed);
    EXPECT_TRUE(labelTexts(*screen).contains(failed));

    screen.reset();
    bridge->stopAudio();
    bridge->dispose();
}

}  // namespace

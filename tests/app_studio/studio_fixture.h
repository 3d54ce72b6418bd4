/*
 * Each Studio test gets a fixture whose members are built in declaration order, so the preferences
 * file sits under the scoped home and the bridge comes from the fake library declared just before
 * it. open() builds the screen from options(), whose callbacks capture this and write the
 * fixture's pushed pages, closers and editor fields. Teardown runs in a fixed order: the screen
 * goes first, the shared preset state and snack bar are reset next, and the bridge is disposed
 * last. The two free helpers filter and count the fake's recorded call lines by their text.
 */
#pragma once
// The Studio tab over the recording stand-in engine, in a home of its own,
// with page functions that record what was opened. The live cards (values and
// names) are put back as built after every test.
#include "fake_engine_fixture.h"
#include "live_test_support.h"

#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/presets/factory_presets.h"
#include "features/studio/studio_os_screen.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace quillo::test {

using namespace quillo::app;

inline void restoreLiveCards()
{
    // The loop indexes the live list by the copy's size, so the live list must hold at least as
    // many presets; fields changed in place, such as amplifierOn or ampGain, are overwritten.
    const auto built = originalFactoryPresetsCopy();
    for (std::size_t i = 0; i < built.size(); ++i) quilloFactoryPresets()[i]->copyValuesFrom(built[i]);
    // Names come back from the first platform bank, which undoes renames made by song boards.
    quilloLiveCardNames() = factoryBankContentsForPlatform().front().displayNames;
}

// The calls since the last clear that start with `prefix`.
inline std::vector<std::string> callsLike(const FakeEngineLibrary& fake, const std::string& prefix)
{
    std::vector<std::string> out;
    // rfind at position 0 matches only at the start, so the prefix
    // "quillo_engine_enqueue_parameter(4,0," takes "(4,0,5)" and skips "(4,1,0.375)".
    for (const auto& line : fake.callsSinceClear())
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

inline long countCalls(const std::vector<std::string>& calls, const std::string& line)
{
    // Only whole lines equal to `line` are counted, not prefixes.
    return std::count(calls.begin(), calls.end(), line);
}

class StudioFixture : public ::testing::Test {
protected:
    StudioFixture()
        : preferences(home.path() + "/preferences.json"),
          assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data"),
          bridge(fake.bridge())
    {
    }
    ~StudioFixture() override
    {
        // The screen is destroyed before the bridge is disposed, because the screen reaches the
        // bridge through the options callback.
        screen.reset();
        restoreLiveCards();
        SnackBar::shared().dismiss();
        bridge->dispose();
    }

    StudioOptions options()
    {
        StudioOptions o;
        o.bridge = [this]() -> QuilloEngineBridge& { return *bridge; };
        o.preferences = &preferences;
        o.assets = &assets;
        // Each of the three lookups returns no value for any id.
        o.cabinetLibrary = QuilloCabinetIrManager::Library{[](const QString&) { return std::optional<QString>(); },
                                                           [](const QString&) { return std::optional<QString>(); },
                                                           [](const QString&) { return std::optional<QString>(); }};
        o.cabinetFolder = home.path() + "/cabinet_irs";
        // This reads screen, so pages can only be pushed after open(); a page and its close
        // callback share one index in pushed and closers.
        o.pages.push = [this](QWidget* page, std::function<void()> onClosed) {
            page->setParent(screen.get());
            page->setGeometry(screen->rect());
            page->show();
            pushed.emplace_back(page);
            closers.push_back(std::move(onClosed));
        };
        o.pages.close = [this](QWidget* page) {
            // Pages are matched by index. std::exchange empties the closer, so closing the same
            // page twice calls it only once. deleteLater defers the delete, and the QPointer turns
            // null once events run.
            for (std::size_t i = 0; i < pushed.size(); ++i)
                if (pushed[i] == page) {
                    page->hide();
                    page->deleteLater();
                    if (auto done = std::exchange(closers[i], nullptr)) done();
                }
        };
        // No real editor is built: the values, name and accent are recorded and an empty widget is
        // returned.
        o.pages.presetEditor = [this](QuilloEngineBridge&, QuilloCabinetIrManager&, QuilloPresetValues& values,
                                      const QString& name, const QColor& accent, PreferencesStore&,
                                      StudioPages::PagePusher, QObject*) {
            edited = &values;
            editorName = name;
            editorAccent = accent;
            return new QWidget;
        };
        return o;
    }
    StudioOsScreen& open()
    {
        // A second open() replaces and destroys the earlier screen; processEvents lets the first
        // layout settle before tests read the widgets.
        screen = std::make_unique<StudioOsScreen>(options());
        screen->resize(900, 1400);
        screen->show();
        QCoreApplication::processEvents();
        return *screen;
    }

    ScopedHome home;
    PreferencesStore preferences;
    AssetBundle assets;
    FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge;
    std::unique_ptr<StudioOsScreen> screen;
    // QPointer entries go null after a closed page is deleted.
    std::vector<QPointer<QWidget>> pushed;
    std::vector<std::function<void()>> closers;
    // This stays null until the Studio asks for the editor page.
    QuilloPresetValues* edited = nullptr;
    QString editorName;
    QColor editorAccent;
};

}  // namespace quillo::test

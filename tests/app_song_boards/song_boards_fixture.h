#pragma once
// The song-board pages over the stores of a home of their own, the stand-in
// engine behind the bridge they pass on, and page functions that record what
// was shown. The live cards are put back as built after every test.
#include "fake_engine_fixture.h"
#include "live_test_support.h"

#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/presets/factory_presets.h"
#include "features/presets/preset_vault.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/song_boards/song_board_pages.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillo::test {

using namespace quillo::app;

// The song boards as the preferences file holds them, read with Qt's own JSON
// reader (not the application's): the file's "quillo_song_boards_v1" text, parsed.
inline QJsonArray storedBoards(const QString& preferencesFile)
{
    QFile file(preferencesFile);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    const QString text = all.value(QStringLiteral("quillo_song_boards_v1")).toString();
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

class SongBoardsFixture : public ::testing::Test {
protected:
    SongBoardsFixture()
        : preferences(home.path() + "/preferences.json"),
          assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data"),
          bridge(fake.bridge()),
          cabinets(preferences, assets,
                   QuilloCabinetIrManager::Library{[](const QString&) { return std::optional<QString>(); },
                                                   [](const QString&) { return std::optional<QString>(); },
                                                   [](const QString&) { return std::optional<QString>(); }},
                   home.path() + "/cabinet_irs")
    {
        host.resize(900, 700);
        host.show();
    }
    ~SongBoardsFixture() override
    {
        const auto built = originalFactoryPresetsCopy();
        for (std::size_t i = 0; i < built.size(); ++i) quilloFactoryPresets()[i]->copyValuesFrom(built[i]);
        SnackBar::shared().dismiss();
        bridge->dispose();
    }

    // Pages laid over the host, as the live screen lays them without a router.
    SongBoardPages pages()
    {
        SongBoardPages p;
        p.push = [this](QWidget* page, std::function<void()> onClosed) {
            page->setParent(&host);
            page->setGeometry(host.rect());
            page->show();
            pushed.emplace_back(page);
            closers.push_back(std::move(onClosed));
        };
        p.close = [this](QWidget* page) {
            ++closes;
            for (std::size_t i = 0; i < pushed.size(); ++i)
                if (pushed[i] == page) {
                    page->hide();
                    page->deleteLater();
                    auto done = std::move(closers[i]);
                    closers[i] = nullptr;
                    if (done) done();
                }
        };
        p.slotSetup = [this](QuilloEngineBridge&, QuilloCabinetIrManager&, const SongSlotSetup& setup) {
            setups.push_back(setup);
            return new QWidget;
        };
        return p;
    }
    QString preferencesFile() const { return home.path() + "/preferences.json"; }

    ScopedHome home;
    PreferencesStore preferences;
    AssetBundle assets;
    FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge;
    QuilloCabinetIrManager cabinets;
    QWidget host;
    std::vector<QPointer<QWidget>> pushed;
    std::vector<std::function<void()>> closers;
    std::vector<SongSlotSetup> setups;
    int closes = 0;
};

}  // namespace quillo::test

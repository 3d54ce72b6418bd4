// "Ave Maria" made on the song-board pages and loaded into the live screen,
// with the real engine playing on the virtual interface: the cards take the
// slots and the output changes. The run leaves its preferences and preset
// vault files in samples/song_boards/ of the build folder.
#include "live_screen_fixture.h"
#include "live_test_support.h"
#include "processed_output_capture.h"
#include "qt/wait_until.h"

#include "design_system/snack_bar.h"
#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/live_screen/live_os_screen.h"
#include "features/presets/factory_presets.h"
#include "features/presets/preset_stores.h"
#include "features/presets/preset_vault.h"
#include "features/setup_editor/live_setup_screen.h"
#include "features/song_boards/base_preset_picker.h"
#include "features/song_boards/song_board_editor_screen.h"
#include "features/song_boards/song_preset_screen.h"
#include "shared/asset_bundle.h"
#include "shared/page_close.h"
#include "shared/preferences_store.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quillo::app;

namespace {

void keepSample(const QString& from, const QString& name)
{
    const QString folder = QStringLiteral(QUILLO_BINARY_DIR "/samples/song_boards");
    QDir().mkpath(folder);
    QFile::remove(folder + "/" + name);
    EXPECT_TRUE(QFile::copy(from, folder + "/" + name)) << from.toStdString();
}

TEST(SongBoardsRealEngine, AveMariaIsMadeLoadedIntoTheCardsAndHeard)
{
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    qputenv("QUILLO_VIRTUAL_CLOCK", "own");  // a late audio thread loses no input
    quillo::test::ScopedHome home;
    const QString preferencesFile = home.path() + "/preferences.json";
    PreferencesStore preferences(preferencesFile);
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data");
    QuilloUserPresetStore(preferences).save(QStringLiteral("Meu Violão"), originalFactoryPresetsCopy()[7],
                                            QStringLiteral("quillo_gb_57_a"));
    auto bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
    {
        LiveOsScreen screen(quillo::test::quietLiveOptions([&]() -> QuilloEngineBridge& { return *bridge; }, preferences,
                                                           assets, home.path()),
                            {});
        screen.resize(1100, 700);
        screen.show();
        ASSERT_TRUE(quillo::test::waitUntil([&] { return screen.controller().isStarted(); }, 20000));
        ASSERT_FALSE(bridge->lastStartFailed());
        const auto shape = [&] {
            QTest::qWait(800);  // the change settles (ramps, compressor, reverb tail)
            quillo::test::ProcessedOutputCapture capture(*bridge, 1.0);
            return quillo::test::octaveBandsDb(capture.finish());
        };
        // Two captures in a row that agree: a busy machine may still be loading
        // a model or starting the device during the first.
        const auto steadyShape = [&] {
            auto last = shape();
            for (int tries = 0; tries < 6; ++tries) {
                auto next = shape();
                if (std::abs(next[3] - last[3]) < 2.0) return next;
                last = std::move(next);
            }
            return last;
        };
        const auto before = steadyShape();

        // MÚSICAS → NOVA MÚSICA "Ave Maria".
        screen.openSongPresets();
        auto* boards = screen.findChild<SongPresetScreen*>();
        ASSERT_NE(boards, nullptr);
        boards->setAskSongName([] { return std::optional<QString>(QStringLiteral("Ave Maria")); });
        boards->newButton()->click();
        SongBoardEditorScreen* editor = boards->editorPage();
        ASSERT_NE(editor, nullptr);

        // Slot 1: the factory preset of card 4; slot 3: the user preset with its cabinet.
        editor->assignSlot(0);
        ASSERT_NE(editor->picker(), nullptr);
        editor->picker()->tapRow(3);
        QCoreApplication::processEvents();
        editor->assignSlot(2);
        ASSERT_NE(editor->picker(), nullptr);
        editor->picker()->tapRow(8);
        QCoreApplication::processEvents();

        // Slot 1 fine-tuned in the block editor: another amplifier model and more gain.
        editor->fineTuneButton(0)->click();
        QWidget* page = editor->setupPage();
        ASSERT_NE(page, nullptr);
        auto* setup = page->findChild<LiveSetupScreen*>();
        ASSERT_NE(setup, nullptr);
        EXPECT_EQ(setup->titleLabel()->text(), QStringLiteral("Ave Maria — slot 1"));
        EXPECT_EQ(setup->subtitleLabel()->text(), QStringLiteral("baseado em: QUILLONOV PALCO"));
        const QuilloNamModelId other = editor->controller().slotAt(0)->values.namModel == QuilloNamModelId::deluxe57Drive
                                           ? QuilloNamModelId::deluxe57Clean
                                           : QuilloNamModelId::deluxe57Drive;
        const double gainBefore = editor->controller().slotAt(0)->values.ampPreampGainDb;
        setup->models().selectNamModel(other);
        setup->controller().setAmpGainKnob(9.0);
        const double gain = editor->controller().slotAt(0)->values.ampPreampGainDb;  // edited in place
        EXPECT_GT(std::abs(gain - gainBefore), 1.0);
        setup->actionButton(QStringLiteral("SALVAR MÚSICA"))->click();
        EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Ajustes da música salvos"));
        // Closed pages go at the next turn of the event loop, and their openers hear it then.
        pageCloseControl(page)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        editor->backButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Back on the list: tap the board.
        ASSERT_EQ(boards->boardRows().size(), 1);
        const QuilloSongBoard stored = QuilloSongPresetStore(preferences).loadAll().at(0);
        ASSERT_TRUE(stored.songSlots[0] && stored.songSlots[2]);
        EXPECT_EQ(stored.songSlots[0]->values.namModel, other);
        EXPECT_DOUBLE_EQ(stored.songSlots[0]->values.ampPreampGainDb, gain);
        QTest::mouseClick(boards->boardRows()[0], Qt::LeftButton);
        QCoreApplication::processEvents();

        const auto& cards = screen.controller().cards();
        EXPECT_EQ(cards[0].name, QStringLiteral("QUILLONOV PALCO"));
        EXPECT_EQ(cards[2].name, QStringLiteral("Meu Violão"));
        for (int i : {0, 2}) {
            QuilloPresetValues expected = stored.songSlots[static_cast<std::size_t>(i)]->values.copy();
            QuilloJson want = expected.toJson();
            QuilloJson have = quilloFactoryPresets()[static_cast<std::size_t>(i)]->toJson();
            want.erase("id");
            have.erase("id");
            EXPECT_EQ(have, want) << "card " << i + 1;
        }
        EXPECT_EQ(quilloFactoryPresets()[2]->cabinetIrId, std::optional<QString>(QStringLiteral("quillo_gb_57_a")));
        EXPECT_EQ(screen.controller().currentBank().id, QStringLiteral("song:") + stored.id);
        EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Música \"Ave Maria\" carregada no Live"));
        EXPECT_FALSE(boards->isVisible());

        // The interface plays a 220 Hz tone: the clean card keeps it nearly pure,
        // the fine-tuned slot adds its harmonics (the 500 Hz – 1 kHz octave rises
        // by about 30 dB).
        const auto after = steadyShape();
        EXPECT_GT(after[3] - before[3], 15.0) << testing::PrintToString(before) << " → " << testing::PrintToString(after);
    }
    bridge->stopAudio();
    bridge->dispose();

    // The vault holds the same board, read with Qt's own JSON reader.
    QuilloPresetVault::waitForIdle();
    QFile vault(QuilloPresetVault::filePath());
    ASSERT_TRUE(vault.open(QIODevice::ReadOnly));
    const QJsonArray inVault =
        QJsonDocument::fromJson(vault.readAll()).object().value(QStringLiteral("quillo_song_boards_v1")).toArray();
    ASSERT_EQ(inVault.size(), 1);
    EXPECT_EQ(inVault[0].toObject().value("songName").toString(), QStringLiteral("Ave Maria"));
    EXPECT_EQ(inVault[0].toObject().value("slots").toArray().size(), 8);
    keepSample(preferencesFile, QStringLiteral("preferences.json"));
    keepSample(QuilloPresetVault::filePath(), QStringLiteral("quillo_presets.json"));

    const auto built = originalFactoryPresetsCopy();
    for (std::size_t i = 0; i < built.size(); ++i) quilloFactoryPresets()[i]->copyValuesFrom(built[i]);
    qunsetenv("QUILLO_VIRTUAL_CLOCK");
    qunsetenv("QUILLO_AUDIO_HOST");
}

}  // namespace

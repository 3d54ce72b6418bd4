// A new user's first visit to CLONAR TOM: a fresh home, the real engine on the
// virtual interface, the live screen started on its first card (whose cabinet
// is off). GRAVAR is disabled and says why once, right under it, in a window
// of 1280 x 720; a press on it starts nothing; and the cabinet line says the
// cabinet is off rather than naming the stored one.
#include "live_screen_fixture.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/live_screen/live_os_screen.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library/application/tone_future.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_match/infrastructure/engine_tone_match_engine.h"
#include "features/tone_match/presentation/tone_match_pieces.h"
#include "features/tone_match/presentation/tone_match_screen.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace quillo::app;

namespace {

class CloneFirstVisit : public ::testing::Test {
protected:
    void TearDown() override
    {
        ToneLibraryIrSource::setRootResolver({});
        QuilloCabinetIrManager::currentId.reset();
        QuilloPresetValues::lastApplied = nullptr;
        for (const char* name : {"QUILLO_AUDIO_HOST", "QUILLO_VIRTUAL_CLOCK", "QUILLO_VIRTUAL_INPUT"}) qunsetenv(name);
    }
};

TEST_F(CloneFirstVisit, TheFirstCardsCabinetIsOffSoGravarIsDisabledWithItsReasonShownOnce)
{
    quillo::test::ScopedHome home;
    quillo::test::useBundledFont();
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    qputenv("QUILLO_VIRTUAL_CLOCK", "own");
    qputenv("QUILLO_VIRTUAL_INPUT", "noise");

    PreferencesStore preferences(home.path() + QStringLiteral("/preferences.json"));
    AssetBundle assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + QStringLiteral("/data"));
    std::shared_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
    LiveOsScreen live(quillo::test::quietLiveOptions([&]() -> QuilloEngineBridge& { return *bridge; }, preferences, assets,
                                                     home.path()),
                      {});
    live.resize(1280, 720);
    live.show();
    ASSERT_TRUE(quillo::test::waitUntil([&] { return live.controller().isStarted(); }, 30000));
    ASSERT_TRUE(quillo::test::waitUntil([&] { return bridge->activeInputChannel() >= 0; }, 20000));
    ASSERT_EQ(bridge->lastNodeState(QuilloNodeId::cabinet), QuilloNodeState::bypass) << "the first card's cabinet";

    ToneMatchScreenOptions options;
    options.engine = std::make_shared<EngineToneMatchEngine>([bridge] { return bridge; },
                                                             std::make_shared<QuilloCabinetIrManager>(preferences, assets));
    options.keepAlive = [] { return std::any(); };
    options.picker = [](QWidget*) { return std::optional<QString>(); };
    {
        ToneMatchScreen page([](const QString&) { return finishedFuture(QString()); }, options);
        page.resize(1280, 720);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        ToneMatchController& c = page.controller();
        const auto reason = c.blockReason();
        ASSERT_TRUE(reason.has_value());
        EXPECT_TRUE(reason->startsWith(QStringLiteral("O preset atual está com o gabinete da QUILLO desligado"))) << reason->toStdString();

        auto* record = page.view().control<QAbstractButton>(QStringLiteral("record"));
        auto* note = page.view().control<QWidget>(QStringLiteral("blockReason"));
        ASSERT_TRUE(record && note);
        EXPECT_FALSE(record->isEnabled());
        ASSERT_TRUE(quillo::test::waitUntil([&] { return note->isVisible(); }, 10000));
        quillo::test::settle();  // the layout requests the shown note posted
        // In sight as the page opens, whole (no ancestor, a scrolled column's viewport included, cuts it), right
        // under the button.
        EXPECT_TRUE(page.rect().contains(QRect(note->mapTo(&page, QPoint(0, 0)), note->size()))) << "below the fold";
        for (QWidget* p = note->parentWidget(); p && p != &page; p = p->parentWidget())
            EXPECT_TRUE(p->rect().contains(QRect(note->mapTo(p, QPoint(0, 0)), note->size())))
                << "cut by " << p->metaObject()->className();
        EXPECT_LE(note->mapTo(&page, QPoint(0, 0)).y() - record->mapTo(&page, QPoint(record->width(), record->height())).y(), 24);

        // A guitarist's press on it starts nothing and adds no second copy of the reason.
        const QPoint at = record->mapTo(&page, record->rect().center());
        QTest::mousePress(page.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(150);
        QTest::mouseRelease(page.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(400);  // level ticks
        EXPECT_EQ(c.phase(), ToneMatchPhase::setup);
        int shown = 0;
        for (auto* label : page.findChildren<QLabel*>())
            if (label->isVisibleTo(&page) && label->text() == *reason) ++shown;
        EXPECT_EQ(shown, 1);
        bool off = false;
        for (auto* label : page.findChildren<QLabel*>())
            if (label->isVisibleTo(&page) && label->text() == QStringLiteral("desligado neste preset")) off = true;
        EXPECT_TRUE(off) << "the cabinet line agrees with the reason";
        EXPECT_FALSE(quillo::test::grabPng(page, QStringLiteral("tone_match_cabinet_off"), QSize(1280, 720)).isEmpty());
    }
    bridge->stopAudio();
    bridge->dispose();
}

}  // namespace

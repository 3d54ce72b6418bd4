// The guitar chip on the live screen: a tap opens the guitar picker on the
// screen's own guitar, and every choice there reaches the engine, the stored
// settings, the current card and the chip.
#include "live_screen_fixture.h"

#include "design_system/bottom_sheet.h"
#include "design_system/quillo_switch.h"
#include "features/live_screen/guitar/guitar_chip.h"
#include "features/live_screen/guitar/guitar_picker_sheet.h"
#include "features/live_screen/live_os_screen.h"
#include "features/live_screen/live_panel.h"
#include "features/presets/factory_presets.h"
#include "features/rig/my_guitar_photo.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace quillo::app;
using quillo::test::Calls;

namespace {

class LiveGuitarTest : public quillo::test::LiveScreenFixture {
protected:
    LiveGuitarTest()
    {
        QuilloMyGuitarPhoto::resetForTests(photos.path(), {}, [] { return std::optional<QString>(); });
    }
    ~LiveGuitarTest() override
    {
        QuilloMyGuitarPhoto::resetForTests(photos.path(), {}, {});
    }

    QTemporaryDir photos;
};

bool contains(const Calls& calls, const std::string& line)
{
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

}  // namespace

TEST_F(LiveGuitarTest, TheChipOpensThePickerWhoseChoicesReachTheEngineTheCardAndTheChip)
{
    LiveOsScreen screen(options(), LiveScreenArguments{});
    screen.resize(1280, 720);
    screen.show();
    quillo::test::settle();
    auto* chip = qobject_cast<QuilloGuitarChip*>(screen.panel()->guitarChip());
    ASSERT_NE(chip, nullptr);
    const int card = screen.controller().selectedIndex();

    QTest::mouseClick(chip, Qt::LeftButton);
    quillo::test::settle();
    BottomSheet* sheet = BottomSheet::openOn(&screen);
    ASSERT_NE(sheet, nullptr);
    auto* picker = qobject_cast<GuitarPickerSheet*>(sheet->content());
    ASSERT_NE(picker, nullptr);

    fake.clearCalls();
    QTest::mouseClick(picker->galleryCards()[3], Qt::LeftButton);
    quillo::test::settle();
    Calls sent = fake.callsSinceClear();
    EXPECT_TRUE(contains(sent, "quillo_engine_enqueue_parameter(10,3,3)"));
    EXPECT_EQ(quilloFactoryPresets()[static_cast<std::size_t>(card)]->guitarModel, 3);
    EXPECT_EQ(QuilloGuitarSettings::load(preferences).model, 3);
    EXPECT_EQ(chip->chipModel().shortName, QStringLiteral("QUILLOR37"));
    EXPECT_EQ(chip->chipModel().secondLine, QString::fromUtf8("2 SENSOR NO CAVALETE"));

    // The own guitar, then its input correction off: preamp parameter 27 = 0.
    QTest::mouseClick(picker->galleryCards()[0], Qt::LeftButton);
    quillo::test::settle();
    ASSERT_NE(picker->inputSwitch(), nullptr);
    fake.clearCalls();
    QTest::mouseClick(picker->inputSwitch(), Qt::LeftButton);
    sent = fake.callsSinceClear();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "quillo_engine_enqueue_parameter(15,27,0)");
    EXPECT_EQ(screen.controller().guitar().inputProfile, 0);
    EXPECT_EQ(QuilloGuitarSettings::load(preferences).inputProfile, 0);
    EXPECT_EQ(chip->chipModel().secondLine, QStringLiteral("ORIGINAL"));

    // Written on the store's own thread, in order: the file holds the last choice.
    preferences.flush();
    PreferencesStore reopened(preferences.filePath());
    EXPECT_EQ(QuilloGuitarSettings::load(reopened), screen.controller().guitar());
}

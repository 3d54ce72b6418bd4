// The tuner page: what a reading shows, where the needle sits, tuner mode on
// while the page lives and off however it goes, and the page's PNGs.
#include "fake_engine_fixture.h"
#include "qt/screen_grab.h"

#include "core/app_router.h"
#include "features/live_screen/live_pages.h"
#include "features/live_screen/tuner/tuner_screen.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quillo::app;
using quillo::test::Calls;

namespace {

// The colour follows the cases: grey for no valid reading, green within ±5 cents, amber up to ±15
// cents, and red beyond that or for NaN.
const QColor kGrey = QColor::fromRgba(0xFF9AA3B2);
const QColor kGreen = QColor::fromRgba(0xFF3DDC84);
const QColor kAmber = QColor::fromRgba(0xFFFFC53D);
const QColor kRed = QColor::fromRgba(0xFFFF4D4D);

// The defaults describe A4 at 440 Hz: note index 9 is A and octave 4. The fields go in the order
// frequency, cents, note, octave, valid.
QuilloTunerSnapshot reading(double cents, int note = 9, int octave = 4, double hz = 440.0, bool valid = true)
{
    return {hz, cents, note, octave, valid};
}

// The colour bands use the raw cents value while the text rounds it. So 5.4 reads "5 cents" in
// amber, and -15.01 reads "15" in red. A value of -7.5 rounds away from zero to 8, 134.05 Hz
// prints as 134.1, and note index 1 is C#. NaN prints "--" under the low wording.
TEST(TunerViewModel, ReadingsToTextsAndColours)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<QuilloTunerSnapshot> r;
        const char* note;
        const char* frequency;
        const char* status;
        QColor color;
    } cases[] = {
        {std::nullopt, "—", "Toque uma corda", " ", kGrey},
        {reading(3, 9, 4, 440, false), "—", "Toque uma corda", " ", kGrey},
        {reading(5.0), "A4", "440.0 Hz", "AFINADO", kGreen},
        {reading(-5.0), "A4", "440.0 Hz", "AFINADO", kGreen},
        {reading(5.4), "A4", "440.0 Hz", "5 cents ALTO — abaixe", kAmber},
        {reading(-15.0), "A4", "440.0 Hz", "15 cents BAIXO — suba", kAmber},
        {reading(-15.01), "A4", "440.0 Hz", "15 cents BAIXO — suba", kRed},
        {reading(80), "A4", "440.0 Hz", "80 cents ALTO — abaixe", kRed},
        {reading(nan), "A4", "440.0 Hz", "-- cents BAIXO — suba", kRed},
        {reading(0.4, 9, 2, 110.0), "A2", "110.0 Hz", "AFINADO", kGreen},
        {reading(-7.5, 1, 3, 134.05), "C#3", "134.1 Hz", "8 cents BAIXO — suba", kAmber},
    };
    for (const Case& c : cases) {
        const TunerView v = tunerViewOf(c.r);
        SCOPED_TRACE(c.status);
        EXPECT_EQ(v.noteText, QString::fromUtf8(c.note));
        EXPECT_EQ(v.frequencyText, QString::fromUtf8(c.frequency));
        EXPECT_EQ(v.statusText, QString::fromUtf8(c.status));
        EXPECT_EQ(v.color, c.color);
    }
    EXPECT_EQ(tunerViewOf(reading(3, 9, 4, 440, false)).cents, 0.0) << "an invalid reading centres the needle";
}

// At W = 400 the cases fit left = 196 + 4 × cents, clamped to -1 .. 393. So 0 gives 196, 5 gives
// 216, -25 gives 96, and 50 or 80 stop at 393.
TEST(TunerViewModel, NeedleStaysInsideTheMeter)
{
    struct Case {
        double cents;
        double left;
    } cases[] = {{80, 393}, {50, 393}, {-80, -1}, {0, 196}, {5, 216}, {-25, 96}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(tunerNeedleLeft(c.cents, 400), c.left) << c.cents;
    // The in-tune band, 0.45 W to 0.55 W, is exactly ±5 cents.
    EXPECT_DOUBLE_EQ(tunerNeedleLeft(-5, 400) + 4, 0.45 * 400);
    EXPECT_DOUBLE_EQ(tunerNeedleLeft(5, 400) + 4, 0.55 * 400);
}

// Every test disposes the bridge in the destructor, after the page under test is gone.
class TunerPageTest : public ::testing::Test {
protected:
    TunerPageTest() : bridge(fake.bridge()) {}
    ~TunerPageTest() override { bridge->dispose(); }
    std::function<QuilloEngineBridge&()> getter()
    {
        return [this]() -> QuilloEngineBridge& { return *bridge; };
    }
    // Counts exact matches of `line` among the calls recorded since the last clear.
    long count(const std::string& line) const
    {
        const Calls calls = fake.callsSinceClear();
        return std::count(calls.begin(), calls.end(), line);
    }

    quillo::test::FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge;
};

constexpr const char* kOn = "quillo_engine_set_tuner_mode_enabled(1)";
constexpr const char* kOff = "quillo_engine_set_tuner_mode_enabled(0)";
constexpr const char* kPoll = "quillo_engine_tuner_snapshot()";

// The script fields follow the snapshot order, so "110,0.5,9,2,1" is a valid A2 at 110 Hz. For
// each way of leaving, tuner mode must be the first call, must go off exactly once, and must be
// the last call.
TEST_F(TunerPageTest, TunerModeIsOnWhileThePageLivesAndOffHoweverItGoes)
{
    fake.script("tuner", "110,0.5,9,2,1");
    enum class Leave { backArrow, deleted, routerPop, tabSwitch };
    for (Leave how : {Leave::backArrow, Leave::deleted, Leave::routerPop, Leave::tabSwitch}) {
        SCOPED_TRACE(static_cast<int>(how));
        fake.clearCalls();
        AppRouter router;
        QWidget host;
        router.addRoute("/live", [](const QVariant&) { return new QWidget; });
        router.addRoute("/studio", [](const QVariant&) { return new QWidget; });
        // Only the router and tab cases need a current router standing on "/live".
        if (how == Leave::routerPop || how == Leave::tabSwitch) {
            AppRouter::setCurrent(&router);
            router.go("/live");
        }
        auto* page = new QuilloTunerScreen(getter());
        bool closed = false;
        QObject::connect(page, &QuilloTunerScreen::closeRequested, page, [page] { closeLivePage(page); });
        pushLivePage(&host, page, [&closed] { closed = true; });
        EXPECT_EQ(fake.callsSinceClear().front(), kOn);
        EXPECT_EQ(page->noteLabel()->text(), QStringLiteral("—")) << "no reading before the first poll";
        // A busy machine may delay the poll timer: wait on the polls themselves, with a deadline.
        EXPECT_TRUE(QTest::qWaitFor([&] { return count(kPoll) >= 2; }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->noteLabel()->text() == QStringLiteral("A2"); }, 10000));
        EXPECT_EQ(page->noteLabel()->text(), QStringLiteral("A2"));
        EXPECT_EQ(page->frequencyLabel()->text(), QStringLiteral("110.0 Hz"));
        EXPECT_EQ(count(kOff), 0);

        switch (how) {
        case Leave::backArrow: page->backButton()->click(); break;
        case Leave::deleted: delete page; break;
        // This is the same click as backArrow, but taken while a router is current.
        case Leave::routerPop: page->backButton()->click(); break;
        case Leave::tabSwitch: router.go("/studio"); break;
        }
        QTest::qWait(QuilloTunerScreen::kPollMs * 3);  // pending deletes run; no poll may follow
        EXPECT_EQ(count(kOff), 1);
        const Calls calls = fake.callsSinceClear();
        EXPECT_EQ(calls.back(), kOff) << "nothing is read after tuner mode went off";
        EXPECT_TRUE(closed);
        AppRouter::setCurrent(nullptr);
    }
}

// "0,0,0,0,0" is an invalid reading, so the page shows the dash note and a blank status. Each shot
// waits two poll periods plus 200 ms before it is checked and grabbed.
TEST_F(TunerPageTest, ScreenGrabs)
{
    struct Shot {
        const char* name;
        const char* script;
        const char* note;
        const char* status;
    } shots[] = {
        {"tuner_in_tune", "110.02,0.3,9,2,1", "A2", "AFINADO"},
        {"tuner_sharp", "332.3,12.4,4,4,1", "E4", "12 cents ALTO — abaixe"},
        {"tuner_no_signal", "0,0,0,0,0", "—", " "},
    };
    for (const Shot& s : shots) {
        fake.script("tuner", s.script);
        QuilloTunerScreen page(getter());
        page.resize(1280, 720);
        page.show();
        QTest::qWait(QuilloTunerScreen::kPollMs * 2 + 200);  // a poll, then the needle's slide and fade
        EXPECT_EQ(page.noteLabel()->text(), QString::fromUtf8(s.note));
        EXPECT_EQ(page.statusLabel()->text(), QString::fromUtf8(s.status));
        EXPECT_EQ(page.titleLabel()->text(), QStringLiteral("AFINADOR"));
        EXPECT_EQ(page.mutedBadge()->text(), QStringLiteral("SAÍDA MUDA"));
        EXPECT_FALSE(quillo::test::grabPng(page, s.name, QSize(1280, 720)).isEmpty());
    }
}

}  // namespace

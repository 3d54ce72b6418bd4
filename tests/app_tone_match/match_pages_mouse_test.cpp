// Both match pages under a real mouse: presses and releases sent through the
// shown window with a human press of 150 ms, while the page's level timer (in
// setup) or the take's tick (recording) keeps the controller changing and the
// rig's levels move. GRAVAR starts the take and "Cancelar" stops it every
// time, the reference-input list stays open and takes a choice, a drag of the
// amount slider moves it step by step; with the cabinet off GRAVAR is
// disabled, its reason shows once under it, and both columns scroll to their
// end at the usual and at the smallest window.
#include "fake_engine_fixture.h"
#include "tone_match_fakes.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "engine_bridge/engine_bridge.h"
#include "features/tone_library/application/tone_future.h"
#include "features/tone_match/presentation/effect_match_screen.h"
#include "features/tone_match/presentation/tone_match_pieces.h"
#include "features/tone_match/presentation/tone_match_screen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace quillo::app;
using quillo::test::cannedReverbOnly;
using quillo::test::FakeToneMatchEngine;
using quillo::test::presetEffects;
using quillo::test::RecordingEffectHost;
using quillo::test::waitUntil;

namespace {

// The hold between press and release in humanClick. At the rig's 50 ms interval, about three level
// ticks fire while a button is held down, so the page redraws during the press.
constexpr int kPressMs = 150;  // a guitarist's press

// One of the two pages, shown as a top-level window over the table-driven rig.
struct MatchPage {
    // Shared with the page through its options, so the rig's timeout lambda can write levels and
    // take state straight into what the page reads.
    std::shared_ptr<FakeToneMatchEngine> engine = std::make_shared<FakeToneMatchEngine>();
    QTimer rig;  // the levels move, and a running take advances, as on a real interface
    // Counts the controller's changed signals. Tests compare it before and after an action to
    // prove the controller kept moving under the mouse.
    int changes = 0;

    // This is virtual so that the unique_ptr<MatchPage> from makePage runs EffectPage's
    // destructor, which disposes the bridge.
    virtual ~MatchPage() = default;
    // Each subclass maps these five onto its own screen and controller, so every parametrised test
    // is written once for both pages.
    virtual QWidget& screen() = 0;
    virtual MatchPageView& view() = 0;
    virtual MatchTakeController& take() = 0;
    virtual bool recording() = 0;
    virtual bool inSetup() = 0;

    // Call this once, after construction: it uses the virtual accessors, which the base
    // constructor could not reach.
    void start(const QSize& size)
    {
        // Using the rig as the context object drops this connection when the rig is destroyed with
        // the page.
        QObject::connect(&take(), &MatchTakeController::changed, &rig, [this] { ++changes; });
        QObject::connect(&rig, &QTimer::timeout, [this] {
            // Being static, the counter is shared by every page in the process, so the level
            // pattern carries on from test to test instead of restarting.
            static int n = 0;
            ++n;
            // For example, n = 1 gives levels {0.09, 0.05}. The first value cycles from 0.05 to
            // 0.45 every 11 ticks and the second from 0.02 to 0.20 every 7.
            engine->levels = {0.05 + 0.04 * (n % 11), 0.02 + 0.03 * (n % 7)};
            // The take only advances while a further 4800 frames stays below the total, so it
            // never finishes by itself. With a total of 48000 and a start at 0, it stops at 43200.
            if (engine->state.state == 1 && engine->state.framesDone + 4800 < engine->state.framesTotal)
                engine->state.framesDone += 4800;
        });
        rig.start(50);
        screen().resize(size);
        screen().show();
        // The window must be exposed before any synthetic mouse event sent to its QWindow can land
        // on a widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen()));
    }
};

struct TonePage : MatchPage {
    // Declared before page, so the directory is destroyed after the screen that uses its path.
    QTemporaryDir temp;
    std::unique_ptr<ToneMatchScreen> page;

    // The input count and cabinet flag go on the engine before the screen is built, so its first
    // setup already sees them.
    explicit TonePage(int inputs = 2, bool cabinet = true)
    {
        engine->inputs = inputs;
        engine->cabinet = cabinet;
        page = std::make_unique<ToneMatchScreen>(
            [](const QString&) { return finishedFuture(QString(64, QLatin1Char('b'))); },
            quillo::test::toneMatchPageOptions(engine, temp.path()));
    }
    QWidget& screen() override { return *page; }
    MatchPageView& view() override { return page->view(); }
    MatchTakeController& take() override { return page->controller(); }
    // Both checks read the controller's phase rather than the widgets, so they hold even while the
    // view is rebuilding.
    bool recording() override { return page->controller().phase() == ToneMatchPhase::recording; }
    bool inSetup() override { return page->controller().phase() == ToneMatchPhase::setup; }
};

struct EffectPage : MatchPage {
    quillo::test::FakeEngineLibrary fake;
    // Built after fake and from it; members are destroyed in reverse order, so the bridge goes
    // before the library.
    std::unique_ptr<QuilloEngineBridge> bridge = fake.bridge();
    QStringList log;
    std::unique_ptr<EffectMatchScreen> page;

    explicit EffectPage(int inputs = 2)
    {
        engine->inputs = inputs;
        auto host = std::make_unique<RecordingEffectHost>(&log);
        host->preset = presetEffects();
        EffectMatchScreenOptions options;
        options.engine = engine;
        // The file picker always answers with no choice.
        options.picker = [](QWidget*) { return std::optional<QString>(); };
        // Replaces the analyzer with one that returns the canned reverb-only result as an already
        // finished future, so a take reaches its result without any analysis.
        options.configure = [](EffectMatchController& c) {
            c.setAnalyzer([](EffectMatchRequest) { return finishedFuture(cannedReverbOnly()); });
        };
        page = std::make_unique<EffectMatchScreen>(*bridge, nullptr, std::move(host), options);
    }
    // The screen is reset first so that nothing on it still uses the bridge when dispose runs,
    // while the fake library is still alive.
    ~EffectPage() override
    {
        page.reset();
        bridge->dispose();
    }
    QWidget& screen() override { return *page; }
    MatchPageView& view() override { return page->view(); }
    MatchTakeController& take() override { return page->controller(); }
    bool recording() override { return page->controller().phase() == EffectMatchPhase::recording; }
    bool inSetup() override { return page->controller().phase() == EffectMatchPhase::setup; }
};

enum class Kind { tone, effect };

std::unique_ptr<MatchPage> makePage(Kind kind, int inputs = 2)
{
    // TonePage keeps its cabinet on here; only inputs vary.
    if (kind == Kind::tone) return std::make_unique<TonePage>(inputs);
    return std::make_unique<EffectPage>(inputs);
}

// Scrolls `w` into its column's sight, as the guitarist would before pressing it.
void reveal(QWidget* w)
{
    // A row just drawn is shown, and laid out, on the next turns.
    ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }, 10000));
    // This gives the newly visible widget a few event-loop turns to get its final geometry before
    // it is measured.
    QTest::qWait(20);
    QScrollArea* scroll = nullptr;
    // The nearest QScrollArea ancestor. If there is none, the widget is already where it will be
    // and nothing is scrolled.
    for (QWidget* p = w->parentWidget(); p && !scroll; p = p->parentWidget()) scroll = qobject_cast<QScrollArea*>(p);
    if (!scroll) return;
    const auto inSight = [&] {
        // The widget's rectangle in viewport coordinates. It counts as in sight only when the
        // whole rectangle fits, not just part of it.
        const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        return scroll->viewport()->rect().contains(r);
    };
    ASSERT_TRUE(waitUntil([&] {
        scroll->ensureWidgetVisible(w, 0, 30);  // the column may still be laying itself out
        return inSight();
    }, 10000));
}

// Press, hold for a human moment on the event loop, release: through the window, at `at` in `w`.
void humanClick(QWidget* w, std::optional<QPoint> at = std::nullopt)
{
    // The events go to the top-level QWindow rather than to the widget, so Qt's own hit testing
    // picks the receiver, as it would for a real mouse.
    QWidget* top = w->window();
    QWindow* window = top->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint point = w->mapTo(top, at.value_or(w->rect().center()));
    // Whatever sits under the point must be w or one of its children. An overlay or a neighbouring
    // row on top fails here, and the message names the widget hit.
    QWidget* under = top->childAt(point);
    ASSERT_TRUE(under == w || w->isAncestorOf(under))
        << "the press would land on " << (under ? under->metaObject()->className() : "nothing") << " "
        << (under ? under->objectName().toStdString() : std::string()) << " at " << point.x() << "," << point.y();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, point);
    QTest::qWait(kPressMs);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, point);
}

QAbstractButton* button(MatchPage& page, const char* name)
{
    // The control is looked up by object name on the view. It is null while that row is not built,
    // which is why the tests wait for non-null before using it.
    return page.view().control<QAbstractButton>(QString::fromUtf8(name));
}

class MatchPagesUnderTheMouse : public ::testing::TestWithParam<Kind> {};

TEST_P(MatchPagesUnderTheMouse, GravarStartsAndCancelarStopsTheTakeEveryTime)
{
    auto page = makePage(GetParam());
    page->start(QSize(1280, 900));
    int started = 0, stopped = 0;
    for (int trial = 0; trial < 5; ++trial) {
        // The record button is looked up again on every trial, since a phase change may rebuild
        // the setup rows.
        ASSERT_TRUE(waitUntil([&] { return page->inSetup() && button(*page, "record"); }, 10000));
        QAbstractButton* record = button(*page, "record");
        ASSERT_TRUE(record->isEnabled());
        reveal(record);
        const int before = page->changes;
        humanClick(record);
        // If the take does not start, the rest of the trial is skipped. The final count of 5 then
        // reports the miss instead of a hang on the cancel button.
        if (waitUntil([&] { return page->recording(); }, 5000)) ++started;
        else continue;

        ASSERT_TRUE(waitUntil([&] { return button(*page, "cancelRecording") != nullptr; }, 10000));
        // The take's tick redraws the progress while the press lasts.
        ASSERT_TRUE(waitUntil([&] { return page->take().progress() > 0.0; }, 10000));
        QAbstractButton* cancel = button(*page, "cancelRecording");
        reveal(cancel);
        humanClick(cancel);
        // Only a return to setup counts as stopped. A timeout here leaves the count short, and the
        // next trial's wait for setup fails.
        if (waitUntil([&] { return page->inSetup(); }, 5000)) ++stopped;
        // Since before was taken ahead of the record press, this requires the controller to have
        // signalled at least once during the trial.
        EXPECT_GT(page->changes, before) << "trial " << trial << ": the controller stood still";
    }
    EXPECT_EQ(started, 5);
    EXPECT_EQ(stopped, 5);
}

TEST_P(MatchPagesUnderTheMouse, TheReferenceInputListStaysOpenAndTakesAChoice)
{
    auto page = makePage(GetParam(), 3);  // the guitar on input 1, a choice of 2 and 3
    page->start(QSize(1280, 900));
    // With the guitar on input 1, the reference starts on channel 1.
    ASSERT_EQ(page->take().refChannel(), 1);
    auto* combo = page->view().control<QComboBox>(QStringLiteral("refChannel"));
    ASSERT_NE(combo, nullptr);
    // Three inputs minus the guitar's one leaves two choices in the list.
    ASSERT_EQ(combo->count(), 2);
    reveal(combo);
    // If the setup were rebuilt while the list is open, this count would rise and the combo would
    // be replaced.
    const int builds = page->view().setupBuilds();
    humanClick(combo);
    ASSERT_TRUE(waitUntil([&] { return combo->view()->isVisible(); }, 5000));

    // Two seconds of level ticks: the list stays open, its box the same.
    const int before = page->changes;
    // The QPointer becomes null if the combo is deleted, which is how a rebuild during the two
    // seconds is caught.
    QPointer<QComboBox> same(combo);
    bool closed = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000) {
        QTest::qWait(20);
        if (!same || !combo->view()->isVisible()) closed = true;
    }
    ASSERT_FALSE(closed);
    // This is the page's own level timer, not the rig: at least five controller changes must
    // arrive while the list is held open.
    EXPECT_GE(page->changes - before, 5) << "the level timer did not run";

    QAbstractItemView* list = combo->view();
    // Row 1 is the second entry. The test expects it to read "Entrada 3" and to set refChannel to
    // 2, the same offset that puts the starting channel 1 on input 2.
    const QRect item = list->visualRect(list->model()->index(1, 0));
    humanClick(list->viewport(), item.center());
    EXPECT_TRUE(waitUntil([&] { return page->take().refChannel() == 2; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return same && same->currentText() == QStringLiteral("Entrada 3"); }, 5000));
    EXPECT_EQ(page->view().setupBuilds(), builds);  // the list the hand used is the one still shown
}

// The name generator gives the two instances the suffixes ClonarTom and ClonarEfeitos.
INSTANTIATE_TEST_SUITE_P(BothPages, MatchPagesUnderTheMouse, ::testing::Values(Kind::tone, Kind::effect),
                         [](const auto& info) { return info.param == Kind::tone ? "ClonarTom" : "ClonarEfeitos"; });

TEST(MatchPagesUnderTheMouseTone, ATwentyStepDragMovesTheAmountTwentySteps)
{
    TonePage page;
    page.start(QSize(1280, 900));
    ToneMatchController& c = page.page->controller();
    // The take is started and ticked by hand after its state is replaced, so the controller
    // reaches the result phase without the rig.
    c.startRecording();
    page.engine->state = {4800, 48000.0, 2, 4800};
    c.tick();
    ASSERT_TRUE(waitUntil([&] { return c.phase() == ToneMatchPhase::result; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return page.view().control<QSlider>(QStringLiteral("amount")) != nullptr; }, 10000));
    auto* slider = page.view().control<QSlider>(QStringLiteral("amount"));
    reveal(slider);
    ASSERT_EQ(slider->value(), 20);
    // If this count changes, the result rows, and with them the slider, were rebuilt during the
    // drag.
    const int builds = page.view().resultBuilds();

    // Where the handle's centre sits for each value.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->value();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    // This is how far the handle's left edge travels from one end of the range to the other.
    const int span = groove.width() - handle.width();
    // Centre x for a value. For example, with a groove at x 0 and 220 wide, a 20-wide handle and a
    // range of 0..100, value 20 gives 10 + 40 = 50.
    const auto xOf = [&](int value) {
        return groove.x() + handle.width() / 2 +
               QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, span);
    };
    const int y = handle.center().y();
    QWindow* window = slider->window()->windowHandle();
    const auto at = [&](int value) { return slider->mapTo(slider->window(), QPoint(xOf(value), y)); };

    // The press lands on the handle's centre at its current value, so the mouse grabs the handle
    // instead of paging the slider.
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(20));
    QTest::qWait(60);
    QList<int> seen;
    for (int step = 1; step <= 20; ++step) {
        // Each move lands exactly one value lower. Reading the value 40 ms later checks that every
        // step registered, not just the end point.
        QTest::mouseMove(window, at(20 - step));
        QTest::qWait(40);
        seen << slider->value();
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(0));
    QList<int> wanted;
    // The expected values are 19, 18, … 0, one per move.
    for (int step = 1; step <= 20; ++step) wanted << 20 - step;
    EXPECT_EQ(seen, wanted);
    // At value 0 the controller's amount must read exactly 0.0.
    EXPECT_TRUE(waitUntil([&] { return c.amount() == 0.0; }, 5000));
    EXPECT_EQ(page.view().control<QLabel>(QStringLiteral("amountPercent"))->text(), QStringLiteral("0%"));
    EXPECT_EQ(page.view().resultBuilds(), builds);  // the slider the hand holds is never replaced
}

// The rows of every scrolled column: none squeezed below what its text needs.
void expectColumnsReachTheirEnd(QWidget& view, const char* where)
{
    // Every scroll area inside the view is checked, and a view with none fails.
    const auto scrolls = view.findChildren<QScrollArea*>();
    ASSERT_FALSE(scrolls.isEmpty());
    for (QScrollArea* scroll : scrolls) {
        QWidget* content = scroll->widget();
        // The lowest bottom edge among the visible descendants, in content coordinates.
        int end = 0;
        for (QWidget* w : content->findChildren<QWidget*>()) {
            // Using isVisibleTo(content) skips hidden rows no matter whether the column itself is
            // scrolled into view.
            if (!w->isVisibleTo(content)) continue;
            const QRect r(w->mapTo(content, QPoint(0, 0)), w->size());
            // QRect::bottom is inclusive, hence the + 1. A row at y 10 with height 20 has bottom
            // 29 and ends at 30.
            end = std::max(end, r.bottom() + 1);
            // A wrapped label shorter than its heightForWidth at its current width would clip its
            // last lines.
            if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap() && !label->text().isEmpty())
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << where << ": \"" << label->text().toStdString() << "\" is cut";
        }
        EXPECT_LE(end, content->height()) << where << ": the column's rows run past its end";
        QScrollBar* bar = scroll->verticalScrollBar();
        // The column is scrolled to its end and then left alone while the page keeps ticking.
        bar->setValue(bar->maximum());
        QTest::qWait(600);  // level ticks meanwhile: the column stays where it was put
        EXPECT_EQ(bar->value(), bar->maximum()) << where;
        // Scrolled to the maximum, the remaining distance to the last row's end must fit in the
        // viewport.
        EXPECT_LE(end - bar->value(), scroll->viewport()->height()) << where << ": the end cannot be reached";
    }
}

TEST(MatchPagesUnderTheMouseTone, CabinetOffDisablesGravarWithItsReasonOnceAndTheColumnsScrollToTheirEnd)
{
    TonePage page(2, false);
    page.start(QSize(1280, 720));
    // With the cabinet off, the reason must be present; this dereference assumes it.
    const QString reason = *page.page->controller().blockReason();
    for (const QSize& size : {QSize(1280, 720), QSize(795, 579)}) {
        const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height());
        page.screen().resize(size);
        // The resize takes effect asynchronously, so the test waits for the view to reach the new
        // width and then lets the layout settle.
        ASSERT_TRUE(waitUntil([&] { return page.view().width() == size.width(); }, 5000));
        QTest::qWait(300);
        QAbstractButton* record = button(page, "record");
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->isEnabled()) << where;
        reveal(record);
        humanClick(record);  // a press on it does nothing
        int shown = 0;
        // The exact reason text is counted across every visible label on the screen, so a copy
        // shown in an error area as well would make this 2.
        for (auto* label : page.screen().findChildren<QLabel*>())
            if (label->isVisibleTo(&page.screen()) && label->text() == reason) ++shown;
        EXPECT_EQ(shown, 1) << where;
        auto* note = page.view().control<QWidget>(QStringLiteral("blockReason"));
        ASSERT_NE(note, nullptr);
        // Right under the button.
        const QRect button(record->mapTo(&page.screen(), QPoint(0, 0)), record->size());
        const QRect below(note->mapTo(&page.screen(), QPoint(0, 0)), note->size());
        // The note must start at or below the button's bottom edge and at most 24 px under it.
        EXPECT_GE(below.top(), button.bottom()) << where;
        EXPECT_LE(below.top() - button.bottom(), 24) << where;
        // The press on the disabled button must not raise a take error.
        EXPECT_FALSE(page.take().errorMessage().has_value()) << where;
        expectColumnsReachTheirEnd(page.view(), where.c_str());
    }
    page.screen().resize(795, 579);
    QTest::qWait(200);
    // The note is scrolled into view in each column so that the grab shows it.
    for (QScrollArea* scroll : page.view().findChildren<QScrollArea*>())
        scroll->ensureWidgetVisible(page.view().control<QWidget>(QStringLiteral("blockReason")), 0, 40);
    EXPECT_FALSE(quillo::test::grabPng(page.screen(), QStringLiteral("tone_match_cabinet_off_small"), QSize(795, 579)).isEmpty());
}

}  // namespace

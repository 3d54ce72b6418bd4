// The morph editor against the real engine library running on the virtual
// interface (QUILLO_AUDIO_HOST=virtual): a one-second mouse drag of "Gain do
// amp" from one end to the other, with a B that differs from A in every row
// (the largest tables), never finds the engine's ring full; the last table the
// engine queued and committed holds the value the slider was let go at, and
// the engine, standing at B, plays the amplifier at that value.
#include "live_test_support.h"
#include "qt/wait_until.h"
#include "real_engine_rig.h"

#include "engine_bridge/engine_bridge.h"
#include "features/morph_editor/morph_editor_screen.h"
#include "features/setup_editor/live_setup_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

using namespace quillo::app;
using quillo::test::RealEngineRig;

namespace {

QPoint handleCentre(QSlider* slider)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center();
}

// Plays `blocks` blocks of a 187.5 Hz sine (one period per 256-frame block,
// so equal settings give equal blocks) and returns the last block.
std::vector<float> lastBlockOf(const RealEngineRig& rig, int blocks)
{
    constexpr int kFrames = 256;
    std::vector<float> left(kFrames), right(kFrames);
    float* channels[2] = {left.data(), right.data()};
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < kFrames; ++i)
            left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] =
                static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * i / kFrames));
        rig.process(channels, 2, kFrames);
    }
    return left;
}

// How far `x` is from `reference`, relative to the reference's level.
double relativeDifference(const std::vector<float>& x, const std::vector<float>& reference)
{
    double diff = 0.0, level = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        diff += (x[i] - reference[i]) * static_cast<double>(x[i] - reference[i]);
        level += reference[i] * static_cast<double>(reference[i]);
    }
    return std::sqrt(diff / std::max(level, 1e-30));
}

}  // namespace

TEST(MorphEditorRealEngine, AOneSecondGainDragLosesNoFinalValueAndNeverFillsTheRing)
{
    quillo::test::ScopedHome home;
    ::setenv("QUILLO_AUDIO_HOST", "virtual", 1);
    ::setenv("QUILLO_VIRTUAL_CLOCK", "own", 1);  // a late audio thread loses no input
    RealEngineRig rig(QUILLO_REAL_ENGINE_PATH);
    auto bridge = QuilloEngineBridge::create(rig.api);
    bridge->prepare();
    ASSERT_TRUE(bridge->startAudio());

    QuilloPresetValues a(QStringLiteral("card"));
    a.namModel = QuilloNamModelId::lstm;  // gain knob over -48 .. 36 dB
    a.ampPreampGainDb = 0.0;
    // B differs from A in every row, so each send carries the whole table.
    QuilloMorphSettings given = QuilloMorphSettings::fromA(a);
    for (const MorphEditorRow& row : morphEditorRows()) {
        if (row.kind == MorphRowKind::slider && !row.ampGainKnob)
            given.b.*row.number = row.min + 0.37 * (row.max - row.min);
        if (row.kind == MorphRowKind::toggle) given.b.*row.flag = !(a.*row.flag);
    }
    given.b.eqOn = !a.eqOn;
    MorphEditorArgs args;
    args.presetName = QStringLiteral("DRAG");
    args.morph = given;
    args.loadLibraryIrs = [](QObject*, std::function<void(QStringList)> done) { done({}); };
    a.applyTo(*bridge);  // the card plays when its editor opens

    {
        MorphEditorScreen screen(*bridge, a, std::move(args));
        screen.resize(1280, 900);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        ASSERT_FALSE(screen.controller().refused());

        QTest::mouseClick(screen.listenButton(true), Qt::LeftButton);
        // The 400 ms rise to B, in the audio thread's time.
        EXPECT_TRUE(
            quillo::test::waitUntil([&] { return static_cast<float>(bridge->morphPosition()) == 1.0f; }, 10000));

        SetupSliderRow* row = screen.sliderRow("Gain do amp");
        ASSERT_NE(row, nullptr);
        screen.findChild<QScrollArea*>()->ensureWidgetVisible(row);
        QTest::qWait(50);
        QSlider* slider = row->slider();
        // Taken to the left end, then to the right end and beyond: 250 movements in one second (a fast mouse).
        const int y = handleCentre(slider).y();
        QTest::mousePress(slider, Qt::LeftButton, {}, handleCentre(slider));
        QTest::mouseMove(slider, QPoint(-20, y));
        QTest::qWait(100);
        ASSERT_EQ(slider->value(), 0);
        RealEngineRig::clearMorphMessages();
        const int to = slider->width() + 20;
        constexpr int kMoves = 250;
        for (int i = 1; i <= kMoves; ++i) {
            QTest::mouseMove(slider, QPoint(-20 + (to + 20) * i / kMoves, y));
            QTest::qWait(1000 / kMoves);
        }
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(to, y));
        QTest::qWait(100);  // the audio thread takes what is queued

        EXPECT_EQ(slider->value(), slider->maximum());
        EXPECT_EQ(screen.controller().b().ampPreampGainDb, 36.0);
        EXPECT_EQ(row->valueLabel()->text(), QStringLiteral("10.0"));
        EXPECT_EQ(rig.refused(), 0);
        EXPECT_FALSE(screen.controller().refused());

        // The last table queued: its gain entry ends at the slider's last value,
        // and it was committed.
        const auto messages = RealEngineRig::morphMessages();
        ASSERT_FALSE(messages.empty());
        int sends = 0;
        for (const auto& m : messages) sends += m.param == 1 ? 1 : 0;
        EXPECT_GT(sends, 1);
        auto lastClear = messages.end();
        for (auto it = messages.begin(); it != messages.end(); ++it)
            if (it->param == 1) lastClear = it;
        ASSERT_NE(lastClear, messages.end());
        std::optional<float> gainB;
        for (auto it = lastClear; it + 2 < messages.end(); ++it)
            if (it->param == 2 && static_cast<int>(it->value) == 460 && (it + 2)->param == 4) gainB = (it + 2)->value;
        ASSERT_TRUE(gainB.has_value());
        EXPECT_EQ(*gainB, 36.0f);
        EXPECT_EQ(messages.back().param, 6);  // the commit
        // The engine still stands at B, now playing the new table.
        EXPECT_FLOAT_EQ(static_cast<float>(bridge->morphPosition()), 1.0f);
        std::printf("drag: %d tables sent for %d movements, %zu messages\n", sends, kMoves, messages.size());
    }
    bridge->stopAudio();

    // What the engine plays at B now is what the amplifier does at the last
    // value: setting that value directly changes nothing, while the value one
    // slider step before the end is plainly heard.
    const auto asLeft = lastBlockOf(rig, 200);
    bridge->enqueueParameter(QuilloNodeId::amplifier, 6, 36.0);
    const auto atLast = lastBlockOf(rig, 200);
    bridge->enqueueParameter(QuilloNodeId::amplifier, 6, QuilloAmpGainRange::forModel(a.namModel).dbOf(9.9));
    const auto stepBefore = lastBlockOf(rig, 200);
    const double same = relativeDifference(atLast, asLeft);
    const double other = relativeDifference(stepBefore, asLeft);
    std::printf("drag: set again %.2e, one step before %.2e\n", same, other);
    EXPECT_LT(same, 1e-3);
    EXPECT_GT(other, 10.0 * same);
    EXPECT_GT(other, 1e-3);
    bridge->dispose();
    ::unsetenv("QUILLO_AUDIO_HOST");
}

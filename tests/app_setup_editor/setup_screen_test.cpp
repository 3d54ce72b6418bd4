// The block editor: every parameter row of the nine cards through the real
// bridge over the recording stand-in engine, the switch handlers, a block
// switched on by its own control, the chain strip's reordering and the screen
// itself (body order, folding, PNGs).
#include "fake_engine_fixture.h"
#include "qt/screen_grab.h"

#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/setup_editor/live_setup_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

using namespace quillo::app;
using quillo::test::Calls;
using quillo::test::FakeEngineLibrary;

namespace {

// Only what reaches the engine's processing: parameters, states and chain orders.
Calls sent(const FakeEngineLibrary& fake)
{
    Calls out;
    // rfind(prefix, 0) == 0 is a starts-with test, so every other logged call is dropped.
    for (const std::string& line : fake.callsSinceClear())
        if (line.rfind("quillo_engine_enqueue_parameter", 0) == 0 || line.rfind("quillo_engine_set_node_state", 0) == 0 ||
            line.rfind("quillo_engine_set_chain_order", 0) == 0)
            out.push_back(line);
    return out;
}

std::string param(int node, int p, double v)
{
    // The fake logs the shortest text that reads back to the float sent.
    char text[64];
    // to_chars without a precision writes the shortest text that reads back to the same float, for
    // example 6000 becomes "6000". It does not terminate the string, hence the '\0' written next.
    const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(v)).ptr;
    *end = '\0';
    return "quillo_engine_enqueue_parameter(" + std::to_string(node) + "," + std::to_string(p) + "," + text + ")";
}

std::string state(int node, int s)
{
    return "quillo_engine_set_node_state(" + std::to_string(node) + "," + std::to_string(s) + ")";
}

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override { bridge = fake.bridge(); }
    // The snack bar is a shared singleton. Dismissing it and detaching its host keeps one test's
    // message and widget from leaking into the next.
    void TearDown() override
    {
        SnackBar::shared().dismiss();
        SnackBar::shared().setHost(nullptr);
        bridge->dispose();
    }
    FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge;
    // Controllers and screens edit this struct in place, so tests read their results straight from
    // its fields.
    QuilloPresetValues values{QStringLiteral("p")};
};

}  // namespace

TEST(SetupFormat, ValueTextsClampForDisplayAndGlueTheUnit)
{
    struct Case {
        double value, min, max;
        const char* unit;
        const char* text;
    } cases[] = {
        {-24, -24, 24, "dB", "-24.0dB"}, {4, 1, 20, ":1", "4.00:1"},  {0.8, 0, 1, "", "0.80"},
        {350, 1, 2000, "ms", "350.0ms"}, {12, 0.5, 12, "kHz", "12.0kHz"}, {1, 10, 250, "ms", "10.0ms"},
        {-9.996, -12, 12, "dB", "-10.00dB"}, {0.125, 0, 1, "", "0.13"},
    };
    // The cases include a value below the minimum shown as the minimum (1 ms in 10..250 shows
    // "10.0ms"). They also include -9.996, which rounds up to "-10.00dB" and keeps two decimals.
    for (const Case& c : cases)
        EXPECT_EQ(setupValueText(c.value, c.min, c.max, QString::fromUtf8(c.unit)), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(SetupTest, EveryRowWritesItsFieldAndSendsItsParameter)
{
    SetupController c(*bridge, values);
    int rows = 0;
    for (const SetupCard& card : setupCards()) {
        for (const SetupRow& row : card.rows) {
            SCOPED_TRACE(std::string(card.title) + " " + row.label);
            ++rows;
            // The middle, and both ends of the curved rows.
            std::vector<double> positions{0.5};
            // Linear rows are checked only at the middle. Tapered rows are also checked at 0 and
            // 1, proving the taper maps its ends exactly to min and max.
            if (row.taper != QuilloTaper::linear) positions = {0.0, 0.5, 1.0};
            for (double p : positions) {
                fake.clearCalls();
                c.setRowPosition(row, p);
                // This is the expected shown value, computed independently of the controller:
                // linear interpolation, or the shared taper function.
                const double shown = row.taper == QuilloTaper::linear ? row.min + p * (row.max - row.min)
                                                                      : quilloTaperValue(row.taper, p, row.min, row.max);
                if (p == 0.0) {
                    EXPECT_NEAR(shown, row.min, 1e-9);
                }
                if (p == 1.0) {
                    EXPECT_NEAR(shown, row.max, 1e-9);
                }
                // row.field is a pointer to a member of the preset values, and row.scale converts
                // the shown unit to the stored one, such as kHz to Hz.
                EXPECT_NEAR(values.*row.field, shown * row.scale, 1e-9);
                // Each move sends exactly one enqueue for the row's own node and parameter index.
                EXPECT_EQ(sent(fake), (Calls{param(static_cast<int>(row.node), row.param, shown * row.scale)}));
                EXPECT_NEAR(c.rowValue(row), shown, 1e-9);
                EXPECT_NEAR(c.rowPosition(row), p, 1e-9);
            }
        }
    }
    // The summed per-card row counts pin the total, so adding or dropping a row anywhere fails
    // here.
    EXPECT_EQ(rows, 1 + 3 + 5 + 4 + 3 + 6 + 5 + 7);
    // The kHz rows are stored and sent in Hz.
    const SetupRow& delayHighCut = setupCard(QuilloNodeId::delay).rows.back();
    fake.clearCalls();
    c.setRowValue(delayHighCut, 6.0);
    EXPECT_EQ(values.delayFeedbackHighCutHz, 6000.0);
    EXPECT_EQ(sent(fake), (Calls{param(7, 4, 6000)}));
    // Writing the field directly and then reading rowText shows the text is taken from the values
    // on every call.
    values.delayFeedbackHighCutHz = 12000;
    EXPECT_EQ(c.rowText(delayHighCut), QStringLiteral("12.0kHz"));
    // The ratio row's middle: 1 / (1 - 0.5 (1 - 1/20)).
    c.setRowPosition(setupCard(QuilloNodeId::compressor).rows[1], 0.5);
    EXPECT_NEAR(values.compressorRatio, 1.0 / (1.0 - 0.5 * 0.95), 1e-9);
}

TEST_F(SetupTest, AValueOutsideTheRangeIsShownClampedAndKeptUntilMoved)
{
    values.noiseGateAttackMs = 1.0;
    SetupController c(*bridge, values);
    const SetupRow& attack = setupCard(QuilloNodeId::noiseGate).rows[1];
    // A stored 1 ms below the 10 ms minimum is shown as 10.0 ms at position 0, while the stored
    // field itself stays at 1.
    EXPECT_EQ(c.rowText(attack), QStringLiteral("10.0ms"));
    EXPECT_EQ(c.rowPosition(attack), 0.0);
    EXPECT_EQ(values.noiseGateAttackMs, 1.0);
}

TEST_F(SetupTest, ADelayControlOfAnOffDelaySwitchesItOnInOrder)
{
    values.delayOn = false;
    SetupController c(*bridge, values);
    const SetupRow& time = setupCard(QuilloNodeId::delay).rows[0];
    c.setRowValue(time, 500);
    EXPECT_TRUE(values.delayOn);
    // The row's own parameter goes out first. The whole block's six parameters follow, then state
    // 0, and finally the row's parameter again, so the new time is the last value the engine
    // receives.
    EXPECT_EQ(sent(fake), (Calls{param(7, 0, 500), param(7, 1, 35), param(7, 2, 30), param(7, 3, 0), param(7, 4, 12000),
                                 param(7, 5, 60), state(7, 0), param(7, 0, 500)}));
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("DELAY ligado"));
    EXPECT_EQ(SnackBar::shared().currentDurationMs(), 1500);
    SnackBar::shared().dismiss();
    fake.clearCalls();
    // Once the delay is on, further moves send only their own parameter and post no message.
    c.setRowValue(time, 600);
    EXPECT_EQ(sent(fake), (Calls{param(7, 0, 600)}));
    EXPECT_TRUE(SnackBar::shared().current().isEmpty());
}

TEST_F(SetupTest, EnsureOnMessagesNameTheBlock)
{
    const std::pair<QuilloNodeId, const char*> cases[] = {
        {QuilloNodeId::inputGain, "INPUTGAIN ligado"}, {QuilloNodeId::noiseGate, "NOISEGATE ligado"},
        {QuilloNodeId::compressor, "COMPRESSOR ligado"}, {QuilloNodeId::overdrive, "OVERDRIVE ligado"},
        {QuilloNodeId::amplifier, "AMPLIFIER ligado"}, {QuilloNodeId::cabinet, "CABINET ligado"},
        {QuilloNodeId::eq, "EQ ligado"}, {QuilloNodeId::chorus, "CHORUS ligado"}, {QuilloNodeId::reverb, "REVERB ligado"},
    };
    for (auto [node, text] : cases) {
        QuilloPresetValues v(QStringLiteral("x"));
        // Every block starts off, so ensureOn has something to switch and the message names the
        // block as it comes on.
        v.inputGainOn = v.noiseGateOn = v.compressorOn = v.overdriveOn = v.amplifierOn = v.cabinetOn = v.eqOn =
            v.chorusOn = v.reverbOn = false;
        SetupController c(*bridge, v);
        c.ensureOn(node);
        EXPECT_TRUE(c.isOn(node));
        EXPECT_EQ(SnackBar::shared().current(), QString::fromUtf8(text));
    }
}

TEST_F(SetupTest, TimeEffectSwitchesSendTheBlockBeforeTheStateAndOffSendsOnlyTheState)
{
    SetupController c(*bridge, values);
    const std::tuple<QuilloNodeId, int> blocks[] = {{QuilloNodeId::delay, 6}, {QuilloNodeId::chorus, 5}, {QuilloNodeId::reverb, 7}};
    for (auto [node, count] : blocks) {
        const int n = static_cast<int>(node);
        fake.clearCalls();
        c.setSwitch(node, true);
        const Calls on = sent(fake);
        // Switching on sends all of the block's parameters in index order, then state 0. Switching
        // off sends only state 2.
        ASSERT_EQ(static_cast<int>(on.size()), count + 1);
        for (int p = 0; p < count; ++p)
            EXPECT_EQ(on[static_cast<std::size_t>(p)].rfind("quillo_engine_enqueue_parameter(" + std::to_string(n) + "," + std::to_string(p) + ",", 0), 0u);
        EXPECT_EQ(on.back(), state(n, 0));
        fake.clearCalls();
        c.setSwitch(node, false);
        EXPECT_EQ(sent(fake), (Calls{state(n, 2)}));
    }
}

TEST_F(SetupTest, CabinetFollowsTheModelThatHoldsACabinet)
{
    struct Case {
        bool bypasses, on, fullRig, isOn;
    } cases[] = {{false, true, false, true}, {false, false, true, false}, {true, true, false, false}, {true, true, true, true}};
    for (const Case& k : cases) {
        // This sets the answer the fake engine gives to the bypasses_cabinet query for the next
        // bridge calls.
        fake.script("bypasses_cabinet", k.bypasses ? "1" : "0");
        values.cabinetOn = k.on;
        values.cabinetOnFullRig = k.fullRig;
        SetupController c(*bridge, values);
        // Without a cabinet-holding model, isOn follows cabinetOn. With one, it follows
        // cabinetOnFullRig. The note shows only when such a model has the cabinet off.
        EXPECT_EQ(c.isOn(QuilloNodeId::cabinet), k.isOn);
        EXPECT_EQ(c.showsCabinetNote(), k.bypasses && !k.isOn);
    }
    // Switching off with a model that holds a cabinet clears both flags; without, only cabinetOn.
    fake.script("bypasses_cabinet", "1");
    values.cabinetOn = values.cabinetOnFullRig = true;
    SetupController c(*bridge, values);
    // The same controller is reused while the fake's answer changes. This shows isOn and setSwitch
    // ask the engine each time rather than caching the answer.
    c.setSwitch(QuilloNodeId::cabinet, false);
    EXPECT_FALSE(values.cabinetOn);
    EXPECT_FALSE(values.cabinetOnFullRig);
    fake.script("bypasses_cabinet", "0");
    values.cabinetOn = values.cabinetOnFullRig = true;
    c.setSwitch(QuilloNodeId::cabinet, false);
    EXPECT_FALSE(values.cabinetOn);
    EXPECT_TRUE(values.cabinetOnFullRig);
    // A cabinet used while the model holds one turns both on.
    fake.script("bypasses_cabinet", "1");
    values.cabinetOn = true;
    values.cabinetOnFullRig = false;
    c.ensureOn(QuilloNodeId::cabinet);
    EXPECT_TRUE(values.cabinetOnFullRig);
}

TEST_F(SetupTest, AmplifierGainKnobGoesThroughTheModelsRangeAsParameterSix)
{
    values.namModel = QuilloNamModelId::deluxe57Drive;
    SetupController c(*bridge, values);
    fake.clearCalls();
    c.setAmpGainKnob(10.0);
    // Knob position 10 maps to the top of this model's gain range. The same dB value is stored and
    // sent as node 4, parameter 6.
    const double top = QuilloAmpGainRange::forModel(QuilloNamModelId::deluxe57Drive).maxDb;
    EXPECT_EQ(values.ampPreampGainDb, top);
    EXPECT_EQ(values.ampGain, 3.0);
    EXPECT_EQ(sent(fake), (Calls{param(4, 6, top)}));
    EXPECT_NEAR(c.ampGainKnob(), 10.0, 1e-9);
}

TEST(SetupChain, ReorderArithmetic)
{
    struct Case {
        std::vector<int> order;
        int from, to;
        std::vector<int> result;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 8, 7, 9}, 5, 4, {1, 2, 4, 5, 8, 6, 7, 9, 3}},
        {{1, 2, 3, 4, 5, 6, 8, 7, 9}, 0, 8, {2, 4, 5, 6, 8, 7, 9, 1, 3}},
        {{1, 2, 4, 3, 5, 6, 8, 7, 9}, 1, 0, {2, 1, 4, 5, 6, 8, 7, 9, 3}},
        {{1, 2, 4, 5, 6, 8, 7, 9, 3}, 3, 3, {1, 2, 4, 5, 6, 8, 7, 9, 3}},
    };
    for (const Case& k : cases) {
        std::vector<int> visible, hidden;
        // Id 3 is held out as hidden. The expected results show hidden ids always end up appended
        // after the reordered visible ones.
        for (int id : k.order) (id == 3 ? hidden : visible).push_back(id);
        EXPECT_EQ(setupChainReorder(visible, k.from, k.to, hidden), k.result);
    }
}

TEST_F(SetupTest, AReorderStoresAndSendsTheNewOrderOnceOnly)
{
    SetupController c(*bridge, values);
    // Visible index 5 moves to index 4, as in the first arithmetic case. The sent list has 0 in
    // front of the stored order and a count of 10.
    c.reorderChain(5, 4);
    EXPECT_EQ(values.chainOrder, (std::vector<int>{1, 2, 4, 5, 8, 6, 7, 9, 3}));
    EXPECT_EQ(sent(fake), (Calls{"quillo_engine_set_chain_order([0|1|2|4|5|8|6|7|9|3],10)"}));
    // Moving it back and forth to the same order sends nothing new, and the list is still replaced.
    fake.clearCalls();
    // The stored list is reset to a different order, but reordering in place yields the order last
    // sent. Nothing is sent, so the comparison is made against that sent order.
    values.chainOrder = {1, 2, 3, 4, 5, 8, 6, 7, 9};
    c.reorderChain(4, 4);
    EXPECT_EQ(values.chainOrder, (std::vector<int>{1, 2, 4, 5, 8, 6, 7, 9, 3}));
    EXPECT_TRUE(sent(fake).empty());
}

TEST_F(SetupTest, ScreenShowsTheBodyInChainOrderAndFoldsCards)
{
    // The arguments are the preset name, the accent colour, and no song slot.
    LiveSetupScreen screen(*bridge, values, {QStringLiteral("QUILLOV460B PALCO"), QColor(0xFFFF6A2Bu), std::nullopt});
    EXPECT_EQ(screen.titleLabel()->text(), QStringLiteral("LIVE SETUP"));
    EXPECT_EQ(screen.subtitleLabel()->text(), QStringLiteral("QUILLOV460B PALCO"));
    EXPECT_EQ(screen.bodyOrder(), (QStringList{"CHAIN", "INPUT", "VIOLÃO (PRÉ-AMP)", "NOISE GATE", "COMPRESSOR", "AMPLIFIER",
                                               "CABINET", "EQ", "CHORUS", "DELAY", "REVERB", "EFFECT"}));
    // The IN chip sits apart from chips(), so index 0 of chips() is GATE and index 2 is AMP.
    QStringList chips{screen.chainStrip()->inChip()->text()};
    for (auto* chip : screen.chainStrip()->chips()) chips << chip->text();
    EXPECT_EQ(chips, (QStringList{"IN", "GATE", "COMP", "AMP", "CAB", "EQ", "CHORUS", "DELAY", "REVERB"}));
    EXPECT_EQ(screen.chainStrip()->heading()->text(),
              QStringLiteral("CADEIA DE SINAL  (arraste para mudar a ordem, toque para abrir)"));
    EXPECT_FALSE(screen.card(QuilloNodeId::amplifier)->isOpen());
    EXPECT_TRUE(screen.preampCard()->isOpen());

    // The AMP chip opens the card (white border), again closes it.
    SetupChainChip* amp = screen.chainStrip()->chips()[2];
    QTest::mouseClick(amp, Qt::LeftButton);
    EXPECT_TRUE(screen.card(QuilloNodeId::amplifier)->isOpen());
    EXPECT_TRUE(amp->styleSheet().contains(QStringLiteral("rgba(255, 255, 255, 153)")));
    QTest::mouseClick(amp, Qt::LeftButton);
    EXPECT_FALSE(screen.card(QuilloNodeId::amplifier)->isOpen());
    // The header of a block card folds; the preamp card does not.
    QTest::mouseClick(screen.card(QuilloNodeId::eq)->titleLabel()->parentWidget(), Qt::LeftButton);
    EXPECT_TRUE(screen.card(QuilloNodeId::eq)->isOpen());
    QTest::mouseClick(screen.preampCard()->titleLabel()->parentWidget(), Qt::LeftButton);
    EXPECT_TRUE(screen.preampCard()->isOpen());

    // A song slot's header.
    LiveSetupScreen song(*bridge, values, {QStringLiteral("PALCO"), QColor(0xFF2BD991u), QStringLiteral("Hino — slot 2")});
    EXPECT_EQ(song.titleLabel()->text(), QStringLiteral("Hino — slot 2"));
    EXPECT_EQ(song.subtitleLabel()->text(), QStringLiteral("baseado em: PALCO"));
}

TEST_F(SetupTest, DraggingAChipReordersTheCards)
{
    LiveSetupScreen screen(*bridge, values, {QStringLiteral("P"), QColor(0xFFFF6A2Bu), std::nullopt});
    screen.resize(1280, 720);
    // The screen is shown and exposed so the chips have real geometry to map drag points against.
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    SetupChainStrip* strip = screen.chainStrip();
    SetupChainChip* chorus = strip->chips()[5];
    SetupChainChip* eq = strip->chips()[4];
    QTest::mousePress(chorus, Qt::LeftButton, {}, chorus->rect().center());
    // The target is two pixels inside the EQ chip's left edge, converted from strip coordinates to
    // the chorus chip's own coordinates.
    const QPoint target = chorus->mapFrom(strip, QPoint(eq->geometry().left() + 2, eq->geometry().center().y()));
    // The move event is built by hand so that the left button is reported as held during the move.
    QMouseEvent move(QEvent::MouseMove, QPointF(target), chorus->mapToGlobal(QPointF(target)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(chorus, &move);
    QTest::mouseRelease(chorus, Qt::LeftButton, {}, target);
    EXPECT_EQ(values.chainOrder, (std::vector<int>{1, 2, 4, 5, 8, 6, 7, 9, 3}));
    // Queued events are flushed before the card order is read back.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.bodyOrder(), (QStringList{"CHAIN", "INPUT", "VIOLÃO (PRÉ-AMP)", "NOISE GATE", "COMPRESSOR", "AMPLIFIER",
                                               "CABINET", "CHORUS", "EQ", "DELAY", "REVERB", "EFFECT"}));
    // IN is not draggable: a drag from it only toggles the INPUT card.
    SetupChainChip* in = strip->inChip();
    QTest::mousePress(in, Qt::LeftButton, {}, in->rect().center());
    // This release lands 300 px to the right of the press point, yet the order is unchanged.
    QTest::mouseRelease(in, Qt::LeftButton, {}, in->rect().center() + QPoint(300, 0));
    EXPECT_TRUE(screen.card(QuilloNodeId::inputGain)->isOpen());
    EXPECT_EQ(values.chainOrder, (std::vector<int>{1, 2, 4, 5, 8, 6, 7, 9, 3}));
}

TEST_F(SetupTest, MovingASliderOfAnOffGateSwitchesItOnOnce)
{
    values.noiseGateOn = false;
    LiveSetupScreen screen(*bridge, values, {QStringLiteral("P"), QColor(0xFFFF6A2Bu), std::nullopt});
    SetupSliderRow* threshold = screen.rowsOf(QuilloNodeId::noiseGate)[0];
    fake.clearCalls();
    // Slider value 250 maps to -45 dB. The first move switches the gate on and posts the message.
    threshold->slider()->setValue(250);
    EXPECT_TRUE(values.noiseGateOn);
    EXPECT_EQ(values.noiseGateThresholdDb, -45.0);
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("NOISEGATE ligado"));
    EXPECT_EQ(threshold->valueLabel()->text(), QStringLiteral("-45.0dB"));
    threshold->slider()->setValue(500);
    // The on state is sent once, ahead of the first value. The gate does not resend its whole
    // block the way the delay does, and each later move sends only its parameter.
    EXPECT_EQ(sent(fake), (Calls{state(1, 0), param(1, 0, -45), param(1, 0, -30)}));
}

TEST_F(SetupTest, ScreenGrabs)
{
    LiveSetupScreen screen(*bridge, values, {QStringLiteral("QUILLOV460B PALCO"), QColor(0xFFFF6A2Bu), std::nullopt});
    EXPECT_FALSE(quillo::test::grabPng(screen, QStringLiteral("setup_closed"), QSize(1280, 720)).isEmpty());
    screen.controller().toggleExpanded(QuilloNodeId::amplifier);
    // The fake now reports a cabinet-holding model before the cabinet card opens, so the grab
    // captures that state.
    fake.script("bypasses_cabinet", "1");
    screen.controller().toggleExpanded(QuilloNodeId::cabinet);
    EXPECT_FALSE(quillo::test::grabPng(screen, QStringLiteral("setup_amp_open"), QSize(1280, 1100)).isEmpty());
    LiveSetupScreen song(*bridge, values, {QStringLiteral("PALCO"), QColor(0xFF2BD991u), QStringLiteral("Hino — slot 2")});
    EXPECT_FALSE(quillo::test::grabPng(song, QStringLiteral("setup_song_slot"), QSize(1280, 720)).isEmpty());
}

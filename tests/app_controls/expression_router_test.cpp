// The expression router on a fake controller and a fake clock: roles,
// takeover, the wah switch, auto-engage and the thinning of its outputs.
#include "features/controls/expression_router.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace quillo::app {
namespace {

QString n(double x) { return QString::number(x, 'g', 6); }

}  // namespace
}  // namespace quillo::app

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace quillo::app {
namespace {

class FakeOutputs final : public QuilloExpressionOutputs {
public:
    bool wah = false;
    bool morphCard = false;
    QStringList calls;

    bool wahOn() const override { return wah; }
    bool hasMorph() const override { return morphCard; }
    void wahPosition(double x) override { calls << "wah " + n(x); }
    void volume(double x) override { calls << "volume " + n(x); }
    void morph(double x) override { calls << "morph " + n(x); }
    void param(QuilloExpTarget target, double x) override { calls << QString("param %1 %2").arg(enumName(target), n(x)); }
    void setWahOn(bool on) override
    {
        calls << QString("wahOn %1").arg(on);
        wah = on;
    }
    QStringList take()
    {
        QStringList out = calls;
        calls.clear();
        return out;
    }
};

// The MIDI value whose normalised position is `x` on the default calibration.
int ccFor(double x) { return static_cast<int>(std::lround((x * 0.96 + 0.02) * 127)); }

class RouterTest : public testing::Test {
protected:
    RouterTest() : router(outputs, [this] { return now; }) {}

    void setTargets(QuilloExpTarget first, QuilloExpTarget second, bool autoEngage = false, double min = 0, double max = 100)
    {
        QuilloExpPreset preset;
        preset.pedals = {QuilloExpAssign{first, min, max}, QuilloExpAssign{second, 0, 100}};
        router.setPreset(preset, autoEngage);
    }
    double pos(int cc) const { return router.rig().pedals[0].normalize(cc); }

    FakeOutputs outputs;
    std::int64_t now = 1'000'000;
    QuilloExpressionRouter router;
};

TEST_F(RouterTest, DefaultRigBothPedalsMoveTheVolume)
{
    EXPECT_TRUE(router.feedMidi(0xB0, 11, 64));
    EXPECT_TRUE(router.feedMidi(0xB5, 7, 127));
    EXPECT_EQ(outputs.take(), (QStringList{"volume " + n(pos(64)), "volume 1"}));
    EXPECT_FALSE(router.feedMidi(0xB0, 12, 64));
    EXPECT_FALSE(router.feedMidi(0x90, 11, 64)) << "a note is no control change";
    EXPECT_TRUE(outputs.take().isEmpty());
}

TEST_F(RouterTest, SmartPedalFollowsTheWahSwitchWithoutJumps)
{
    outputs.morphCard = true;
    router.setPreset(QuilloExpPreset(), false);
    const int at = ccFor(0.6);
    router.feedMidi(0xB0, 11, at);
    EXPECT_EQ(outputs.take(), QStringList{"morph " + n(pos(at))});

    EXPECT_TRUE(router.feedMidi(0xB0, 84, 127));  // wah on: the wah takes the pedal where it stands
    EXPECT_EQ(outputs.take(), (QStringList{"wahOn 1", "wah " + n(pos(at))}));
    EXPECT_TRUE(router.feedMidi(0xB0, 84, 0));  // the release is consumed and changes nothing
    EXPECT_TRUE(outputs.take().isEmpty());

    router.feedMidi(0xB0, 84, 127);  // wah off: back to morph, nothing sent until it moves
    EXPECT_EQ(outputs.take(), QStringList{"wahOn 0"});
    router.feedMidi(0xB0, 11, at + 1);
    EXPECT_EQ(outputs.take(), QStringList{"morph " + n(pos(at + 1))});
}

TEST_F(RouterTest, APedalThatBecomesTheVolumeWaitsForTakeover)
{
    outputs.morphCard = true;
    router.setPreset(QuilloExpPreset(), false);
    router.feedMidi(0xB0, 11, ccFor(0.6));
    outputs.take();
    const double from = pos(ccFor(0.6));

    outputs.morphCard = false;  // the next card has no morph: the smart pedal is the volume now
    router.setPreset(QuilloExpPreset(), false);
    EXPECT_TRUE(outputs.take().isEmpty());
    // Within 3 % of where it stood nothing is sent; at 3 % it takes over.
    for (int cc = 0; cc <= 127; ++cc) {
        if (std::abs(pos(cc) - from) >= 0.03) continue;
        router.feedMidi(0xB0, 11, cc);
    }
    EXPECT_TRUE(outputs.take().isEmpty());
    int beyond = ccFor(0.6);
    while (std::abs(pos(beyond) - from) < 0.03) ++beyond;
    router.feedMidi(0xB0, 11, beyond);
    EXPECT_EQ(outputs.take(), QStringList{"volume " + n(pos(beyond))});
    router.feedMidi(0xB0, 11, ccFor(0.6));  // engaged: every move now
    EXPECT_EQ(outputs.take().size(), 1);
}

TEST_F(RouterTest, APresetChangeGivesParameterTargetsThePedalPositionAtOnce)
{
    router.feedMidi(0xB0, 11, 64);
    router.feedMidi(0xB0, 7, 127);
    outputs.take();
    setTargets(QuilloExpTarget::delayMix, QuilloExpTarget::morph, false, 20, 80);
    EXPECT_EQ(outputs.take(), (QStringList{"param delayMix " + n((20 + 60 * pos(64)) / 100), "morph 1"}));
}

TEST_F(RouterTest, ParameterTargetsSweepTheirRangeAndDropTinyChanges)
{
    QuilloExpRig rig;
    rig.pedals[0].kind = QuilloExpSourceKind::gamePad;
    rig.pedals[0].rawMin = 0;
    rig.pedals[0].rawMax = 65535;
    router.setRig(rig);
    setTargets(QuilloExpTarget::delayMix, QuilloExpTarget::none, false, 20, 80);
    const auto axisAt = [](double x) { return std::array<double, 6>{(x * 0.96 + 0.02) * 65535, 0, 0, 0, 0, 0}; };

    router.feedPad(0, axisAt(0.5), 0);
    ASSERT_EQ(outputs.calls.size(), 1);
    EXPECT_EQ(outputs.take(), QStringList{"param delayMix 0.5"});
    router.feedPad(0, axisAt(0.501), 0);  // a change of 0.0006 of the parameter
    EXPECT_TRUE(outputs.take().isEmpty());
    router.feedPad(0, axisAt(0.51), 0);
    EXPECT_EQ(outputs.take().size(), 1);

    // Heel and toe land exactly even when the last step is below the dead band.
    router.feedPad(0, axisAt(0.9996), 0);
    outputs.take();
    router.feedPad(0, {65535, 0, 0, 0, 0, 0}, 0);  // full toe
    EXPECT_EQ(outputs.take(), QStringList{"param delayMix 0.8"});

    // A reversed range sweeps down.
    setTargets(QuilloExpTarget::reverbMix, QuilloExpTarget::none, false, 100, 0);
    outputs.take();
    router.feedPad(0, axisAt(0.7), 0);
    EXPECT_EQ(outputs.take(), QStringList{"param reverbMix 0.3"});
}

TEST_F(RouterTest, AutoEngageTurnsTheWahOnAndOffFromThePedal)
{
    setTargets(QuilloExpTarget::wah, QuilloExpTarget::volume, true);
    router.feedMidi(0xB0, 11, ccFor(0.05));
    EXPECT_EQ(outputs.take(), QStringList{"wah " + n(pos(ccFor(0.05)))});
    EXPECT_FALSE(outputs.wah);

    router.feedMidi(0xB0, 11, ccFor(0.09));
    EXPECT_TRUE(outputs.wah);

    router.feedMidi(0xB0, 11, ccFor(0.02));  // below 3 %: off after 400 ms
    now += 50'000;
    router.tick();
    now += 349'999;
    router.tick();
    EXPECT_TRUE(outputs.wah);
    now += 1;
    router.tick();
    EXPECT_FALSE(outputs.wah);

    // Back to 3 % before the 400 ms cancels it.
    router.feedMidi(0xB0, 11, ccFor(0.5));
    EXPECT_TRUE(outputs.wah);
    router.feedMidi(0xB0, 11, ccFor(0.0));
    now += 200'000;
    router.feedMidi(0xB0, 11, ccFor(0.03) + 1);
    now += 300'000;
    router.tick();
    EXPECT_TRUE(outputs.wah);

    // Without auto-engage the pedal only moves the wah.
    setTargets(QuilloExpTarget::wah, QuilloExpTarget::volume, false);
    outputs.wah = false;
    router.feedMidi(0xB0, 11, 127);
    EXPECT_FALSE(outputs.wah);
}

TEST_F(RouterTest, ChannelAndSwitchSourcesAreHonoured)
{
    QuilloExpRig rig;
    rig.pedals[0].channel = 2;
    rig.wahSwitch = {QuilloExpSourceKind::gamePad, 0, 1, 3};
    router.setRig(rig);
    EXPECT_FALSE(router.feedMidi(0xB0, 11, 64)) << "channel 1 is not the pedal's";
    EXPECT_TRUE(router.feedMidi(0xB1, 11, 64));
    EXPECT_FALSE(router.feedMidi(0xB0, 84, 127)) << "the switch is on the game controller now";
    outputs.take();

    const std::array<double, 6> axes{};
    router.feedPad(1, axes, 1u << 3);  // pressed
    router.feedPad(1, axes, 1u << 3);  // held
    router.feedPad(1, axes, 0);        // released
    router.feedPad(0, axes, 1u << 3);  // another controller
    // The smart pedal standing at 64 is the wah now.
    EXPECT_EQ(outputs.take(), (QStringList{"wahOn 1", "wah " + n(pos(64))}));
    router.feedPad(1, axes, (1u << 3) | 1u);
    EXPECT_EQ(outputs.take(), QStringList{"wahOn 0"});
}

TEST_F(RouterTest, AxisJitterWithinATenthOfAPercentIsIgnored)
{
    QuilloExpRig rig;
    rig.pedals[1].kind = QuilloExpSourceKind::gamePad;
    rig.pedals[1].padId = 4;
    rig.pedals[1].axis = 2;
    rig.pedals[1].rawMin = 0;
    rig.pedals[1].rawMax = 65535;
    router.setRig(rig);
    std::array<double, 6> axes{};
    axes[2] = 30000;
    router.feedPad(4, axes, 0);
    axes[2] = 30065;  // within 65.535
    router.feedPad(4, axes, 0);
    axes[2] = 29940;  // 60 from the last value taken
    router.feedPad(4, axes, 0);
    EXPECT_EQ(outputs.take().size(), 1);
    axes[2] = 29930;
    router.feedPad(4, axes, 0);
    EXPECT_EQ(outputs.take().size(), 1);
}

}  // namespace
}  // namespace quillo::app

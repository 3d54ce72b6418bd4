// What the Stage Pro page writes beside its meters and sliders, and the values
// its sliders give: the texts exactly as the guitarist reads them.
#include "features/stage_pro/stage_pro_readouts.h"

#include <gtest/gtest.h>

using namespace quillo::app;
using namespace quillo::app::stagepro;

namespace {

// Each case gives a linear peak level and what the page must show for it: the dB value is
// 20·log10(level), so 0.6 gives -4.437 dB, shown as "-4.4", and the bar position is (dB + 60) /
// 60, so 55.563 / 60 ≈ 0.926. Levels under -60 dB, such as 0.0005 (-66 dB), read "< -60" with an
// empty bar; 0.00101 is -59.914 dB, "-59.9", at 0.0864 / 60 ≈ 0.0014.
TEST(StageMeterReadout, LevelsReadInDbfsWithTheBarFromMinus60ToZero)
{
    struct Case {
        double level;
        const char* readout;
        double position;
        bool hot;
    } cases[] = {
        {1.0, "  0.0 dBFS", 1.0, true},
        {0.5, "  -6.0 dBFS", 54.0 / 60.0, false},  // -6.02 is not above -6: green
        {0.6, "  -4.4 dBFS", 55.563 / 60.0, true},
        {0.0005, "  < -60 dBFS", 0.0, false},
        {0.00101, "  -59.9 dBFS", 0.0014, false},
        {0.0, "  -inf dBFS", 0.0, false},
        {2.0, "  6.0 dBFS", 1.0, true},  // past full scale the bar stays full
    };
    // Each check is tagged with the case's level, so a failure names the level that broke it.
    for (const Case& c : cases) {
        EXPECT_EQ(meterReadout(c.level, false), QString::fromUtf8(c.readout)) << c.level;
        EXPECT_NEAR(meterPosition(c.level), c.position, 1e-3) << c.level;
        EXPECT_EQ(meterIsHot(c.level), c.hot) << c.level;
    }
    // With the second argument set, the readout is "  TETO" in place of any dB figure, here for a
    // level of 0.5 that would otherwise read -6.0.
    EXPECT_EQ(meterReadout(0.5, true), QStringLiteral("  TETO"));
}

TEST(StageMeterReadout, TheRepaintSignatureHoldsTenthsOfADbWithinMinus61To6)
{
    // A level of 1e-6 (-120 dB) reads as silence like 0, while 1e-5 (-100 dB) is raised to the
    // floor of -61.0 and 10.0 (+20 dB) is lowered to the ceiling of 6.0.
    EXPECT_EQ(signatureDb(0.0), QStringLiteral("-"));
    EXPECT_EQ(signatureDb(0.000001), QStringLiteral("-"));
    EXPECT_EQ(signatureDb(0.5), QStringLiteral("-6.0"));
    EXPECT_EQ(signatureDb(0.00001), QStringLiteral("-61.0"));
    EXPECT_EQ(signatureDb(10.0), QStringLiteral("6.0"));
}

TEST(StageDbSlider, HalfDbStepsWithAnOffPositionAtTheLeftWhereAsked)
{
    const DbRange output{-40.0, 6.0, false};
    const DbRange withOff{-40.0, 6.0, true};
    const DbRange eq{-12.0, 12.0, false};
    // Half-dB steps across the range: (6 - (-40)) / 0.5 = 92 steps, and (12 - (-12)) / 0.5 = 48.
    EXPECT_EQ(dbSteps(output), 92);
    EXPECT_EQ(dbSteps(eq), 48);

    struct Case {
        DbRange range;
        double value;
        const char* readout;
        int step;
    } cases[] = {
        {withOff, -60.0, "desl.", 0},     {withOff, -100.0, "desl.", 0}, {withOff, -40.0, "desl.", 0},
        {output, -100.0, "-40.0 dB", 0},  {output, 3.5, "+3.5 dB", 87},  {output, 0.0, "0.0 dB", 80},
        {eq, -12.0, "-12.0 dB", 0},       {eq, 20.0, "+12.0 dB", 48},    {withOff, -39.5, "-39.5 dB", 1},
    };
    // With the off position the minimum itself, -40, is step 0 and reads "desl.", and -39.5 is
    // step 1; without it, out-of-range values are held to the ends: -100 reads "-40.0 dB" at step
    // 0, 20 reads "+12.0 dB" at step 48, and 3.5 is (3.5 + 40) / 0.5 = step 87.
    for (const Case& c : cases) {
        EXPECT_EQ(dbReadout(c.range, c.value), QString::fromUtf8(c.readout)) << c.value;
        EXPECT_EQ(dbStepOf(c.range, c.value), c.step) << c.value;
    }
    // Pulled fully left: off (-100) where the slider has it, else its minimum.
    EXPECT_EQ(dbValueAt(withOff, 0), kOffDb);
    // Without an off position, step 0 gives the minimum and the last step, 92, gives the maximum.
    EXPECT_EQ(dbValueAt(output, 0), -40.0);
    EXPECT_EQ(dbValueAt(withOff, 1), -39.5);
    EXPECT_EQ(dbValueAt(output, 92), 6.0);
}

TEST(StageHzSlider, LogarithmicWithOffAtTheEndThatMeansOff)
{
    // The two flags put the off end at the left for the low cut and at the right for the high cut;
    // the middle range has neither.
    const HzRange lowCut{20.0, 400.0, true, false};
    const HzRange highCut{2000.0, 20000.0, false, true};
    const HzRange mid{200.0, 8000.0, false, false};

    // Positions up to 0.001 still give off (stored 0) on the low cut, while 0.002 already gives
    // its minimum, 20 Hz.
    EXPECT_EQ(hzValueAt(lowCut, 0.0), 0.0);    // pulled fully left: off, stored 0
    EXPECT_EQ(hzValueAt(lowCut, 0.001), 0.0);
    EXPECT_EQ(hzValueAt(lowCut, 0.002), 20.0);
    EXPECT_EQ(hzReadout(lowCut, 0.0), QStringLiteral("desl."));
    // The low cut's minimum, 20 Hz, reads "desl." just as a stored 0 does, and 80 Hz reads in
    // whole hertz.
    EXPECT_EQ(hzReadout(lowCut, 20.0), QStringLiteral("desl."));
    EXPECT_EQ(hzReadout(lowCut, 80.0), QStringLiteral("80 Hz"));

    // A stored 0 shows at the right end as off; 20000 or more stores 0.
    EXPECT_EQ(highCutShown(0.0), 20000.0);
    // The stored 0 is shown as the range's top, 20000 Hz, which sits at position 1.0 and reads
    // "desl."; the far right position turns back into a stored 0.
    EXPECT_DOUBLE_EQ(hzPosition(highCut, highCutShown(0.0)), 1.0);
    EXPECT_EQ(hzReadout(highCut, highCutShown(0.0)), QStringLiteral("desl."));
    EXPECT_EQ(highCutStored(hzValueAt(highCut, 1.0)), 0.0);
    EXPECT_EQ(highCutStored(12000.0), 12000.0);
    EXPECT_EQ(hzReadout(highCut, 12000.0), QStringLiteral("12.0 kHz"));

    // The middle of a logarithmic range is the geometric mean.
    EXPECT_NEAR(hzPosition(mid, 1264.9), 0.5, 1e-4);
    // The midpoint of 200 to 8000 Hz is sqrt(200 · 8000) ≈ 1264.9 Hz; the slider hands it back as
    // 1265.
    EXPECT_EQ(hzValueAt(mid, 0.5), 1265.0);
    EXPECT_EQ(hzReadout(mid, 1000.0), QStringLiteral("1.0 kHz"));
    // 999.6 Hz reads "1000 Hz" while 1000 Hz reads "1.0 kHz", so the switch to kHz is decided on
    // the value before it is rounded for display.
    EXPECT_EQ(hzReadout(mid, 999.6), QStringLiteral("1000 Hz"));
    EXPECT_EQ(hzReadout(mid, 0.0), QStringLiteral("200 Hz"));  // nothing stored shows the minimum
}

TEST(StageDeviceCard, TheDriverLineAndTheForcedPeriodWarning)
{
    QuilloStageInfo shared;
    shared.mode = QStringLiteral("COMPARTILHADO");
    shared.sampleRate = 48000;
    shared.periodFrames = 480;
    // The period in ms is frames / rate: 480 / 48000 = 10.0 ms, and 64 / 48000 = 1.33, shown as
    // 1.3 ms.
    EXPECT_EQ(driverLine(shared), QStringLiteral("Driver: ALSA compartilhado  ·  48000 Hz  ·  período 480 amostras (10.0 ms)"));
    EXPECT_TRUE(forcedPeriodWarning(shared).isEmpty());

    QuilloStageInfo exclusive = shared;
    exclusive.mode = QStringLiteral("EXCLUSIVO");
    exclusive.periodFrames = 64;
    EXPECT_EQ(driverLine(exclusive), QStringLiteral("Driver: ALSA exclusivo  ·  48000 Hz  ·  período 64 amostras (1.3 ms)"));

    QuilloStageInfo noRate = shared;
    noRate.sampleRate = 0;
    // A rate of 0 gives "(0.0 ms)" instead of a division by zero.
    EXPECT_TRUE(driverLine(noRate).endsWith(QStringLiteral("(0.0 ms)")));

    QuilloStageInfo forced = shared;
    forced.driverForcedPeriodMs = 10.7;
    const QString warning = forcedPeriodWarning(forced);
    // The forced period is shown with its length in samples: 10.7 ms · 48000 Hz = 513.6, shown as
    // ~514.
    EXPECT_TRUE(warning.startsWith(QStringLiteral("O driver desta interface só entrega áudio a cada ~10.7 ms no modo do "
                                                  "Linux (~514 amostras), por isso a latência não desce mais.")))
        << warning.toStdString();
    // In ASIO mode there is no forced-period warning, and the line names "buffer" in place of
    // ALSA's "período".
    forced.mode = QStringLiteral("ASIO");
    EXPECT_TRUE(forcedPeriodWarning(forced).isEmpty());
    EXPECT_TRUE(driverLine(forced).startsWith(QStringLiteral("Driver: ASIO  ·  48000 Hz  ·  buffer 480 amostras")));
}

TEST(StageTempo, WholeTemposWithoutDecimalsOthersWithOne)
{
    // Whole tempos show no decimal point; others show one decimal.
    EXPECT_EQ(bpmText(120.0), QStringLiteral("120 BPM"));
    EXPECT_EQ(bpmText(120.5), QStringLiteral("120.5 BPM"));
    EXPECT_EQ(bpmText(180.2), QStringLiteral("180.2 BPM"));
    EXPECT_EQ(bpmText(30.0), QStringLiteral("30 BPM"));
}

}  // namespace

// The lit pickups of the guitar art and what the guitar chip says, as tables,
// plus the chip's states side by side for a reviewer.
#include "features/live_screen/guitar/guitar_art.h"
#include "features/live_screen/guitar/guitar_chip.h"
#include "features/rig/my_guitar_photo.h"
#include "guitar_test_support.h"
#include "qt/screen_grab.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace quillo::app;
using quillo::test::programData;

namespace {

// Tests check which pickup rectangles PickupGlowGeometry lights for a guitar look and a position,
// and the stroke sizes it derives for a 550 x 210 picture. They also check that
// QuilloGuitarArt::paintArt draws the glow on that computed outline, and what GuitarChipModel::of
// reports for a set of guitar settings. The last test lays four QuilloGuitarChip widgets in a row,
// saves the row as a PNG and clicks one chip to see its action run. The tests that paint point the
// art at programData() first and set the bundle back to nullptr at the end, so the art finds its
// pictures only while they run.
struct GlowCase {
    const char* name;
    int model;
    std::optional<int> position;
    std::vector<QRectF> outlines;  // on a 550 x 210 picture
};

}  // namespace

// a = 2.1: each outline is the pickup grown by 3.15 on every side.
TEST(PickupGlow, LightsThePickupsOfThePositionOnly)
{
    // Model 1: saddle (0.151, 0.5, 0.027, 0.33), soundhole (0.386, 0.5, 0.11, 0.29).
    const QRectF saddle1(QPointF(83.05 - 7.425 - 3.15, 105 - 34.65 - 3.15), QPointF(83.05 + 7.425 + 3.15, 105 + 34.65 + 3.15));
    // The soundhole rectangle on 550 x 210 has half-width 0.11 x 550 / 2 = 30.25 and half-height
    // 0.29 x 210 / 2 = 30.45, centred at 0.386 x 550 = 212.3 and 0.5 x 210 = 105. The saddle
    // follows the same rule, for example 0.027 x 550 / 2 = 7.425.
    const QRectF hole1(QPointF(212.3 - 30.25 - 3.15, 105 - 30.45 - 3.15), QPointF(212.3 + 30.25 + 3.15, 105 + 30.45 + 3.15));
    // Model 0's look (also every unknown id): saddle (0.147, ...).
    const QRectF saddle0(QPointF(80.85 - 7.425 - 3.15, 105 - 34.65 - 3.15), QPointF(80.85 + 7.425 + 3.15, 105 + 34.65 + 3.15));
    // Expected outlines follow the look's pickup order, saddle first, so position 2 lists both
    // rectangles. Positions 0 and 4 light nothing. Model 9 takes model 0's saddle at 0.147 x 550 =
    // 80.85.
    const GlowCase cases[] = {
        {"no position", 1, std::nullopt, {}},
        {"position 0", 1, 0, {}},
        {"position 1: the saddle", 1, 1, {saddle1}},
        {"position 2: both", 1, 2, {saddle1, hole1}},
        {"position 3: the soundhole", 1, 3, {hole1}},
        {"position 4", 1, 4, {}},
        {"an unknown model uses model 0's look", 9, 1, {saddle0}},
    };
    for (const GlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // litPickups chooses the look's rectangles for the position, and strokes scales them to
        // the given picture size.
        const auto strokes = PickupGlowGeometry::strokes(
            PickupGlowGeometry::litPickups(GuitarCatalogue::lookOf(c.model), c.position), QSizeF(550, 210));
        // This is an assert and not an expect, so a wrong count ends the case before the loop
        // reads c.outlines past its end.
        ASSERT_EQ(strokes.size(), c.outlines.size());
        for (std::size_t i = 0; i < strokes.size(); ++i) {
            // A tolerance of 1e-9 suits these values, since they come from plain products of
            // fractions and the picture size.
            EXPECT_NEAR(strokes[i].outline.left(), c.outlines[i].left(), 1e-9);
            EXPECT_NEAR(strokes[i].outline.top(), c.outlines[i].top(), 1e-9);
            EXPECT_NEAR(strokes[i].outline.right(), c.outlines[i].right(), 1e-9);
            EXPECT_NEAR(strokes[i].outline.bottom(), c.outlines[i].bottom(), 1e-9);
            // With a = 2.1, the radius, glow width, glow sigma and line width are 3, 5, 4 and 1.6
            // times a, and every lit stroke shares them.
            EXPECT_NEAR(strokes[i].radius, 6.3, 1e-9);
            EXPECT_NEAR(strokes[i].glowWidth, 10.5, 1e-9);
            EXPECT_NEAR(strokes[i].glowSigma, 8.4, 1e-9);
            EXPECT_NEAR(strokes[i].lineWidth, 3.36, 1e-9);
        }
    }
    // A tiny picture keeps a visible line.
    const auto tiny = PickupGlowGeometry::strokes({GuitarCatalogue::lookOf(1).pickups[0]}, QSizeF(55, 21));
    // The 55 x 21 picture is a tenth of the first one in each direction, yet the expected line
    // width is 1.2 and not a tenth of 3.36.
    EXPECT_DOUBLE_EQ(tiny.front().lineWidth, 1.2);
}

// The glow is drawn where the geometry says: amber on the saddle's frame, the
// picture untouched far from it.
TEST(PickupGlow, IsPaintedOnTheOutline)
{
    QuilloGuitarArt::setAssetBundle(&programData());
    // Both images start out black in the same format, so any pixel that differs between them comes
    // from the glow alone.
    QImage plain(550, 210, QImage::Format_ARGB32_Premultiplied), lit(plain.size(), plain.format());
    plain.fill(Qt::black);
    lit.fill(Qt::black);
    {
        // Each painter lives in its own block so it is destroyed and ends painting before the
        // pixels are read.
        QPainter p(&plain);
        QuilloGuitarArt::paintArt(p, QRectF(0, 0, 550, 210), 1, std::nullopt);
    }
    {
        QPainter p(&lit);
        QuilloGuitarArt::paintArt(p, QRectF(0, 0, 550, 210), 1, 1);
    }
    QuilloGuitarArt::setAssetBundle(nullptr);
    const auto stroke = PickupGlowGeometry::strokes({GuitarCatalogue::lookOf(1).pickups[0]}, QSizeF(550, 210)).front();
    // This samples the top edge of the saddle outline at its horizontal centre. On 550 x 210 the
    // top is 105 - 34.65 - 3.15 = 67.2, which rounds to row 67, and the centre x is 83.05, so the
    // pixel read is (83, 67).
    const QColor onLine = lit.pixelColor(QPoint(static_cast<int>(stroke.outline.center().x()),
                                                static_cast<int>(std::lround(stroke.outline.top()))));
    EXPECT_GT(onLine.red(), 180);
    EXPECT_GT(onLine.green(), 140);
    EXPECT_LT(onLine.blue(), 140);
    // Column 450 lies far to the right of the saddle outline, whose right edge is at 83.05 + 7.425
    // + 3.15 = 93.625.
    EXPECT_EQ(lit.pixel(450, 105), plain.pixel(450, 105));  // the neck, far from the saddle
    // Row 67.2 - 8 gives 59, which is off the stroke but still inside the glow width of 10.5, so
    // the soft band alone must change this pixel.
    const QPoint softBand(static_cast<int>(stroke.outline.center().x()), static_cast<int>(stroke.outline.top() - 8));
    EXPECT_NE(lit.pixel(softBand), plain.pixel(softBand));
}

struct ChipCase {
    const char* name;
    int model, position;
    const char16_t* shortName;
    const char16_t* secondLine;
    bool chosen;
    std::optional<int> artPosition;
};

TEST(GuitarChip, SaysTheGuitarAndThePickupInUse)
{
    // A position outside 1 to 3 clamps the label to the first or last option, but artPosition
    // keeps the raw value, as with 9 and 0. Model 0 shows ORIGINAL with no art position and is not
    // chosen. Unknown id 9 shows the same words but is chosen and keeps position 2.
    const ChipCase cases[] = {
        {"own guitar", 0, 2, u"SEU VIOLÃO", u"ORIGINAL", false, std::nullopt},
        {"own guitar, any position", 0, 9, u"SEU VIOLÃO", u"ORIGINAL", false, std::nullopt},
        {"model 1, position 2", 1, 2, u"QUILLOV460B", u"2 HÍBRIDO", true, 2},
        {"past the options: the last one", 1, 9, u"QUILLOV460B", u"3 MIC INTERNO", true, 9},
        {"below the options: the first one", 3, 0, u"QUILLOR37", u"1 PIEZO", true, 0},
        {"model 6", 6, 1, u"QUILLO PX", u"1 TRANSDUTOR", true, 1},
        {"an unknown id", 9, 2, u"SEU VIOLÃO", u"ORIGINAL", true, 2},
    };
    for (const ChipCase& c : cases) {
        SCOPED_TRACE(c.name);
        QuilloGuitarSettings s;
        s.model = c.model;
        s.position = c.position;
        const GuitarChipModel chip = GuitarChipModel::of(s);
        EXPECT_EQ(chip.shortName, QString::fromUtf16(c.shortName));
        EXPECT_EQ(chip.secondLine, QString::fromUtf16(c.secondLine));
        EXPECT_EQ(chip.chosen, c.chosen);
        // artModel is the raw model even for an unknown id such as 9.
        EXPECT_EQ(chip.artModel, c.model);
        EXPECT_EQ(chip.artPosition, c.artPosition);
    }
}

TEST(GuitarChip, ATapCallsTheActionAndTheStatesAreGrabbed)
{
    QTemporaryDir documents;
    // The own-photo store points at a fresh empty folder with no clock and no dialog, so no photo
    // left from elsewhere can reach the chips.
    QuilloMyGuitarPhoto::resetForTests(documents.path(), {}, {});
    QuilloGuitarArt::setAssetBundle(&programData());
    QWidget row;
    row.setObjectName(QStringLiteral("quilloPage"));
    // WA_StyledBackground makes this plain QWidget paint the style sheet background that applies
    // to it, so the saved grab has a filled page.
    row.setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    std::vector<QuilloGuitarSettings> states(4);
    states[1].model = 1;
    states[1].position = 2;
    states[2].model = 4;
    states[2].position = 3;
    states[3].model = 6;
    states[3].position = 1;
    int taps = 0;
    std::vector<QuilloGuitarChip*> chips;
    for (const QuilloGuitarSettings& s : states) {
        // Each chip is a child of row and is deleted with it. Each action counts into taps by
        // reference, and taps outlives the row.
        chips.push_back(new QuilloGuitarChip(s, [&] { ++taps; }, &row));
        layout->addWidget(chips.back());
    }
    EXPECT_EQ(chips.front()->size(), QSize(132, 64));
    EXPECT_EQ(chips.front()->toolTip(), QStringLiteral("Escolher o violão e a captação"));
    // The grab is 4 x 132 + 5 x 12 = 588 wide: four chips, three gaps of 12 and the two side
    // margins. It is 64 + 2 x 12 = 88 high.
    EXPECT_FALSE(quillo::test::grabPng(row, QStringLiteral("guitar_chip_states"), {4 * 132 + 5 * 12, 88}).isEmpty());
    // Only the second chip is clicked, and taps must reach exactly 1.
    QTest::mouseClick(chips[1], Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    QuilloGuitarArt::setAssetBundle(nullptr);
}

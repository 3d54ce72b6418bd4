// A mouse wheel over a slider the player has not clicked scrolls the page and
// leaves the tone alone; once clicked, the slider takes the wheel.
#include "design_system/slider_wheel_guard.h"
#include "features/setup_editor/live_setup_screen.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace quillo::app;

namespace {

// One notch of the wheel, towards the bottom, over the middle of `target`.
void wheelDown(QWidget* target)
{
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized);
    QApplication::sendEvent(target, &event);
}

TEST(SliderWheel, AnUnclickedSliderLetsThePageScrollAndAClickedOneTakesTheWheel)
{
    guardSliderWheels();
    QScrollArea page;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    std::vector<SetupSliderRow*> rows;
    std::vector<double> moved(12, -1.0);
    for (int i = 0; i < 12; ++i) {
        auto* row = new SetupSliderRow(
            QStringLiteral("GAIN %1").arg(i), [] { return 0.5; }, [] { return QStringLiteral("0 dB"); },
            [&moved, i](double v) { moved[static_cast<std::size_t>(i)] = v; }, Qt::cyan, column);
        rows.push_back(row);
        layout->addWidget(row);
        layout->addSpacing(60);
    }
    page.setWidget(column);
    page.setWidgetResizable(true);
    page.resize(600, 300);
    page.show();
    QApplication::setActiveWindow(&page);
    QApplication::processEvents();
    QScrollBar* bar = page.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page is taller than its window";

    QSlider* slider = rows[1]->slider();
    const int value = slider->value();
    ASSERT_FALSE(slider->hasFocus());
    wheelDown(slider);
    EXPECT_EQ(slider->value(), value) << "the tone did not move";
    EXPECT_EQ(moved[1], -1.0);
    EXPECT_GT(bar->value(), 0) << "the page scrolled";

    // A click gives the slider focus; then the wheel is the slider's.
    const int scrolled = bar->value();
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, slider->height() / 2));
    ASSERT_TRUE(slider->hasFocus());
    const int clicked = slider->value();
    wheelDown(slider);
    EXPECT_NE(slider->value(), clicked);
    EXPECT_EQ(bar->value(), scrolled);
}

}  // namespace

#pragma once
// Whether the live screen's audio banner shows all it says: the title whole
// and above the text, the text as tall as its wrapped lines need in the
// label's own font, nothing under the retry button, all of it inside the
// banner and the banner inside the screen. Measured with the label's font
// metrics, independently of the layout that placed them.
#include "features/live_screen/live_os_screen.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <climits>

namespace quillo::test {

inline void expectAudioBannerFits(const app::LiveOsScreen& screen)
{
    const QWidget* banner = screen.audioBanner();
    const QLabel* title = screen.audioBannerTitle();
    const QLabel* text = screen.audioBannerText();
    ASSERT_TRUE(banner->isVisible());
    const QRect titleBox = title->geometry();
    const QRect textBox = text->geometry();
    const QRect textNeeds = text->fontMetrics().boundingRect(QRect(0, 0, text->contentsRect().width(), INT_MAX),
                                                             Qt::TextWordWrap, text->text());
    EXPECT_GE(titleBox.height(), title->fontMetrics().height()) << title->text().toStdString();
    EXPECT_LE(titleBox.bottom(), textBox.top()) << "the text's first line runs under the title";
    EXPECT_GE(text->contentsRect().height(), textNeeds.height())
        << "the text is cut: " << textNeeds.height() << " px of lines in " << text->contentsRect().height() << " px";
    EXPECT_GE(text->contentsRect().width(), textNeeds.width());
    EXPECT_TRUE(banner->rect().contains(titleBox));
    EXPECT_TRUE(banner->rect().contains(textBox)) << "the text runs out of the banner";
    if (screen.retryAudioButton()->isVisible()) {
        EXPECT_FALSE(screen.retryAudioButton()->geometry().intersects(textBox));
    }
    EXPECT_TRUE(screen.rect().contains(banner->geometry())) << "the banner runs out of the screen";
}

}  // namespace quillo::test

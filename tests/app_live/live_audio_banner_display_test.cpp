// The audio banners as the player reads them: on a real X display (the
// app_live_tests_on_x entry runs these under Xvfb; under the suite's own
// entry they run offscreen), the live screen hosted as the program hosts it,
// in a page stack above the 80-px navigation bar, in a 1280 x 720 window and
// in the program's smallest one. Every banner's text shows whole, and the PNGs in
// <build>/screens are for a reviewer's eyes.
#include "live_audio_banner.h"
#include "live_screen_fixture.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "features/live_screen/live_audio_watch.h"
#include "features/live_screen/live_os_screen.h"
#include "features/live_screen/live_panel.h"

#include <QGuiApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace quillo::app;

namespace {

class LiveAudioBannerOnDisplay : public quillo::test::LiveScreenFixture {
protected:
    // Moves the watch on one reading with the engine's answers.
    void tick(qint64 atMs, const char* connections, const char* stallMs)
    {
        watchNowMs = atMs;
        fake.script("connections", connections);
        fake.script("stall_ms", stallMs);
        audioWatchTimer->fire();
        quillo::test::settle();
    }
};

TEST_F(LiveAudioBannerOnDisplay, EveryBannerShowsAllItsTextAtTheProgramsSizes)
{
    const QString platform = QGuiApplication::platformName();
    const struct {
        const char* name;
        QSize size;
    } sizes[] = {{"1280x720", {1280, 720}}, {"smallest", {795, 579}}};
    // The three states a banner shows, each reached the way the engine reports
    // it: the sound stopped, more than two reopens, and no start (the longest
    // reason, with TENTAR DE NOVO beside it).
    const struct {
        const char* name;
        const char* badge;
        const char* connections;
        const char* stallMs;
    } states[] = {{"down", "ÁUDIO PAROU", "1", "4000"}, {"dropping", "ÁUDIO CAINDO", "4", "10"}, {"off", "SEM ÁUDIO", "1", "0"}};
    for (const auto& state : states) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(state.name) + " at " + size.name + " on " + platform.toStdString());
            const bool off = std::string(state.name) == "off";
            freshEngine();
            fake.script("start_audio", "1");
            fake.script("connections", "1");
            fake.script("stall_ms", "0");
            if (off) {
                const char* busy = "hw:CARD=USB,DEV=0\tInterface USB\t1\n";
                fake.script("start_audio", "0");
                fake.script("capture_devices", busy);
                fake.script("render_devices", busy);
            }
            QWidget window;
            auto* column = new QVBoxLayout(&window);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            auto* pages = new QStackedWidget(&window);
            column->addWidget(pages, 1);
            auto* bar = new QWidget(&window);
            bar->setFixedHeight(80);
            column->addWidget(bar);
            // The window is up before the page comes, as in the program.
            window.resize(size.size);
            window.show();
            quillo::test::settle();
            auto* hosted = new LiveOsScreen(options(), {});
            pages->addWidget(hosted);
            pages->setCurrentWidget(hosted);
            LiveOsScreen& screen = *hosted;
            ASSERT_TRUE(quillo::test::waitUntil([&] { return screen.controller().isStarted(); }, 10000));
            if (!off) tick(2000, state.connections, state.stallMs);
            ASSERT_EQ(screen.header()->liveBadge()->text(), QString::fromUtf8(state.badge));
            const QString name = QStringLiteral("live_audio_%1_%2_%3")
                                     .arg(QString::fromUtf8(state.name), QString::fromUtf8(size.name), platform);
            quillo::test::grabPng(window, name, size.size);
            quillo::test::expectAudioBannerFits(screen);
        }
    }
}

}  // namespace

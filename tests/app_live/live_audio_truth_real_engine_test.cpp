// The live header over the real engine on the virtual interface tells what the
// audio really does: the latency chip's buffer is the one the driver logged at
// its connection, an interface that keeps dropping out
// (QUILLO_VIRTUAL_DROP_EVERY_MS) turns LIVE into the warning, and one that goes
// away (QUILLO_VIRTUAL_GONE_AT_MS) is shown as stopped until sound flows again.
#include "live_audio_banner.h"
#include "live_screen_fixture.h"
#include "live_test_support.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/live_screen/live_audio_watch.h"
#include "features/live_screen/live_os_screen.h"
#include "features/live_screen/live_panel.h"
#include "features/live_screen/live_status_chips.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillo::app;

namespace {

constexpr int kDeadlineMs = 30000;

// Sets the environment for the life of the object.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            m_names.push_back(name);
            qputenv(name, value);
        }
    }
    ~ScopedEnvironment()
    {
        for (const char* name : m_names) qunsetenv(name);
    }

private:
    std::vector<const char*> m_names;
};

// The audio log this process writes. The engine opens it once per process, in
// the home of whichever test logged first; that folder may be gone by now, so
// the file is read through the engine's own open descriptor.
QString audioLogText()
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : descriptors.entryList(QDir::Files | QDir::System)) {
        const QString target = QFileInfo(descriptors.filePath(fd)).symLinkTarget();
        if (!target.contains(QStringLiteral("/quillo_audio.log"))) continue;
        QFile log(descriptors.filePath(fd));
        if (log.open(QIODevice::ReadOnly)) return QString::fromUtf8(log.readAll());
    }
    return {};
}

// The buffer sizes of every "conectado:" line of the audio log, oldest first.
std::vector<int> loggedBuffers()
{
    static const QRegularExpression line(QStringLiteral("conectado: .*bufferFrames=(\\d+) "));
    std::vector<int> out;
    auto it = line.globalMatch(audioLogText());
    while (it.hasNext()) out.push_back(it.next().captured(1).toInt());
    return out;
}

class LiveAudioTruthRealEngine : public ::testing::Test {
protected:
    LiveAudioTruthRealEngine()
        : preferences(home.path() + "/preferences.json"), assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data")
    {
    }
    ~LiveAudioTruthRealEngine() override
    {
        screen.reset();
        if (bridge) {
            bridge->stopAudio();
            bridge->dispose();
        }
    }

    // A new engine (on the environment's interface) and the live screen over
    // it at 1280 x 720, once its start sequence has run.
    bool startScreen()
    {
        bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
        screen = std::make_unique<LiveOsScreen>(
            quillo::test::quietLiveOptions([this]() -> QuilloEngineBridge& { return *bridge; }, preferences, assets,
                                           home.path()),
            LiveScreenArguments{});
        screen->resize(1280, 720);
        screen->show();
        return quillo::test::waitUntil([this] { return screen->controller().isStarted(); }, kDeadlineMs);
    }

    // The output meter's peak over readings until it passes `floor` or
    // `deadlineMs` pass (the header's chip takes readings too; a steady tone
    // shows in every one).
    double outputPeakAbove(double floor, int deadlineMs)
    {
        double peak = 0.0;
        quillo::test::waitUntil([&] { return (peak = std::max(peak, bridge->takeOutputPeakHold())) > floor; },
                                deadlineMs);
        return peak;
    }

    quillo::test::ScopedHome home;
    PreferencesStore preferences;
    AssetBundle assets;
    std::unique_ptr<QuilloEngineBridge> bridge;
    std::unique_ptr<LiveOsScreen> screen;
};

TEST_F(LiveAudioTruthRealEngine, TheLatencyChipShowsTheBufferTheDriverConnectedWith)
{
    ScopedEnvironment env{{"QUILLO_AUDIO_HOST", "virtual"}, {"QUILLO_VIRTUAL_CLOCK", "own"}};
    const std::size_t earlier = loggedBuffers().size();  // other tests' connections
    ASSERT_TRUE(startScreen());
    ASSERT_TRUE(bridge->audioRunning());
    EXPECT_TRUE(quillo::test::waitUntil([&] { return bridge->audioConnectionCount() == 1; }, kDeadlineMs));
    std::vector<int> buffers;
    ASSERT_TRUE(quillo::test::waitUntil([&] { return (buffers = loggedBuffers()).size() > earlier; }, kDeadlineMs))
        << "no connection line in the audio log";
    EXPECT_EQ(buffers.size(), earlier + 1);
    const int frames = buffers.back();

    LatencyChip& chip = *screen->header()->latencyChip();
    chip.refresh();
    ASSERT_TRUE(chip.readout()->hasReading());
    EXPECT_EQ(chip.readout()->bufferFrames(), frames);
    // One buffer in, one out, at the interface's 48 kHz.
    const double ms = frames * 2000.0 / 48000.0;
    EXPECT_NEAR(chip.readout()->latencyMs(), ms, 1e-9);
    const QString shown = ms < 10 ? QString::number(ms, 'f', 1) : QString::number(std::lround(ms));
    EXPECT_EQ(chip.latencyLabel()->text(), QStringLiteral("~%1 ms").arg(shown));
    EXPECT_EQ(screen->header()->liveBadge()->text(), QStringLiteral("LIVE"));

    bridge->stopAudio();
    EXPECT_EQ(bridge->audioConnectionCount(), 0);
}

TEST_F(LiveAudioTruthRealEngine, AnInterfaceThatKeepsDroppingOutIsShownWithWhatToTry)
{
    // A break every 1.2 s: the driver reopens after its 500 ms pause, so more
    // than two reopens fall within the watch's minute in a few seconds.
    ScopedEnvironment env{{"QUILLO_AUDIO_HOST", "virtual"}, {"QUILLO_VIRTUAL_DROP_EVERY_MS", "1200"}};
    const std::size_t earlier = loggedBuffers().size();
    ASSERT_TRUE(startScreen());
    const LiveAudioWatch& watch = screen->controller().audioWatch();
    ASSERT_TRUE(quillo::test::waitUntil([&] { return watch.dropping(); }, kDeadlineMs))
        << "connections: " << bridge->audioConnectionCount();
    // Every reopen the watch counted is a connection of the driver, in its
    // count and in its log (the audio thread's lines arrive a little later).
    const int counted = watch.recentReopens();
    EXPECT_GT(counted, LiveAudioWatch::kReopensTolerated);
    EXPECT_GE(bridge->audioConnectionCount(), counted + 1);
    EXPECT_TRUE(quillo::test::waitUntil([&] { return loggedBuffers().size() >= earlier + counted + 1; }, kDeadlineMs))
        << "connection lines: " << loggedBuffers().size() - earlier;

    const int reopens = watch.recentReopens();  // the events above may have seen more
    EXPECT_EQ(screen->header()->liveBadge()->text(), QStringLiteral("ÁUDIO CAINDO"));
    EXPECT_TRUE(screen->audioBanner()->isVisible());
    EXPECT_EQ(screen->audioBannerText()->text(),
              QStringLiteral("O áudio caiu e voltou %1 vezes no último minuto. Tente: feche outros programas que usam "
                             "o som, confira o cabo da interface ou escolha outra saída em Ajustes > Áudio.")
                  .arg(reopens));
    quillo::test::grabPng(*screen, "live_audio_dropping", QSize(1280, 720));
}

// The interface goes away while the tone plays, as a sound server that is
// killed: the badge leaves LIVE while it is gone, with the banner saying so and
// what to try; when it comes back the driver reopens, the tone comes out again
// and the badge is LIVE.
TEST_F(LiveAudioTruthRealEngine, AnInterfaceThatGoesAwayIsShownAsStoppedUntilSoundFlowsAgain)
{
    // Device time runs from the engine's making; the start is long done at 10 s.
    constexpr qint64 kGoneAtMs = 10000, kBackAtMs = 16000;
    ScopedEnvironment env{{"QUILLO_AUDIO_HOST", "virtual"},
                          {"QUILLO_VIRTUAL_GONE_AT_MS", "10000"},
                          {"QUILLO_VIRTUAL_BACK_AT_MS", "16000"}};
    QElapsedTimer sinceEngine;
    sinceEngine.start();
    ASSERT_TRUE(startScreen());
    QLabel& badge = *screen->header()->liveBadge();
    EXPECT_GT(outputPeakAbove(0.01, kDeadlineMs), 0.01) << "no tone before the interface went";
    ASSERT_LT(sinceEngine.elapsed(), kGoneAtMs) << "the start took longer than the interface stayed";
    EXPECT_EQ(badge.text(), QStringLiteral("LIVE"));

    // Left LIVE while the interface is still away.
    ASSERT_TRUE(quillo::test::waitUntil([&] { return badge.text() != QStringLiteral("LIVE"); },
                                        static_cast<int>(kBackAtMs - sinceEngine.elapsed())))
        << "still LIVE " << sinceEngine.elapsed() - kGoneAtMs << " ms after the interface went; stall "
        << bridge->audioStallMs() << " ms";
    EXPECT_LT(sinceEngine.elapsed(), kBackAtMs);
    EXPECT_EQ(badge.text(), QStringLiteral("ÁUDIO PAROU"));
    EXPECT_TRUE(screen->audioBanner()->isVisible());
    EXPECT_TRUE(screen->audioBannerText()->text().startsWith(QStringLiteral("O áudio parou:")));
    // The banner just showed: its layout runs in the event loop, later on a loaded machine.
    const QLabel& title = *screen->audioBannerTitle();
    quillo::test::waitUntil([&] { return title.height() >= title.fontMetrics().height(); }, kDeadlineMs);
    quillo::test::settle();
    quillo::test::expectAudioBannerFits(*screen);
    quillo::test::grabPng(*screen, "live_audio_down_real_engine", QSize(1280, 720));

    // Back: reopened, the tone comes out and the badge says LIVE.
    ASSERT_TRUE(quillo::test::waitUntil([&] { return badge.text() == QStringLiteral("LIVE"); },
                                        static_cast<int>(kBackAtMs - sinceEngine.elapsed()) + kDeadlineMs))
        << "stall " << bridge->audioStallMs() << " ms, connections " << bridge->audioConnectionCount();
    EXPECT_GE(sinceEngine.elapsed(), kBackAtMs) << "LIVE again before the interface was back";
    EXPECT_GE(bridge->audioConnectionCount(), 2) << "no reopen";
    bridge->takeOutputPeakHold();
    EXPECT_GT(outputPeakAbove(0.01, kDeadlineMs), 0.01) << "no tone after the interface came back";
    EXPECT_FALSE(screen->audioBanner()->isVisible());
}

// Gone for good: the badge and the banner stay on the stopped state while the
// driver keeps trying, and the audio still stops at once.
TEST_F(LiveAudioTruthRealEngine, AnInterfaceGoneForGoodStaysShownAsStopped)
{
    ScopedEnvironment env{{"QUILLO_AUDIO_HOST", "virtual"}, {"QUILLO_VIRTUAL_GONE_AT_MS", "8000"}};
    ASSERT_TRUE(startScreen());
    QLabel& badge = *screen->header()->liveBadge();
    ASSERT_TRUE(quillo::test::waitUntil([&] { return badge.text() == QStringLiteral("ÁUDIO PAROU"); }, kDeadlineMs))
        << "badge " << badge.text().toStdString() << ", stall " << bridge->audioStallMs() << " ms";
    // Seconds later, by the engine's own reading, it still says so.
    ASSERT_TRUE(quillo::test::waitUntil([&] { return bridge->audioStallMs() > 6000; }, kDeadlineMs));
    quillo::test::settle();
    EXPECT_EQ(badge.text(), QStringLiteral("ÁUDIO PAROU"));
    EXPECT_TRUE(screen->audioBanner()->isVisible());
    EXPECT_TRUE(bridge->audioRunning()) << "the driver keeps trying";
    bridge->stopAudio();
    EXPECT_FALSE(bridge->audioRunning());
    EXPECT_EQ(bridge->audioStallMs(), 0);
}

}  // namespace

// A body clone recorded by the real engine on the virtual interface
// (QUILLO_AUDIO_HOST=virtual) and loaded into the preamp: the engine takes the
// written WAV as its body response.
#include "engine_bridge/engine_bridge.h"
#include "features/body_clone/body_clone_controller.h"
#include "features/body_clone/tamiro_clone.h"
#include "features/presets/tamiro_preamp.h"
#include "live_test_support.h"
#include "qt/wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quillo::app;

namespace {

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(BodyCloneRealEngine, ACloneFromTheVirtualInputsLoadsIntoThePreamp)
{
    quillo::test::ScopedHome home;
    ::setenv("QUILLO_AUDIO_HOST", "virtual", 1);
    ::setenv("QUILLO_VIRTUAL_CLOCK", "own", 1);  // a late audio thread loses no input
    auto bridge = QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH));
    bridge->prepare();
    ASSERT_TRUE(bridge->startAudio());
    // The automatic input choice settles on the tone; a loaded machine takes longer.
    quillo::test::waitUntil([&] { return bridge->activeInputChannel() >= 0; }, 10000);

    // The virtual interface plays its tone on one input only, so the pickup's
    // own input serves as the reference: both buffers hold the same playing.
    const int pickup = bridge->activeInputChannel();
    ASSERT_GE(pickup, 0);
    ASSERT_TRUE(bridge->toneMatchCaptureStart(pickup, 1.0));
    QuilloCaptureState state;
    QElapsedTimer clock;
    clock.start();
    do {
        runEventLoop(BodyCloneController::kPollMs);
        state = bridge->toneMatchCaptureState();
    } while (state.state == 1 && clock.elapsed() < 10000);
    ASSERT_EQ(state.state, 2);
    EXPECT_DOUBLE_EQ(state.sampleRate, 48000.0);
    const auto piezo = bridge->toneMatchCaptureRead(0, state.framesDone);
    const auto mic = bridge->toneMatchCaptureRead(1, state.framesDone);
    const auto result = QuilloTamiroClone::buildIr(piezo, mic, state.sampleRate);
    ASSERT_TRUE(result.ok) << result.message.toStdString();

    QDir().mkpath(BodyCloneController::folder());
    const QString path = BodyCloneController::freePath(BodyCloneController::folder(), QDateTime::currentDateTime());
    QuilloTamiroClone::saveWav(*result.ir, 48000, path);
    EXPECT_EQ(QFile(path).size(), 16428);

    QuilloTamiroPreamp preamp;
    preamp.irOn = true;
    preamp.irPath = path;
    preamp.sendTo(*bridge);
    // The preamp asked for it above; the engine confirms it holds this file
    // (the bridge's memory of the loaded path is set only on the engine's yes).
    EXPECT_TRUE(bridge->loadAcousticIr(path));
    // And it does read the file: a missing one is refused.
    EXPECT_FALSE(bridge->loadAcousticIr(path + ".missing"));

    bridge->stopAudio();
    bridge->dispose();
    ::unsetenv("QUILLO_AUDIO_HOST");
}

}  // namespace

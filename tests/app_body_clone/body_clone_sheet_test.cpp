// The CLONAR VIOLÃO sheet through the real bridge over the recording stand-in
// engine: the microphone default, the meters, the recording's state machine
// over the scripted capture, the files it writes and closing mid-recording.
#include "design_system/bottom_sheet.h"
#include "fake_engine_fixture.h"
#include "features/body_clone/body_clone_sheet.h"
#include "live_test_support.h"
#include "qt/screen_grab.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

using namespace quillo::app;
using quillo::test::FakeEngineLibrary;

namespace {

// Fixed clock for every controller, so the saved file names are known in advance. The expected
// names below show no milliseconds, so two saves in the same second map to the same base name.
const QDateTime kWhen(QDate(2026, 3, 7), QTime(21, 4, 55, 250));

// Seeded generator: every call returns the same comma-separated samples in [-0.3, 0.3]. Scripted
// once as capture_read, the same text serves both buffers, which is why the saved response checks
// as a unit impulse.
std::string noiseText(int n)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(dist(rng));
    return out;
}

// Exact match against the fake's recorded call strings, so argument formatting matters.
bool contains(const quillo::test::Calls& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class BodyCloneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two inputs with the pickup on input 0: the default microphone then becomes input 1, as
        // in the first case of the table below.
        engine.script("input_channels", "2");
        engine.script("active_input", "0");
        bridge = engine.bridge();
    }
    std::unique_ptr<BodyCloneController> controller()
    {
        // Every controller built here gets kWhen as its clock, so file names do not depend on the
        // real time.
        return std::make_unique<BodyCloneController>(*bridge, [] { return kWhen; });
    }
    // Runs the event loop until the controller is no longer busy.
    static void settle(BodyCloneController& c)
    {
        QElapsedTimer clock;
        clock.start();
        while (c.busy() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // A finished capture of `frames` samples in both buffers.
    void scriptDone(int frames, const std::string& samples)
    {
        // Cells are state, framesDone, framesTotal and sampleRate, as the ToneCapture test reads
        // them. State 2 is the finished capture. A total of 1440000 at 48000 is 30 s.
        engine.script("capture_state", "2," + std::to_string(frames) + ",1440000,48000");
        engine.script("capture_read", samples);
    }

    quillo::test::ScopedHome home;
    FakeEngineLibrary engine;
    std::unique_ptr<QuilloEngineBridge> bridge;
};

TEST_F(BodyCloneTest, MicrophoneDefaultAndOneInput)
{
    struct Case {
        const char* channels;
        const char* active;
        int microphone;
        QList<int> choices;
        bool notice;
        QString pickupLabel;
        QString micLabel;
    };
    // The microphone defaults to the lowest input other than the pickup's, and the choices leave
    // out the pickup's input. With 4 inputs and the pickup on 2, that gives microphone 0 and
    // choices {0, 1, 3}. Labels number inputs from 1, so index 2 reads "entrada 3". With a single
    // input the microphone is -1, which the label shows as "entrada 0", and recording is disabled.
    const Case cases[] = {
        {"2", "0", 1, {1}, false, "VIOLÃO (entrada 1)", "MICROFONE (entrada 2)"},
        {"2", "1", 0, {0}, false, "VIOLÃO (entrada 2)", "MICROFONE (entrada 1)"},
        {"4", "2", 0, {0, 1, 3}, false, "VIOLÃO (entrada 3)", "MICROFONE (entrada 1)"},
        {"1", "0", -1, {}, true, "VIOLÃO (entrada 1)", "MICROFONE (entrada 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels + std::string("/") + c.active);
        engine.script("input_channels", c.channels);
        engine.script("active_input", c.active);
        engine.script("input_levels", "0.5,0.5,0.5,0.5");
        BodyCloneSheet sheet(*bridge);
        // Pulls the scripted input_levels into the meters before their texts are checked. A level
        // of 0.5 is 20·log10(0.5) ≈ -6 dB.
        sheet.controller().readLevels();
        EXPECT_EQ(sheet.controller().microphone(), c.microphone);
        EXPECT_EQ(sheet.controller().microphoneChoices(), c.choices);
        EXPECT_EQ(sheet.microphoneBox()->count(), c.choices.size());
        EXPECT_EQ(sheet.oneInputNotice()->isVisibleTo(&sheet), c.notice);
        EXPECT_EQ(sheet.recordButton()->isEnabled(), !c.notice);
        EXPECT_EQ(sheet.pickupMeter()->label()->text(), c.pickupLabel);
        EXPECT_EQ(sheet.microphoneMeter()->label()->text(), c.micLabel);
        EXPECT_EQ(sheet.microphoneMeter()->value()->text(), c.notice ? "-" : "-6 dB");
        EXPECT_EQ(sheet.durationLabel()->text(), "Duração: 30 s");
    }
}

TEST(BodyCloneMeter, LevelsGiveFillColourAndText)
{
    struct Case {
        double level;
        double fill;
        bool red;
        QString text;
    };
    // The fill is (60 + dB) / 60, held at 0 below -60 dB. For example, 0.8 is -1.938 dB, which
    // gives a fill of 0.968, drawn red and shown as "-2 dB". 1e-5 is -100 dB: the fill stays at 0,
    // yet the text still shows the value. A level of 0 shows "-".
    for (const Case& c : {Case{0.0, 0.0, false, "-"}, Case{0.8, (60 - 1.938) / 60, true, "-2 dB"},
                          Case{0.1, 40.0 / 60, false, "-20 dB"}, Case{1e-5, 0.0, false, "-100 dB"}}) {
        SCOPED_TRACE(c.level);
        const auto m = BodyCloneController::meter(c.level);
        EXPECT_NEAR(m.fill, c.fill, 1e-3);
        EXPECT_EQ(m.red, c.red);
        EXPECT_EQ(m.text, c.text);
    }
}

TEST_F(BodyCloneTest, RecordingRunsThroughItsStates)
{
    auto c = controller();
    // The value asked for is not kept as is: 47 comes back as 45, and the 45 reaches the engine's
    // capture_start call below.
    c->setDuration(47);
    EXPECT_EQ(c->duration(), 45.0);

    // The microphone may not be the pickup's own input; record refuses with a status instead of
    // starting.
    c->setMicrophone(0);  // the pickup's own input
    c->record();
    EXPECT_EQ(c->status(), "Escolha a entrada do MICROFONE (diferente da entrada do violão).");
    c->setMicrophone(1);

    // The engine refusing to start is reported as audio not running, and the controller stays
    // idle.
    engine.script("capture_start", "0");
    c->record();
    EXPECT_FALSE(c->busy());
    EXPECT_EQ(c->status(), "O áudio não está rodando. Abra o LIVE com a interface ligada.");

    engine.script("capture_start", "1");
    engine.clearCalls();
    c->record();
    EXPECT_TRUE(contains(engine.callsSinceClear(), "quillo_engine_tm_capture_start(45,1)"));
    EXPECT_TRUE(c->busy());
    EXPECT_FALSE(c->canRecord());
    EXPECT_EQ(c->status(), "GRAVANDO: toque batida e dedilhado, forte e fraco, por todo o braço.");
    // Running state, 540000 of 2160000 frames (45 s at 48000), gives progress 0.25.
    engine.script("capture_state", "1,540000,2160000,48000");
    c->pollCapture();
    EXPECT_DOUBLE_EQ(c->progress(), 0.25);
    EXPECT_TRUE(c->busy());

    // A state of 0 while busy is taken as a cancelled capture, and busy clears.
    engine.script("capture_state", "0,0,0,48000");
    c->pollCapture();
    EXPECT_FALSE(c->busy());
    EXPECT_EQ(c->status(), "Gravação cancelada.");

    // A builder failure comes back as its message, with busy off.
    c->record();
    // Only 1000 frames: the builder rejects it as too short. settle() waits out the build before
    // the status is read.
    scriptDone(1000, "0.1,0.2");
    c->pollCapture();
    settle(*c);
    EXPECT_FALSE(c->busy());
    EXPECT_EQ(c->status(), "Gravação curta demais.");

    // A capture that cannot be read.
    c->record();
    scriptDone(48000, "0.1");
    // A negative read result makes the bridge throw. pollCapture catches it and shows the message,
    // with no build started, so no settle is needed.
    engine.script("capture_read_result", "-1");
    c->pollCapture();
    EXPECT_FALSE(c->busy());
    EXPECT_TRUE(c->status().startsWith("Falha ao ler a gravação: ")) << c->status().toStdString();
    EXPECT_TRUE(c->canRecord());
}

TEST_F(BodyCloneTest, DoneCaptureIsWrittenAsAWavAndTwoInOneSecondKeepBoth)
{
    auto c = controller();
    // The finished signal carries the saved path as its first argument.
    QSignalSpy finished(c.get(), &BodyCloneController::finished);
    const std::string samples = noiseText(48000);
    QStringList paths;
    // Both rounds use the same clock, so the second save gets "_2" instead of overwriting the
    // first.
    for (int round = 0; round < 2; ++round) {
        c->record();
        scriptDone(48000, samples);
        engine.clearCalls();
        c->pollCapture();
        // Both buffers are read with framesDone as the count.
        EXPECT_TRUE(contains(engine.callsSinceClear(), "quillo_engine_tm_capture_read(0,48000)"));
        EXPECT_TRUE(contains(engine.callsSinceClear(), "quillo_engine_tm_capture_read(1,48000)"));
        // After reading, the build runs in the background: building() holds and the status stays
        // on the calculating text until settle.
        EXPECT_EQ(c->status(), "Calculando a imagem acústica...");
        EXPECT_TRUE(c->building());
        settle(*c);
        ASSERT_EQ(finished.size(), round + 1);
        paths << finished.last().at(0).toString();
    }
    const QString folder = home.path() + "/Documents/QUILLO Tamiro/Meus violoes";
    EXPECT_EQ(paths, QStringList({folder + "/violao_clonado_2026-03-07T21-04-55.wav",
                                  folder + "/violao_clonado_2026-03-07T21-04-55_2.wav"}));
    // 48000 frames give 10 sections, which fits windows of 8192 stepped by 4096: 1 + floor((48000
    // - 8192) / 4096) = 10.
    EXPECT_EQ(c->status(), "Imagem acústica calculada com 10 trechos do violão.");
    for (const QString& path : paths) {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << path.toStdString();
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(info.samplerate, 48000);
        // The saved response is always 4096 samples, whatever the capture length.
        EXPECT_EQ(info.frames, 4096);
        float first = 0;
        sf_readf_float(f, &first, 1);
        sf_close(f);
        EXPECT_NEAR(first, 1.0f, 1e-3f);  // the same signal on both buffers: a unit impulse
    }
    // Exactly the two WAVs: writing leaves no other file in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);  // no temporary file left
}

TEST_F(BodyCloneTest, WriteFailureShowsAMessageAndReturnsNoPath)
{
    QDir().mkpath(home.path() + "/Documents");
    // With a plain file where the folder should be, the save fails, so no finished signal is sent
    // and the controller is ready to record again.
    QFile blocker(home.path() + "/Documents/QUILLO Tamiro");  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto c = controller();
    QSignalSpy finished(c.get(), &BodyCloneController::finished);
    c->record();
    scriptDone(48000, noiseText(48000));
    c->pollCapture();
    settle(*c);
    EXPECT_FALSE(c->busy());
    EXPECT_EQ(finished.size(), 0);
    EXPECT_TRUE(c->status().startsWith("Falha ao salvar a imagem acústica: ")) << c->status().toStdString();
    EXPECT_TRUE(c->canRecord());
}

TEST_F(BodyCloneTest, ClosingWhileRecordingCancelsAndGivesNoPath)
{
    QWidget host;
    host.resize(900, 800);
    host.show();
    // The outer optional records that the callback ran; an empty inner value means no path was
    // given.
    std::optional<std::optional<QString>> result;
    BottomSheet* sheet = showBodyCloneSheet(&host, *bridge, [&](std::optional<QString> path) { result = path; });
    auto* content = static_cast<BodyCloneSheet*>(sheet->content());
    QTest::mouseClick(content->recordButton(), Qt::LeftButton);
    EXPECT_TRUE(content->controller().busy());
    EXPECT_FALSE(content->closeButton()->isEnabled());
    EXPECT_TRUE(content->progressBar()->isVisibleTo(content));
    EXPECT_FALSE(content->durationSlider()->isEnabled());
    engine.clearCalls();
    // Dismissing while busy cancels the engine capture and calls back with no path.
    sheet->dismiss();  // the sheet's own dismiss stays available while busy
    EXPECT_TRUE(contains(engine.callsSinceClear(), "quillo_engine_tm_capture_cancel()"));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    // Lets events queued by the dismissal run while host still exists.
    QCoreApplication::processEvents();
}

TEST_F(BodyCloneTest, ScreenGrabsWithOneAndTwoInputs)
{
    quillo::test::useBundledFont();
    struct Grab {
        const char* channels;
        const char* name;
    };
    // The two-input grab shows a recording half done (720000 of 1440000). Only that case records,
    // since one input disables recording.
    for (const Grab& g : {Grab{"2", "clone_sheet_two_inputs"}, Grab{"1", "clone_sheet_one_input"}}) {
        engine.script("input_channels", g.channels);
        engine.script("input_levels", "0.3,0.85");
        QWidget host;
        host.setStyleSheet("background: #0B0D12;");
        host.resize(900, 900);
        BottomSheet* sheet = showBodyCloneSheet(&host, *bridge, [](std::optional<QString>) {});
        auto* content = static_cast<BodyCloneSheet*>(sheet->content());
        content->controller().readLevels();
        if (std::string(g.channels) == "2") {
            engine.script("capture_state", "1,720000,1440000,48000");
            content->controller().record();
            content->controller().pollCapture();
        }
        EXPECT_FALSE(quillo::test::grabPng(host, QString::fromLatin1(g.name), {900, 900}).isEmpty());
        sheet->dismiss();
        QCoreApplication::processEvents();
    }
}

}  // namespace

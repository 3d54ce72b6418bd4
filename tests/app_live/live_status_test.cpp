// The live header's output level and latency readings, and the latency
// dialog's restart through the recording stand-in engine.
#include "live_screen_fixture.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "features/live_screen/latency_dialog_controller.h"
#include "features/live_screen/live_os_screen.h"
#include "features/live_screen/live_panel.h"
#include "features/live_screen/live_status_chips.h"
#include "features/live_screen/live_status_models.h"
#include "features/rig/audio_device_manager.h"
#include "design_system/snack_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace quillo::app;
using quillo::test::Calls;

namespace {

// The meter tests compare looks against these three chip colours; the latency cases further down
// spell out their own colours inline.
const QColor kRed = QColor::fromRgb(0xFF4D4D);
const QColor kGreen = QColor::fromRgb(0x2BD991);
const QColor kAmber = QColor::fromRgb(0xFFC53D);

// Converts dBFS to a linear peak as 10^(db/20), so peakOf(-20) is 0.1 and peakOf(0) is 1.0; the
// meter is fed linear peaks and shows dB.
double peakOf(double db) { return std::pow(10.0, db / 20.0); }

TEST(OutputLevelMeter, AttackFallAndTheClipHold)
{
    OutputLevelMeter m;
    // A meter that has never ticked shows the bare SAÍDA label in green rather than a number.
    EXPECT_EQ(m.look(), (LiveChipLook{"SAÍDA", kGreen}));
    // Steady levels.
    struct Level {
        double peak;
        const char* text;
        QColor color;
    } levels[] = {{0.6, "-4 dB", kAmber}, {peakOf(-5.9), "-6 dB", kAmber}, {0.5, "-6 dB", kGreen}, {peakOf(-59.6), "-60 dB", kGreen},
                  {peakOf(-60.0), "SAÍDA", kGreen}, {0.0, "SAÍDA", kGreen}};
    // Each level gets a fresh meter ticked five times, so the shown value has settled. The cases
    // sit on the rounding and colour edges: 0.6 is about -4.44 dB and shows -4 in amber, -5.9
    // rounds to -6 and is still amber, and 0.5 (about -6.02) also shows -6 but in green. -59.6
    // still reads as a number, while -60 and silence show SAÍDA.
    for (const Level& l : levels) {
        OutputLevelMeter steady;
        for (int i = 0; i < 5; ++i) steady.tick(l.peak);
        EXPECT_EQ(steady.look(), (LiveChipLook{QString::fromUtf8(l.text), l.color})) << l.peak;
    }

    // Silence after -4.4 dB: 1.5 dB per tick down to -60 and below.
    m.tick(0.6);
    // Counts silent ticks until the label gives up the number; the bound of 100 ends the test
    // rather than hanging if the level never falls.
    int ticks = 0;
    while (m.look().text != QStringLiteral("SAÍDA")) {
        m.tick(0.0);
        ++ticks;
        ASSERT_LT(ticks, 100);
    }
    EXPECT_EQ(ticks, 38);  // -4.44 - 38 x 1.5 = -61.4; after 37 ticks it is -59.9
    // The shown level is exactly the start level minus 1.5 dB per silent tick, with no curve or
    // floor before it reaches SAÍDA.
    EXPECT_NEAR(m.shownDb(), 20 * std::log10(0.6) - 38 * 1.5, 1e-9);

    // One clip at -0.5 dBFS: red for 19 ticks, its own included.
    OutputLevelMeter clip;
    int red = 0;
    // -0.5 dBFS is above the -1 dBFS line, so this single peak turns the chip to red TETO. The
    // loop counts ticks while TETO holds, with the clip's own tick as the first.
    clip.tick(peakOf(-0.5));
    while (clip.look().text == QStringLiteral("TETO")) {
        EXPECT_EQ(clip.look().color, kRed);
        ++red;
        clip.tick(0.0);
    }
    EXPECT_EQ(red, 19);
    // The hold does not freeze the level underneath: once TETO clears, the number shown is the one
    // that kept falling during the hold.
    EXPECT_EQ(clip.look(), (LiveChipLook{"-29 dB", kGreen})) << "the level fell meanwhile: -0.5 - 19 x 1.5";
    // Below -1 dBFS is no clip.
    OutputLevelMeter loud;
    // -1.2 dBFS lies under the clip line, so it rounds to a plain -1 dB; only the text is checked
    // here.
    loud.tick(peakOf(-1.2));
    EXPECT_EQ(loud.look().text, QStringLiteral("-1 dB"));
}

TEST(LatencyReadout, StageReadingsToTheChip)
{
    // Builds a stage reading in which roundTrip 0 means no measured round trip. The readout then
    // estimates two periods: 1056 frames at 48 kHz is 22 ms, doubled to ~44 ms. With 1024 measured
    // frames, that figure is used instead: 1024/48000 gives ~21 ms.
    auto stage = [](const char* mode, int rate, int period, int roundTrip = 0) {
        QuilloStageInfo s;
        s.mode = QString::fromUtf8(mode);
        s.sampleRate = rate;
        s.periodFrames = period;
        s.roundTripFrames = roundTrip;
        return std::optional<QuilloStageInfo>(s);
    };
    struct Case {
        std::optional<QuilloStageInfo> stage;
        const char* latency;
        QColor color;
        const char* second;
    } cases[] = {
        {stage("COMPARTILHADO", 48000, 1056), "~44 ms", QColor::fromRgb(0xE0B252), "ESTÁVEL (ALSA)"},
        {stage("EXCLUSIVO", 48000, 256), "~11 ms", QColor::fromRgb(0xE0B252), "RÁPIDO (ALSA)"},
        {stage("exclusivo", 48000, 128), "~5.3 ms", QColor::fromRgb(0x4FD1A5), "RÁPIDO (ALSA)"},
        {stage("COMPARTILHADO", 48000, 240), "~10 ms", QColor::fromRgb(0xE0B252), "ESTÁVEL (ALSA)"},
        {stage("COMPARTILHADO", 44100, 64), "~2.9 ms", QColor::fromRgb(0x4FD1A5), "ESTÁVEL (ALSA)"},
        // A sound server's stream: a 1536-frame buffer in three periods, measured 21.4 ms round trip.
        {stage("COMPARTILHADO", 48000, 1536, 1024), "~21 ms", QColor::fromRgb(0xE0B252), "ESTÁVEL (ALSA)"},
    };
    // Values under 10 ms keep one decimal (128 frames give 2 × 2.67 = ~5.3 ms) and larger ones are
    // rounded (256 frames give 10.67, shown as ~11). The mode is matched without regard to case,
    // since lowercase exclusivo still reads RÁPIDO.
    for (const Case& c : cases) {
        LatencyReadout r;
        EXPECT_FALSE(r.hasReading());
        EXPECT_TRUE(r.update(c.stage));
        EXPECT_EQ(r.latencyLook(), (LiveChipLook{QString::fromUtf8(c.latency), c.color}));
        EXPECT_EQ(r.secondLine(), QString::fromUtf8(c.second));
        EXPECT_FALSE(r.update(c.stage)) << "the same reading needs no redraw";
    }

    // No reading, or no rate: the last display stays.
    LatencyReadout r;
    r.update(stage("COMPARTILHADO", 48000, 1056));
    // An absent reading and a zero sample rate are both ignored: update returns false and the ~44
    // ms look stays. A period that differs by only two frames still counts as a change.
    EXPECT_FALSE(r.update(std::nullopt));
    EXPECT_FALSE(r.update(stage("EXCLUSIVO", 0, 128)));
    EXPECT_EQ(r.latencyLook().text, QStringLiteral("~44 ms"));
    EXPECT_TRUE(r.update(stage("COMPARTILHADO", 48000, 1058))) << "a new period";

    // The ASIO mode (never reported here): the driver's latencies, else two buffers.
    LatencyReadout asio;
    // In ASIO mode the readout asks the supplied function for driver info. The expected ~4.6 ms
    // fits the last two figures, 100 + 120 = 220 frames at 48 kHz, and the driver's buffer of 64
    // goes on the second line. With no info it falls back to two 256-frame buffers, ~11 ms.
    asio.update(stage("ASIO", 48000, 256), [] { return std::optional<QuilloAsioInfo>(QuilloAsioInfo{"UR22", 64, 0, 0, 0, 0, 100, 120}); });
    EXPECT_EQ(asio.latencyLook().text, QStringLiteral("~4.6 ms"));
    EXPECT_EQ(asio.secondLine(), QStringLiteral("BAIXA LAT. ASIO · 64"));
    asio.update(stage("ASIO", 48000, 256), [] { return std::optional<QuilloAsioInfo>(); });
    EXPECT_EQ(asio.latencyLook().text, QStringLiteral("~11 ms"));
}

// The fast mode found gone is told once per time it goes, whatever the
// readings between (unreadable ones change nothing).
TEST(LatencyReadout, TheFastModeGoneIsToldOncePerLoss)
{
    // The rate and period are fixed, so only the mode changes between steps.
    auto stage = [](const char* mode) {
        QuilloStageInfo s;
        s.mode = QString::fromUtf8(mode);
        s.sampleRate = 48000;
        s.periodFrames = 128;
        return std::optional<QuilloStageInfo>(s);
    };
    // An empty optional stands for a reading that could not be taken.
    const std::optional<QuilloStageInfo> unreadable;
    const struct {
        std::optional<QuilloStageInfo> reading;
        bool told;
    } steps[] = {
        {stage("COMPARTILHADO"), false}, {stage("EXCLUSIVO"), false}, {stage("EXCLUSIVO"), false},
        {unreadable, false},             {stage("COMPARTILHADO"), true}, {stage("COMPARTILHADO"), false},
        {stage("EXCLUSIVO"), false},     {stage("ASIO"), true},          {stage("EXCLUSIVO"), false},
    };
    // After each update the flag is taken twice. The first take must match the step and the second
    // must be false, because taking clears it. An unreadable reading between EXCLUSIVO and
    // COMPARTILHADO does not hide the loss, and ASIO after EXCLUSIVO counts as a loss too.
    LatencyReadout r;
    int i = 0;
    for (const auto& step : steps) {
        r.update(step.reading);
        EXPECT_EQ(r.takeFastModeLost(), step.told) << "step " << i;
        EXPECT_FALSE(r.takeFastModeLost()) << "step " << i << ": told once";
        ++i;
    }
    // Taken or not, a loss is told at the next look, and a return of the fast mode cancels it.
    r.update(stage("COMPARTILHADO"));
    // Two stable readings after the last EXCLUSIVO step leave a single loss pending for whoever
    // takes it later. The sequence that follows (fast, stable, fast) ends with the fast mode back,
    // so nothing is pending.
    r.update(stage("COMPARTILHADO"));
    EXPECT_TRUE(r.takeFastModeLost());
    r.update(stage("EXCLUSIVO"));
    r.update(stage("COMPARTILHADO"));
    r.update(stage("EXCLUSIVO"));
    EXPECT_FALSE(r.takeFastModeLost());
}

// Wires a LatencyDialogController to the fixture's engine and preferences. It shares one readout
// with the test and counts chip redraws.
class LatencyDialogTest : public quillo::test::LiveScreenFixture {
protected:
    LatencyDialogController::Hooks hooks()
    {
        LatencyDialogController::Hooks h;
        // The bridge is reached through a function rather than held, so a disposed or replaced
        // fixture bridge is what the controller meets on its next call.
        h.bridge = [this]() -> QuilloEngineBridge& { return *bridge; };
        h.preferences = &preferences;
        h.readout = readout;
        h.chipRefreshed = [this] { ++chipRedraws; };
        // With a settle of 0 the restart finishes on the next event-loop pass, and settle() below
        // waits 20 ms for it.
        h.settleMs = 0;
        return h;
    }
    void settle() { QTest::qWait(20); }

    // Shared with the controller, so the test can inspect the readings the dialog's restart leaves
    // behind.
    std::shared_ptr<LatencyReadout> readout = std::make_shared<LatencyReadout>();
    int chipRedraws = 0;
};

TEST_F(LatencyDialogTest, StableSavesBackendZeroRestartsTheAudioAndSays)
{
    // Tab-separated stage reading; the last three fields are the mode, rate and period, as the ~44
    // ms and the "buffer 1056" in nowText show.
    fake.script("stage_info", "Sim\t2\tSim\t2\tCOMPARTILHADO\t48000\t1056");
    // A stored fast-mode choice with buffer 128 is what the dialog reads for its low-latency
    // backend and buffer.
    QuilloAudioDeviceManager(preferences).saveAudioBackend(2, 128, QStringLiteral("UR22 ASIO"));  // Stage Pro's fast mode
    LatencyDialogController c(hooks());
    EXPECT_TRUE(c.drivers().isEmpty());
    EXPECT_TRUE(c.canApplyLowLatency()) << "the fast ALSA mode needs no driver";
    EXPECT_EQ(c.lowLatencyBackend(), 2);
    EXPECT_EQ(c.chosenBuffer(), 128);

    struct Case {
        const char* startAudio;
        QString message;
    } cases[] = {
        {"1", QStringLiteral("Modo ESTÁVEL ligado.")},
        {"0", QStringLiteral("O áudio não reiniciou. Confira a interface.")},
    };
    for (const Case& k : cases) {
        fake.script("start_audio", k.startAudio);
        fake.clearCalls();
        // apply starts the restart at once and marks the controller busy with no message. The
        // second apply while busy adds nothing: the expected list holds one set, stop and start.
        c.apply(0);
        EXPECT_TRUE(c.busy());
        EXPECT_TRUE(c.message().isEmpty());
        c.apply(0);  // ignored while busy
        settle();
        EXPECT_FALSE(c.busy());
        EXPECT_EQ(c.message(), k.message);
        // Backend 0 goes out with an empty driver and buffer 0, then stop and start, then two
        // stage readings taken after the restart.
        Calls expected = {"quillo_engine_set_audio_backend(0,\"\",0)", "quillo_engine_stop_audio()",
                          "quillo_engine_start_audio()"};
        expected.insert(expected.end(), {"quillo_engine_stage_info()", "quillo_engine_stage_info()"});
        EXPECT_EQ(fake.callsSinceClear(), expected);
        // The stored choice drops the earlier buffer 128 and becomes {0, 0, empty}, whether or not
        // the start succeeded.
        const auto saved = QuilloAudioDeviceManager(preferences).audioBackend(*bridge);
        // No driver is installed, so the one chosen (none) is what is stored.
        EXPECT_EQ(saved, (QuilloAudioBackendChoice{0, 0, QString()}));
    }
    EXPECT_EQ(readout->latencyLook().text, QStringLiteral("~44 ms"));
    // One redraw per apply that ran, so two; the ignored second call does not redraw.
    EXPECT_EQ(chipRedraws, 2);
    // The round trip is given here with one decimal (44.0), unlike the chip's rounded ~44 ms.
    EXPECT_EQ(c.nowText(), QStringLiteral("Agora: ESTÁVEL (ALSA)  ·  ~44.0 ms ida e volta  ·  buffer 1056 amostras"));

    // A bridge gone under the dialog: the error is reported, the dialog is usable again.
    bridge->dispose();
    // With the bridge disposed, apply throws and still clears busy, so a later apply is not
    // blocked.
    EXPECT_THROW(c.apply(0), QuilloEngineStateError);
    EXPECT_FALSE(c.busy());
}

// Without ASIO the low-latency action is the fast mode (the card's hw: device
// held exclusively): stored as backend 2, the mode Stage Pro sets, and the
// message says whether the card took it.
TEST_F(LatencyDialogTest, WithoutDriversLowLatencyIsTheFastAlsaMode)
{
    LatencyDialogController c(hooks());
    struct Case {
        const char* mode;
        QString message;
    } cases[] = {
        {"EXCLUSIVO", QStringLiteral("BAIXA LATÊNCIA ligada: ~5.3 ms ida e volta (buffer 128).")},
        {"COMPARTILHADO", QStringLiteral("A interface não aceitou o modo Rápido (ALSA exclusivo) e o áudio voltou para o "
                                         "ESTÁVEL. Feche outros programas que usam a interface (DAW, navegador com áudio) "
                                         "e tente de novo.")},
    };
    // The mode in the scripted reading decides the outcome: EXCLUSIVO after asking for low latency
    // means the card took it, and COMPARTILHADO means it fell back.
    for (const Case& k : cases) {
        fake.script("stage_info", std::string("Sim\t2\tSim\t2\t") + k.mode + "\t48000\t128");
        fake.clearCalls();
        c.apply(1);
        settle();
        EXPECT_EQ(c.message(), k.message) << k.mode;
        const Calls calls = fake.callsSinceClear();
        ASSERT_GE(calls.size(), 3u);
        // Only the first three calls are fixed; the readings that follow are not checked.
        EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3),
                  (Calls{"quillo_engine_set_audio_backend(2,\"\",0)", "quillo_engine_stop_audio()",
                         "quillo_engine_start_audio()"}));
        // Backend 2 is stored in both cases, so a refusal does not overwrite what the player asked
        // for.
        EXPECT_EQ(QuilloAudioDeviceManager(preferences).audioBackend(*bridge), (QuilloAudioBackendChoice{2, 0, QString()}));
    }
}

TEST_F(LatencyDialogTest, WithDriversTheChoiceFallsBackAndLowLatencyReportsWhatOpened)
{
    // ASIO is compiled in and three drivers are listed; the stored "Gone ASIO" is not among them.
    fake.script("asio_compiled", "1");
    fake.script("asio_drivers", "ASIO4ALL v2\nUR22 ASIO\nOther ASIO\n");
    QuilloAudioDeviceManager(preferences).saveAudioBackend(1, 64, QStringLiteral("Gone ASIO"));
    LatencyDialogController c(hooks());
    EXPECT_EQ(c.drivers().size(), 3);
    // The missing stored driver falls back to the first listed driver that is not ASIO4ALL, while
    // the stored buffer of 64 is kept.
    EXPECT_EQ(c.chosenDriver(), QStringLiteral("UR22 ASIO")) << "the first that is not ASIO4ALL";
    EXPECT_EQ(c.chosenBuffer(), 64);

    // A shared-mode reading after an ASIO start means ASIO did not open, and the message names the
    // driver tried.
    fake.script("stage_info", "Sim\t2\tSim\t2\tCOMPARTILHADO\t48000\t1056");
    fake.clearCalls();
    c.apply(1);
    settle();
    EXPECT_EQ(c.message(), QStringLiteral("O ASIO não abriu com \"UR22 ASIO\" e o áudio voltou para o ALSA. Feche outros "
                                          "programas que usam a interface (DAW, navegador com áudio) e tente de novo."));
    EXPECT_EQ(fake.callsSinceClear().front(), "quillo_engine_set_audio_backend(1,\"UR22 ASIO\",64)");

    fake.script("stage_info", "Sim\t2\tSim\t2\tASIO\t48000\t256");
    // ~6.7 ms fits 150 + 170 = 320 frames at 48 kHz, taken from the driver info rather than from
    // two 128-frame buffers.
    fake.script("asio_info", "UR22 ASIO\t128\t32\t1024\t128\t32\t150\t170");
    c.chooseBuffer(128);
    c.apply(1);
    settle();
    EXPECT_EQ(c.message(), QStringLiteral("BAIXA LATÊNCIA ligada: ~6.7 ms ida e volta (buffer 128)."));
    // Only after ASIO opened is the full choice of driver and buffer 128 read back.
    EXPECT_EQ(QuilloAudioDeviceManager(preferences).audioBackend(*bridge),
              (QuilloAudioBackendChoice{1, 128, QStringLiteral("UR22 ASIO")}));
    EXPECT_TRUE(c.chipShowsAsio());
}

// The live screen tells a fall back only while the stored choice still asks
// for the fast mode: the player's own switch to the stable mode is no news,
// nor is the fast mode refused by a restart the dialog reports itself.
TEST_F(LatencyDialogTest, TheLiveScreenSaysAFallBackOfTheFastModeOnce)
{
    const std::string fast = "Sim\t2\tSim\t2\tEXCLUSIVO\t48000\t128";
    const std::string stable = "Sim\t2\tSim\t2\tCOMPARTILHADO\t48000\t1056";
    // The screen starts on a stable reading, so its first refreshes see no fast mode to lose.
    fake.script("stage_info", stable);
    LiveOsScreen screen(options(), {});
    screen.resize(1280, 720);
    screen.show();
    quillo::test::settle();
    LatencyChip& chip = *screen.header()->latencyChip();
    QStringList said;
    QObject watch;
    // Collects every snack bar text; the local watch object scopes the connection to this test.
    QObject::connect(&SnackBar::shared(), &SnackBar::shown, &watch, [&](const QString& text) { said << text; });
    const QString fellBack = QStringLiteral("O modo Rápido caiu e o áudio voltou para o ESTÁVEL (ALSA). Para tentar de novo, "
                                            "toque na latência e em LIGAR BAIXA LATÊNCIA.");
    QuilloAudioDeviceManager devices(preferences);

    // Chosen in Stage Pro, running, then gone by itself: said once, with time to read it.
    devices.saveAudioBackend(2, 0, QString());
    // Fast, then stable twice: the first stable refresh tells the loss, and the second finds
    // nothing new.
    fake.script("stage_info", fast);
    chip.refresh();
    fake.script("stage_info", stable);
    chip.refresh();
    chip.refresh();
    EXPECT_EQ(said, QStringList{fellBack});
    // The notice uses the controller's own duration and a close button, so it stays readable.
    EXPECT_EQ(SnackBar::shared().currentDurationMs(), LiveScreenController::kFastModeLostNoticeMs);
    EXPECT_TRUE(SnackBar::shared().currentHasCloseButton());

    // The player chose the stable mode: nothing said.
    said.clear();
    fake.script("stage_info", fast);
    chip.refresh();
    // Stored as backend 0 before the stable reading arrives, so the loss is the player's own
    // choice and is not told.
    devices.saveAudioBackend(0, 0, QString());
    fake.script("stage_info", stable);
    chip.refresh();
    EXPECT_TRUE(said.isEmpty()) << said.join(" | ").toStdString();

    // LIGAR whose restart does not get the fast mode back: the dialog says it
    // and takes the loss from the chip's readings, so the screen does not.
    devices.saveAudioBackend(2, 0, QString());
    fake.script("stage_info", fast);
    // The shared readout is primed with a fast reading, as the chip would have left it.
    readout->update(bridge->stageInfo());
    LatencyDialogController c(hooks());
    fake.script("stage_info", stable);
    c.apply(1);
    // The dialog reports the refusal itself, and the loss is already taken from the shared
    // readout, so the screen has nothing left to tell.
    ASSERT_TRUE(quillo::test::waitUntil([&] { return !c.busy(); }, 20000));
    EXPECT_TRUE(c.message().startsWith(QStringLiteral("A interface não aceitou o modo Rápido")));
    EXPECT_FALSE(readout->takeFastModeLost());
    // Dismissed so the shared snack bar does not carry into later tests.
    SnackBar::shared().dismiss();
}

TEST_F(LatencyDialogTest, OnTheLiveScreenStableRestartsAndResendsTheCard)
{
    fake.script("stage_info", "QUILLO Simulated Interface\t2\tQUILLO Simulated Interface\t2\tCOMPARTILHADO\t48000\t1056");
    LiveOsScreen screen(options(), {});
    screen.resize(1280, 720);
    screen.show();
    quillo::test::settle();
    screen.openLatencyDialog();
    auto* dialog = screen.findChild<LatencyDialog*>();
    ASSERT_NE(dialog, nullptr);
    // Without ASIO the dialog shows the fast-mode explanation and has no driver box. Below, the
    // driver panel button stays hidden.
    ASSERT_NE(dialog->noDriverLabel(), nullptr);
    EXPECT_EQ(dialog->noDriverLabel()->text(),
              QStringLiteral("BAIXA LATÊNCIA liga o modo Rápido: o áudio fala direto com a interface (ALSA exclusivo, "
                             "dispositivo hw:), sem o servidor de som. Ele só abre quando nenhum outro programa usa a "
                             "interface."));
    EXPECT_FALSE(dialog->noDriverLabel()->text().contains(QStringLiteral("ASIO")));
    EXPECT_EQ(dialog->driverBox(), nullptr);
    EXPECT_TRUE(dialog->button(QStringLiteral("LIGAR BAIXA LATÊNCIA"))->isEnabled());
    EXPECT_FALSE(dialog->button(QStringLiteral("PAINEL DO DRIVER"))->isVisible());
    EXPECT_TRUE(dialog->button(QStringLiteral("ESTÁVEL"))->isEnabled());
    EXPECT_TRUE(dialog->button(QStringLiteral("FECHAR"))->isEnabled());
    // Captured at least 600 wide, even if the dialog's size hint is narrower.
    EXPECT_FALSE(quillo::test::grabPng(*dialog, "latency_dialog_linux", dialog->sizeHint().expandedTo(QSize(600, 10))).isEmpty());

    QPushButton* main = dialog->button(QStringLiteral("LIGAR BAIXA LATÊNCIA"));
    fake.clearCalls();
    dialog->button(QStringLiteral("ESTÁVEL"))->click();
    // During the restart the main button reads REINICIANDO... and ESTÁVEL is disabled, while
    // FECHAR stays usable.
    EXPECT_EQ(main->text(), QStringLiteral("REINICIANDO..."));
    EXPECT_FALSE(dialog->button(QStringLiteral("ESTÁVEL"))->isEnabled());
    EXPECT_TRUE(dialog->button(QStringLiteral("FECHAR"))->isEnabled());
    const Calls calls = fake.callsSinceClear();
    ASSERT_GE(calls.size(), 4u);
    // Only the first four calls are fixed: the backend switch and restart, then the first
    // parameter of the resent card.
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + 4),
              (Calls{"quillo_engine_set_audio_backend(0,\"\",0)", "quillo_engine_stop_audio()", "quillo_engine_start_audio()",
                     "quillo_engine_enqueue_parameter(11,0,0)"}))
        << "the card is sent again after the start";
    // The screen's dialog uses the controller's real settle delay, not the fixture's zero, so the
    // test waits that long plus a margin.
    QTest::qWait(LatencyDialogController::kSettleMs + 100);
    EXPECT_EQ(dialog->messageLabel()->text(), QStringLiteral("Modo ESTÁVEL ligado."));
    EXPECT_EQ(main->text(), QStringLiteral("LIGAR BAIXA LATÊNCIA"));
    // After the restart the button text returns and the dialog stays open with its message.
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
    EXPECT_FALSE(quillo::test::grabPng(*dialog, "latency_dialog_after", dialog->sizeHint().expandedTo(QSize(600, 10))).isEmpty());
}

}  // namespace

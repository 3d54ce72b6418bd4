// The tone-clone page offscreen over the table-driven rig: which controls a
// recording locks and a save freezes, the one-input interface opening in file
// mode, the chart's axes and the level meter's readings; and the grabs a
// reviewer opens (setup, a canned result, a narrow window).
#include "tone_match_fakes.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "features/tone_library/application/tone_future.h"
#include "features/tone_match/presentation/tone_match_chart_painter.h"
#include "features/tone_match/presentation/tone_match_pieces.h"
#include "features/tone_match/presentation/tone_match_screen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>

using namespace quillo::app;
using quillo::test::cannedAnalysis;
using quillo::test::FakeToneMatchEngine;
using quillo::test::waitUntil;

namespace {

// Owns one offscreen page over a fake engine. engine and temp are declared before screen, so both
// exist when the screen is built and, destroyed in reverse order, outlive it.
struct Page {
    std::shared_ptr<FakeToneMatchEngine> engine = std::make_shared<FakeToneMatchEngine>();
    QTemporaryDir temp;
    std::unique_ptr<ToneMatchScreen> screen;

    // Two inputs by default, which opens the page in live mode; one input makes it open in file
    // mode, as the first test checks.
    explicit Page(int inputs = 2)
    {
        engine->inputs = inputs;
        // The first argument is a callback from a QString to an already finished future; the
        // options tie the page to the fake engine and to the temporary folder.
        screen = std::make_unique<ToneMatchScreen>(
            [](const QString&) { return finishedFuture(QString(64, QLatin1Char('b'))); },
            quillo::test::toneMatchPageOptions(engine, temp.path()));
        // A fixed size, so the layout and the grabs taken from it do not hang on the widget's
        // default size.
        screen->resize(1280, 900);
    }
    ToneMatchController& c() { return screen->controller(); }
    template <typename T = QAbstractButton>
    T* control(const char* name)
    {
        // The view is rebuilt before each lookup so the answer reflects the controller's present
        // phase. A name with no control in that phase gives nullptr, which the tests use to check
        // that a control is gone.
        screen->view().rebuild();
        return screen->view().control<T>(QString::fromUtf8(name));
    }
    void toResult()
    {
        // Records, hands the engine a fixed state and ticks once. The move to the result phase is
        // awaited with waitUntil (limit 5000) rather than asserted right after the tick.
        c().startRecording();
        engine->state = {4800, 48000.0, 2, 4800};
        c().tick();
        ASSERT_TRUE(waitUntil([&] { return c().phase() == ToneMatchPhase::result; }, 5000));
    }
};

TEST(ToneMatchScreen, OneInputOpensInFileModeAndLiveSaysSo)
{
    // With one input the page starts in file mode with a chooser button. Switching to live shows a
    // visible label, and startRecording then sets an error instead of recording.
    Page page(1);
    EXPECT_EQ(page.c().source(), ToneMatchSource::file);
    ASSERT_NE(page.control("chooseFile"), nullptr);
    EXPECT_EQ(page.control("chooseFile")->text(), QStringLiteral("Escolher WAV"));
    page.c().setSource(ToneMatchSource::live);
    page.screen->view().rebuild();
    bool saysOneInput = false;
    // Only labels visible within the screen count, so a hidden copy of the text would not pass.
    for (auto* label : page.screen->findChildren<QLabel*>())
        if (label->isVisibleTo(page.screen.get()) && label->text() == QStringLiteral("a interface tem só 1 entrada"))
            saysOneInput = true;
    EXPECT_TRUE(saysOneInput);
    page.c().startRecording();
    EXPECT_TRUE(page.c().errorMessage()->startsWith(QStringLiteral("A interface tem só 1 entrada.")));
}

TEST(ToneMatchScreen, RecordingLocksTheSetupAndASaveFreezesTheResult)
{
    // The tables list each control's expected enabled state in the recording, result and saved
    // phases.
    Page page;
    ASSERT_EQ(page.c().source(), ToneMatchSource::live);
    page.c().startRecording();
    ASSERT_EQ(page.c().phase(), ToneMatchPhase::recording);
    struct Expect {
        const char* name;
        bool enabled;
    };
    for (const Expect& e : {Expect{"sourceLive", false}, {"sourceFile", false}, {"seconds20", false},
                            {"seconds60", false}, {"cancelRecording", true}}) {
        auto* control = page.control(e.name);
        ASSERT_NE(control, nullptr) << e.name;
        EXPECT_EQ(control->isEnabled(), e.enabled) << e.name;
    }
    EXPECT_FALSE(page.control<QComboBox>("refChannel")->isEnabled());
    // While recording, the record button is not just disabled but absent from the view.
    EXPECT_EQ(page.control("record"), nullptr);

    page.engine->state = {4800, 48000.0, 2, 4800};
    page.c().tick();
    ASSERT_TRUE(waitUntil([&] { return page.c().phase() == ToneMatchPhase::result; }, 5000));
    for (const Expect& e : {Expect{"smoothing3", true}, {"recompute", true}, {"listenOriginal", true},
                            {"listenClone", true}, {"save", true}, {"record", true}})
        EXPECT_EQ(page.control(e.name)->isEnabled(), e.enabled) << e.name;

    // The save goes through the button, as a user would. Afterwards smoothing, recompute,
    // listening and the amount slider freeze and the name field is gone, while restart and record
    // stay available.
    page.control("save")->click();
    ASSERT_TRUE(waitUntil([&] { return page.c().phase() == ToneMatchPhase::saved; }, 5000));
    for (const Expect& e : {Expect{"smoothing6", false}, {"recompute", false}, {"listenOriginal", false},
                            {"listenClone", false}, {"restart", true}, {"record", true}})
        EXPECT_EQ(page.control(e.name)->isEnabled(), e.enabled) << e.name;
    EXPECT_FALSE(page.control<QSlider>("amount")->isEnabled());
    EXPECT_EQ(page.control<QLineEdit>("cloneName"), nullptr);
    EXPECT_TRUE(page.control<ToneMatchNote>("savedNote")->textLabel()->text().startsWith(
        QStringLiteral("Salvo na Biblioteca como \"CLONE Meu timbre\" e tocando agora")));
}

TEST(ToneMatchScreen, NoPreviewFileKeepsCloneDisabled)
{
    Page page;
    page.toResult();
    ASSERT_TRUE(page.c().previewPath());
    page.temp.remove();  // the next preview cannot be written
    // With the folder removed and the controller pointed at a path that cannot be created, the
    // next preview write fails.
    page.c().setTemporaryFolder([] { return QStringLiteral("/proc/quillo-no-such-folder"); });
    page.c().recompute();
    // A failed preview still returns the page to the result phase, but with no preview path, with
    // an error message and with the clone button disabled.
    ASSERT_TRUE(waitUntil([&] { return page.c().phase() == ToneMatchPhase::result; }, 5000));
    EXPECT_FALSE(page.c().previewPath());
    EXPECT_TRUE(page.c().errorMessage()->startsWith(QStringLiteral("Não deu para preparar a prévia: ")));
    EXPECT_FALSE(page.control("listenClone")->isEnabled());
}

TEST(ToneMatchChart, AxesAndGrid)
{
    using P = ToneMatchChartPainter;
    EXPECT_EQ(P::gridLines(ToneMatchChartMode::correction), (std::vector<double>{-14, -8, -2, 4, 10}));
    EXPECT_EQ(P::gridLines(ToneMatchChartMode::spectra), (std::vector<double>{-36, -24, -12, 0, 12}));
    // x is logarithmic from 20 Hz to 20 kHz. 632.456 Hz is about the geometric mean sqrt(20 ×
    // 20000), so it lands at half of 600, which is 300.
    EXPECT_DOUBLE_EQ(P::xFor(20, 600), 0.0);
    EXPECT_DOUBLE_EQ(P::xFor(20000, 600), 600.0);
    EXPECT_NEAR(P::xFor(632.456, 600), 300.0, 0.01);
    const P::Range spectra = P::rangeOf(ToneMatchChartMode::spectra);
    // y runs from the top of the range, at 0, to its bottom, at the height. Spectra span 12 dB
    // down to -36 dB, and lower values such as -80 are held at the bottom.
    EXPECT_DOUBLE_EQ(P::yFor(12, spectra, 170), 0.0);
    EXPECT_DOUBLE_EQ(P::yFor(-36, spectra, 170), 170.0);
    EXPECT_DOUBLE_EQ(P::yFor(-80, spectra, 170), 170.0);  // clamped
    // In correction mode 0 dB falls exactly halfway down, at 85 of 170.
    EXPECT_DOUBLE_EQ(P::yFor(0, P::rangeOf(ToneMatchChartMode::correction), 170), 85.0);
    EXPECT_EQ(P::frequencyLabel(500), QStringLiteral("500"));
    EXPECT_EQ(P::frequencyLabel(2000), QStringLiteral("2k"));
    // The mean over 200 Hz ≤ f < 2 kHz only.
    EXPECT_DOUBLE_EQ(P::centreOffset({100, 200, 1000, 2000}, {50, 2, 4, 90}), 3.0);
    // With no bin in the band the offset is 0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(P::centreOffset({100, 5000}, {1, 2}), 0.0);
}

TEST(ToneMatchMeter, Readings)
{
    struct Case {
        double peak;
        double fill;
        QString text;
        QColor color;
    };
    const QColor grey(0x6B, 0x74, 0x82);
    // Peaks are linear amplitudes and the fill is (60 + dBFS) / 60. So 0.5 gives about -6.02 dBFS
    // and a fill near 0.9, and 0.1 gives -20 dBFS and 40/60. 0.0005 is about -66 dBFS, below the
    // 60 dB span: the fill is 0 but the text still reads the level. Zero reads as no signal. Full
    // scale takes the error colour, -6 dBFS the success colour, and -20 dBFS stays grey.
    for (const Case& c : {Case{0.0, 0.0, QStringLiteral("  sem sinal"), grey},
                          Case{1.0, 1.0, QStringLiteral("  0 dBFS"), ToneMatchNote::colorOf(ToneMatchNoteKind::error)},
                          Case{0.5, (60 - 6.0206) / 60, QStringLiteral("  -6 dBFS"),
                               ToneMatchNote::colorOf(ToneMatchNoteKind::success)},
                          Case{0.1, 40.0 / 60, QStringLiteral("  -20 dBFS"), grey},
                          Case{0.0005, 0.0, QStringLiteral("  -66 dBFS"), grey}}) {
        // The fill comes from a logarithm, so it is compared within 1e-3; text and colour must
        // match exactly.
        EXPECT_NEAR(ToneMatchLevelMeter::fillOf(c.peak), c.fill, 1e-3) << c.peak;
        EXPECT_EQ(ToneMatchLevelMeter::textOf(c.peak), c.text) << c.peak;
        EXPECT_EQ(ToneMatchLevelMeter::colorOf(c.peak), c.color) << c.peak;
    }
}

TEST(ToneMatchScreenGrabs, SetupResultAndNarrow)
{
    // Set before any page is built, so every grab below renders with the same font.
    quillo::test::useBundledFont();
    {
        Page page;
        // Two meter levels are placed on the engine and pulled in with refreshLevels before the
        // setup grab.
        page.engine->levels = {0.42, 0.08};
        page.c().refreshLevels();
        page.engine->clean = true;
        page.screen->view().rebuild();
        quillo::test::grabPng(*page.screen, QStringLiteral("tone_match_setup"), QSize(1280, 900));
    }
    {
        Page page;
        page.toResult();
        // The result grab is taken while the clone plays. The same page is grabbed again at 800
        // wide for the narrow layout.
        page.c().listenClone();
        page.screen->view().rebuild();
        quillo::test::grabPng(*page.screen, QStringLiteral("tone_match_result"), QSize(1280, 900));
        quillo::test::grabPng(*page.screen, QStringLiteral("tone_match_narrow"), QSize(800, 900));
    }
}

}  // namespace

// The effect-clone page offscreen over the table-driven rig and the recording
// host: only the reverb found (the two empty cards, the chorus-hidden warning,
// the apply button and its "usar" switch), the card and comparison texts, what
// an apply freezes; and the grabs a reviewer opens (setup, a canned result).
#include "fake_engine_fixture.h"
#include "tone_match_fakes.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "design_system/quillo_switch.h"
#include "engine_bridge/engine_bridge.h"
#include "features/tone_library/application/tone_future.h"
#include "features/tone_match/presentation/effect_match_screen.h"
#include "features/tone_match/presentation/tone_match_pieces.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

using namespace quillo::app;
using quillo::test::cannedEffects;
using quillo::test::cannedReverbOnly;
using quillo::test::FakeToneMatchEngine;
using quillo::test::presetEffects;
using quillo::test::RecordingEffectHost;
using quillo::test::waitUntil;

namespace {

// Members initialise in declaration order, so `fake` exists before `bridge` is taken from it and
// `log` exists before the constructor hands it to the host; `screen` is declared last and is built
// over all of them.
struct Page {
    quillo::test::FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge = fake.bridge();
    QStringList log;
    std::shared_ptr<FakeToneMatchEngine> engine = std::make_shared<FakeToneMatchEngine>();
    // Non-owning: the recording host moves into the screen, so this pointer is valid only while
    // `screen` lives.
    RecordingEffectHost* host = nullptr;
    // Read when the analyzer runs, not when it is installed, so a test may assign another analysis
    // after construction and before `toResult`, as the card test does.
    EffectMatchAnalysis answer = cannedReverbOnly();
    std::unique_ptr<EffectMatchScreen> screen;

    // With one input the controller opens in file mode, as the one-input test checks.
    explicit Page(int inputs = 2)
    {
        // Set before the screen is built, because the source is already chosen when the
        // constructor returns.
        engine->inputs = inputs;
        auto recording = std::make_unique<RecordingEffectHost>(&log);
        recording->preset = presetEffects();
        host = recording.get();
        EffectMatchScreenOptions options;
        options.engine = engine;
        // The file picker always returns nothing, so no WAV is ever chosen through the dialog.
        options.picker = [](QWidget*) { return std::optional<QString>(); };
        options.configure = [this](EffectMatchController& c) {
            // Ignores the request and returns an already finished future holding whatever `answer`
            // holds at that moment.
            c.setAnalyzer([this](EffectMatchRequest) { return finishedFuture(answer); });
        };
        screen = std::make_unique<EffectMatchScreen>(*bridge, nullptr, std::move(recording), options);
        screen->resize(1280, 900);
    }
    ~Page()
    {
        // The screen goes first, while the bridge it was built over is still alive; only then is
        // the bridge disposed.
        screen.reset();
        bridge->dispose();
    }
    EffectMatchController& c() { return screen->controller(); }
    template <typename T = QAbstractButton>
    T* control(const QString& name)
    {
        // Every lookup rebuilds the view first, so a lookup right after a click sees the controls
        // of the new state.
        screen->view().rebuild();
        return screen->view().control<T>(name);
    }
    // A missing label yields "(none)" so the mismatch prints readably instead of dereferencing
    // null; the two `control` calls rebuild twice.
    QString text(const QString& name) { return control<QLabel>(name) ? control<QLabel>(name)->text() : QStringLiteral("(none)"); }
    void toResult()
    {
        c().startRecording();
        // Gives the fake engine a capture state, then ticks once so the controller can end the
        // take and start the analysis; the result phase is awaited rather than assumed after
        // `tick`.
        engine->state = {4800, 48000.0, 2, 4800};
        c().tick();
        ASSERT_TRUE(waitUntil([&] { return c().phase() == EffectMatchPhase::result; }, 5000));
    }
    bool shows(const QString& text)
    {
        screen->view().rebuild();
        for (auto* label : screen->findChildren<QLabel*>())
            if (label->text() == text) return true;
        return false;
    }
};

// Only the reverb is found: the delay and chorus cards show the missing text and offer no "use"
// switch, and apply stays enabled while the reverb is marked.
TEST(EffectMatchScreen, OnlyTheReverbFoundOffersTheReverbAlone)
{
    Page page;
    ASSERT_EQ(page.c().source(), EffectMatchSource::live);
    page.toResult();
    EXPECT_EQ(page.text("delayMissing"), QStringLiteral("não encontrado"));
    EXPECT_EQ(page.text("chorusMissing"), QStringLiteral("não encontrado"));
    EXPECT_EQ(page.control("delayUse"), nullptr);
    EXPECT_EQ(page.control("chorusUse"), nullptr);
    EXPECT_TRUE(page.shows(QStringLiteral(
        "Chorus não encontrado. Com reverb e delay juntos, um chorus pode ficar escondido nas caudas; se você ouve chorus "
        "na referência, ligue o chorus e ajuste de ouvido (e confira o reverb: ele pode ter saído um pouco mais curto).")));
    EXPECT_FALSE(page.shows(QStringLiteral("Gabinete do preset")));  // the effects do not depend on the cabinet
    ASSERT_NE(page.control("apply"), nullptr);
    EXPECT_EQ(page.control("apply")->text(), QStringLiteral("USAR OS EFEITOS MARCADOS NO PRESET"));
    EXPECT_TRUE(page.control("apply")->isEnabled());
    EXPECT_TRUE(page.control("reverbUse")->isChecked());

    // With the reverb unmarked nothing is left to apply, so apply disables; it is marked again
    // before applying.
    page.control("reverbUse")->click();
    EXPECT_FALSE(page.c().useReverb());
    EXPECT_FALSE(page.control("apply")->isEnabled());
    page.control("reverbUse")->click();
    page.control("apply")->click();
    EXPECT_EQ(page.host->changes().last(), QStringLiteral("apply 001"));
}

TEST(EffectMatchScreen, CardAndComparisonTexts)
{
    EffectMatchAnalysis a = cannedEffects();
    // Numbers use a decimal comma, and the dotted-eighth note appears in parentheses after the
    // time.
    EXPECT_EQ(EffectMatchView::delayLines(a),
              (QStringList{"Tempo 375,0 ms  (colcheia pontuada a 120 BPM)", "Feedback 35%  ·  Mix 28%",
                           "Repetições: corte de agudos em 4,5 kHz"}));
    EXPECT_EQ(EffectMatchView::chorusLines(a.found), (QStringList{"Velocidade 0,80 Hz  ·  Profundidade 40%", "Mix 35%"}));
    EXPECT_EQ(EffectMatchView::reverbLines(a.found),
              (QStringList{"Decay 1,8 s  ·  Mix 30%  ·  Pré-delay 15 ms",
                           "Damping 40%  ·  Corte de agudos 8,0 kHz  ·  de graves 800 Hz"}));
    struct Frequency {
        double hz;
        const char* text;
    };
    // Frequencies from 1000 Hz up show in kHz with one decimal (1000 → "1,0 kHz"); lower ones show
    // as whole Hz, so 60.4 rounds to "60 Hz".
    for (const Frequency& f : {Frequency{4500, "4,5 kHz"}, Frequency{800, "800 Hz"}, Frequency{1000, "1,0 kHz"},
                               Frequency{12000, "12,0 kHz"}, Frequency{60.4, "60 Hz"}})
        EXPECT_EQ(EffectMatchView::frequencyText(f.hz), QString::fromUtf8(f.text)) << f.hz;

    // No recognised note value: no parentheses.
    EffectMatchAnalysis plain = a;
    plain.noteValue = 7;
    EXPECT_EQ(EffectMatchView::delayLines(plain).front(), QStringLiteral("Tempo 375,0 ms"));

    // The comparison box: rendered, by the tails, clamped, and absent without a "before".
    EXPECT_EQ(EffectMatchView::comparisonLines(a)->front(), QStringLiteral("Diferença: 6,4 dB  →  2,1 dB  (67% menor)"));
    EffectMatchAnalysis tails = a;
    // Without a rendered comparison the box switches to the tail-measure wording plus a file-mode
    // note.
    tails.renderedComparison = false;
    tails.differenceAfterDb = 8.0;  // worse than before: 0 %
    EXPECT_EQ(EffectMatchView::comparisonLines(tails),
              (QStringList{"Medidas da cauda: 0% mais perto da referência",
                           "Modo arquivo: compara a queda do som no fim das notas e entre elas."}));
    tails.differenceBeforeDb = 0.0;
    EXPECT_FALSE(EffectMatchView::comparisonLines(tails));

    // The same lines on the page's cards.
    Page page;
    page.answer = a;
    page.toResult();
    EXPECT_EQ(page.text("delayLine0"), QStringLiteral("Tempo 375,0 ms  (colcheia pontuada a 120 BPM)"));
    EXPECT_EQ(page.text("delayLine2"), QStringLiteral("Repetições: corte de agudos em 4,5 kHz"));
    EXPECT_EQ(page.text("reverbLine1"), QStringLiteral("Damping 40%  ·  Corte de agudos 8,0 kHz  ·  de graves 800 Hz"));
    // The confidence text carries two leading spaces.
    EXPECT_EQ(page.text("delayConfidence"), QStringLiteral("  91%"));
    EXPECT_EQ(page.text("comparison"), QStringLiteral("Diferença: 6,4 dB  →  2,1 dB  (67% menor)"));
}

// After apply, the listen and "use" switches stay on the page but disabled and apply is gone;
// restarting returns to setup without undoing anything in the host.
TEST(EffectMatchScreen, AfterApplyingTheChoicesAreFrozenAndANewRecordingKeepsThem)
{
    Page page;
    page.answer = cannedEffects();
    page.toResult();
    page.control("listenClone")->click();
    EXPECT_TRUE(page.control("listenClone")->isChecked());
    page.control("apply")->click();
    ASSERT_EQ(page.c().phase(), EffectMatchPhase::applied);
    for (const char* name : {"listenOriginal", "listenClone", "delayUse", "chorusUse", "reverbUse"}) {
        ASSERT_NE(page.control(QString::fromUtf8(name)), nullptr) << name;
        EXPECT_FALSE(page.control(QString::fromUtf8(name))->isEnabled()) << name;
    }
    EXPECT_EQ(page.control("apply"), nullptr);
    EXPECT_EQ(page.control<ToneMatchNote>("appliedNote")->textLabel()->text(),
              QStringLiteral("Ajustes colocados no preset e tocando agora. Para guardar, salve o preset no LIVE."));
    ASSERT_TRUE(page.control("restart")->isEnabled());
    // Emptied so that only changes caused by the restart itself would show up in `changes()`.
    page.log.clear();
    page.control("restart")->click();
    EXPECT_EQ(page.c().phase(), EffectMatchPhase::setup);
    EXPECT_TRUE(page.host->changes().isEmpty()) << "starting over undoes nothing";
    EXPECT_EQ(page.control("record")->text(), QStringLiteral("GRAVAR"));
}

// One input forces file mode with its WAV reason. With two inputs, recording locks the source and
// duration controls and replaces GRAVAR with a cancel button.
TEST(EffectMatchScreen, OneInputOpensInFileModeAndRecordingLocksTheSetup)
{
    Page one(1);
    EXPECT_EQ(one.c().source(), EffectMatchSource::file);
    EXPECT_EQ(one.control("chooseFile")->text(), QStringLiteral("Escolher WAV"));
    EXPECT_EQ(one.control<ToneMatchNote>("blockReason")->textLabel()->text(),
              QStringLiteral("Escolha o WAV da referência (de preferência só a guitarra)."));

    Page page;
    page.c().startRecording();
    ASSERT_EQ(page.c().phase(), EffectMatchPhase::recording);
    for (const char* name : {"sourceLive", "sourceFile", "seconds20", "seconds60"})
        EXPECT_FALSE(page.control(QString::fromUtf8(name))->isEnabled()) << name;
    EXPECT_TRUE(page.control("cancelRecording")->isEnabled());
    EXPECT_EQ(page.control("record"), nullptr);
    page.control("cancelRecording")->click();
    EXPECT_EQ(page.c().phase(), EffectMatchPhase::setup);
    // The host is suspended when the take starts and restored on cancel, in that order and nothing
    // else.
    EXPECT_EQ(page.host->changes(), (QStringList{"suspend", "restore"}));
}

// Each page lives in its own block, so the first one's screen and bridge are torn down before the
// second page is built.
TEST(EffectMatchScreenGrabs, SetupAndResult)
{
    quillo::test::useBundledFont();
    {
        Page page;
        // The fake input levels are set and then read by `refreshLevels`, so the setup grab shows
        // the meters at those levels.
        page.engine->levels = {0.42, 0.3};
        page.c().refreshLevels();
        page.screen->view().rebuild();
        quillo::test::grabPng(*page.screen, QStringLiteral("effect_match_setup"), QSize(1280, 900));
    }
    {
        Page page;
        page.toResult();
        page.c().listenClone();
        page.screen->view().rebuild();
        quillo::test::grabPng(*page.screen, QStringLiteral("effect_match_result"), QSize(1280, 900));
        // The same result grabbed again at a narrow, tall size to show how the layout reflows.
        quillo::test::grabPng(*page.screen, QStringLiteral("effect_match_narrow"), QSize(800, 1400));
    }
}

}  // namespace

// The effect-clone page's controller over a table-driven rig and a host that
// records what is asked of the block editor: the rig's effects off for exactly
// the length of a recording on all five ways out of it, the set of values that
// A/B and apply use, the apply itself, what blocks a recording, and a long
// reference file cut at 90 s.
#include "tone_match_fakes.h"
#include "qt/wait_until.h"

#include "features/tone_library/application/tone_future.h"
#include "features/tone_match/application/effect_match_controller.h"
#include "features/tone_match/infrastructure/tone_match_wav.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <stdexcept>

using namespace quillo::app;
using quillo::test::cannedEffects;
using quillo::test::cannedReverbOnly;
using quillo::test::FakeToneMatchEngine;
using quillo::test::presetEffects;
using quillo::test::RecordingEffectHost;
using quillo::test::waitUntil;

namespace {

// Rig wires a scripted engine and a recording host to a real controller. It replaces the analyzer
// with a lambda that stores the request and returns answer as an already finished future. log is
// declared before host because host keeps a pointer to it, and the controller is built in the body
// only after the host holds the preset.
struct Rig {
    QStringList log;
    std::shared_ptr<FakeToneMatchEngine> engine = std::make_shared<FakeToneMatchEngine>();
    std::shared_ptr<RecordingEffectHost> host = std::make_shared<RecordingEffectHost>(&log);
    QTemporaryDir temp;
    // The request stays empty until the controller calls the analyzer, so an empty optional means
    // no analysis started.
    std::optional<EffectMatchRequest> request;
    EffectMatchAnalysis answer = cannedEffects();
    std::unique_ptr<EffectMatchController> controller;

    Rig()
    {
        host->preset = presetEffects();
        controller = std::make_unique<EffectMatchController>(engine, host);
        // The analyzer writes "analyze" into the same log the host writes to, so changes() shows
        // whether the effects came back before the analysis began.
        controller->setAnalyzer([this](EffectMatchRequest r) {
            log << QStringLiteral("analyze");
            request = std::move(r);
            return finishedFuture(answer);
        });
        // Every rig starts in live mode; the file tests switch the source themselves.
        controller->setSource(EffectMatchSource::live);
    }

    QString referenceWav(double seconds)
    {
        const QString path = temp.filePath(QStringLiteral("ref.wav"));
        // Writes seconds × 48000 samples of 0.1, which the controller reads back at 48000 Hz; for
        // example, 9.9 s becomes 475200 samples.
        ToneMatchWav::writeFloatMono(path, std::vector<float>(size_t(std::lround(seconds * 48000)), 0.1f));
        return path;
    }

    void start()
    {
        controller->startRecording();
        // Prints the controller's error if recording did not begin, so a blocked start is visible
        // in the failure.
        ASSERT_EQ(controller->phase(), EffectMatchPhase::recording) << controller->errorMessage().value_or("").toStdString();
        ASSERT_TRUE(controller->suspended());
    }

    // Drives one full recording to the result phase with the given analysis. It then clears the
    // log, so later changes() calls show only what follows.
    void toResult(const EffectMatchAnalysis& analysis)
    {
        answer = analysis;
        start();
        // The first field is the captured sample count and the second the rate, as the request
        // test below shows with 4000 at 44100.
        engine->state = {4800, 48000.0, 2, 4800};
        controller->tick();
        // The result arrives through a future, so the phase is polled for up to 5000 ms.
        ASSERT_TRUE(waitUntil([&] { return controller->phase() == EffectMatchPhase::result; }, 5000));
        log.clear();
    }
};

TEST(EffectMatchController, EveryWayOutOfARecordingSuspendsOnceAndRestoresOnce)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> end;
        EffectMatchPhase phase;
        QString error;
    };
    // This is the error set when the engine reports state 0 during a recording.
    const QString stopped = QStringLiteral("A gravação parou (o áudio foi interrompido). Tente de novo.");
    const std::vector<Case> cases = {
        {"done", [](Rig& r) { r.engine->state = {4800, 48000.0, 2, 4800}; r.controller->tick(); },
         EffectMatchPhase::result, {}},
        {"cancel", [](Rig& r) { r.controller->cancelRecording(); }, EffectMatchPhase::setup, {}},
        {"state 0", [](Rig& r) { r.engine->state.state = 0; r.controller->tick(); }, EffectMatchPhase::setup, stopped},
        {"close", [](Rig& r) { r.controller->close(); }, EffectMatchPhase::recording, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.start();
        EXPECT_EQ(rig.host->changes(), QStringList{"suspend"});
        c.end(rig);
        // After close the phase stays at recording, so that case passes the wait at once instead
        // of waiting for busy to clear.
        ASSERT_TRUE(waitUntil([&] { return !rig.controller->busy() || c.phase == EffectMatchPhase::recording; }, 5000));
        // Whichever way the recording ends, the effects are restored and the tick stops.
        EXPECT_FALSE(rig.controller->suspended());
        EXPECT_FALSE(rig.controller->ticking());
        EXPECT_EQ(rig.controller->phase(), c.phase);
        EXPECT_EQ(rig.controller->errorMessage().value_or(QString()), c.error);
        QStringList expected{"suspend", "restore"};
        if (c.phase == EffectMatchPhase::result) expected << "analyze";  // the effects are back before it starts
        EXPECT_EQ(rig.host->changes(), expected);
    }

    // The engine refuses to start: the effects come back at once.
    Rig refused;
    // With the capture refused, the controller has already suspended the effects, so it must
    // restore them in the same call and return to setup.
    refused.engine->captureStarts = false;
    refused.controller->startRecording();
    EXPECT_EQ(refused.host->changes(), (QStringList{"suspend", "restore"}));
    EXPECT_FALSE(refused.controller->suspended());
    EXPECT_EQ(refused.controller->phase(), EffectMatchPhase::setup);
    EXPECT_EQ(refused.controller->errorMessage(), QStringLiteral("O motor não começou a gravar (áudio parado?)."));

    // Closing cancels the engine's capture too.
    Rig closing;
    closing.start();
    closing.controller->close();
    // close also cancels the engine's capture, not only the host's suspension.
    EXPECT_TRUE(closing.engine->calls.contains(QStringLiteral("cancel")));
}

TEST(EffectMatchController, TheRequestCarriesBothTakesAndThePresetBeforeTheMatch)
{
    Rig rig;
    // Channel 1 becomes the engine's reference input, and 30.0 s is the live capture length
    // requested.
    rig.controller->setRefChannel(1);
    rig.engine->buffer1 = std::vector<float>(4800, 0.3f);
    rig.start();
    EXPECT_EQ(rig.engine->startedChannel, 1);
    EXPECT_EQ(rig.engine->startedSeconds, 30.0);
    // The request takes 4000 samples from each buffer and uses the engine's 44100 as the rate of
    // both takes.
    rig.engine->state = {4000, 44100.0, 2, 4800};
    rig.controller->tick();
    ASSERT_TRUE(rig.request);
    EXPECT_TRUE(rig.request->live);
    EXPECT_EQ(rig.request->guitar.size(), 4000u);
    EXPECT_EQ(rig.request->guitar.front(), 0.2f);  // buffer 2: the rig's output
    EXPECT_EQ(rig.request->reference.front(), 0.3f);
    EXPECT_EQ(rig.request->guitarRate, 44100.0);
    EXPECT_EQ(rig.request->referenceRate, 44100.0);
    // current is the preset's effects read from the host, so the analysis compares against what
    // the rig was playing.
    EXPECT_EQ(rig.request->current, presetEffects());

    // File mode: the file's samples at the file's rate; no reference input recorded.
    Rig file;
    file.controller->setSource(EffectMatchSource::file);
    // A 12 s file is over the 10 s minimum, so the recording may start.
    file.controller->loadRefFile(file.referenceWav(12.0));
    file.start();
    // A channel of -1 means no reference input is recorded in file mode.
    EXPECT_EQ(file.engine->startedChannel, -1);
    file.engine->state = {4800, 44100.0, 2, 4800};
    file.controller->tick();
    ASSERT_TRUE(file.request);
    EXPECT_FALSE(file.request->live);
    // The reference is the file's 576000 samples at 48000 Hz, while the guitar keeps the engine's
    // 44100, so the two rates can differ.
    EXPECT_EQ(file.request->reference.size(), 12u * 48000u);
    EXPECT_EQ(file.request->referenceRate, 48000.0);
    EXPECT_EQ(file.request->guitarRate, 44100.0);

    // A failing analysis: its text as the error, back to the setup.
    Rig failing;
    // An analyzer that throws: the controller must catch it and show "O cálculo falhou: " followed
    // by the exception text.
    failing.controller->setAnalyzer([](EffectMatchRequest) -> QFuture<EffectMatchAnalysis> {
        throw std::runtime_error("sem memória");
    });
    failing.start();
    failing.engine->state = {4800, 48000.0, 2, 4800};
    failing.controller->tick();
    ASSERT_TRUE(waitUntil([&] { return failing.controller->phase() == EffectMatchPhase::setup; }, 5000));
    EXPECT_EQ(failing.controller->errorMessage(), QStringLiteral("O cálculo falhou: sem memória"));
}

TEST(EffectMatchController, SelectedParametersKeepThePresetsLevelsWidthAndUnusedBlocks)
{
    const EffectMatchParams own = presetEffects();
    const EffectMatchAnalysis all = cannedEffects();

    // Only the reverb found: delay and chorus cannot be used.
    Rig rig;
    // Only the reverb is found, so the use flags start as (false, false, true), and setUse cannot
    // turn on a block that was not found.
    rig.toResult(cannedReverbOnly());
    EXPECT_EQ((std::tuple{rig.controller->useDelay(), rig.controller->useChorus(), rig.controller->useReverb()}),
              (std::tuple{false, false, true}));
    // nullopt leaves that block's choice as it is.
    rig.controller->setUse(true, true, std::nullopt);
    EXPECT_FALSE(rig.controller->useDelay());
    EXPECT_FALSE(rig.controller->useChorus());
    rig.controller->listenClone();
    ASSERT_EQ(rig.host->previews.size(), 1u);
    EffectMatchParams heard = rig.host->previews.back();
    // Expected preview: the preset with its reverb fields replaced by the found ones, while the
    // reverb level stays the preset's.
    EffectMatchParams expected = own;
    expected.reverbOn = true, expected.reverbDecayMs = 1800, expected.reverbPreDelayMs = 15, expected.reverbMixPercent = 30,
    expected.reverbDampingPercent = 40, expected.reverbHighCutHz = 8000, expected.reverbLowCutHz = 800;
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(heard.reverbLevelDb, own.reverbLevelDb);
    // Switching the reverb off while hearing the clone plays the preset's own block at once.
    rig.controller->setUse(std::nullopt, std::nullopt, false);
    ASSERT_EQ(rig.host->previews.size(), 2u);
    EXPECT_EQ(rig.host->previews.back(), own);
    EXPECT_FALSE(rig.controller->anyChosen());

    // All three found: the found values, but the levels and the chorus width stay the preset's.
    Rig three;
    three.toResult(all);
    three.controller->listenClone();
    heard = three.host->previews.back();
    EXPECT_TRUE(heard.delayOn && heard.chorusOn && heard.reverbOn);
    EXPECT_EQ(heard.delayTimeMs, 375.0);
    EXPECT_EQ(heard.chorusRateHz, 0.8);
    struct Kept {
        const char* name;
        double heard, own;
    };
    // The found values replace the timing and tone fields, but every level and the chorus width
    // are copied from the preset.
    for (const Kept& k : {Kept{"delay level", heard.delayLevelDb, own.delayLevelDb},
                          Kept{"chorus width", heard.chorusWidthPercent, own.chorusWidthPercent},
                          Kept{"chorus level", heard.chorusLevelDb, own.chorusLevelDb},
                          Kept{"reverb level", heard.reverbLevelDb, own.reverbLevelDb}})
        EXPECT_EQ(k.heard, k.own) << k.name;
    // The delay off while hearing the clone: the preset's delay with the found chorus and reverb.
    three.controller->setUse(false, std::nullopt, std::nullopt);
    // With the delay unchosen, the preview falls back to the preset's delay but keeps the found
    // chorus and reverb.
    heard = three.host->previews.back();
    EXPECT_FALSE(heard.delayOn);
    EXPECT_EQ(heard.delayTimeMs, own.delayTimeMs);
    EXPECT_EQ(heard.chorusRateHz, 0.8);
    EXPECT_EQ(heard.reverbDecayMs, 1800.0);
    // The log was cleared in toResult, so only the two previews from listenClone and setUse
    // appear.
    EXPECT_EQ(three.host->changes(), (QStringList{"preview", "preview"}));
}

TEST(EffectMatchController, ApplyWritesTheChosenBlocksAndClosingThenLeavesThemPlaying)
{
    struct Case {
        const char* name;
        std::optional<QString> sentence;
        QString message;
    };
    const QString fixed = QStringLiteral("Ajustes colocados no preset e tocando agora. Para guardar, salve o preset no LIVE.");
    const QString rack = QStringLiteral("O Rack 80 deste preset foi desligado (ele calava o delay e o reverb da QUILLO).");
    // Any sentence the host returns is appended to the fixed text after a space.
    for (const Case& c : {Case{"no sentence", std::nullopt, fixed}, Case{"rack sentence", rack, fixed + " " + rack}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.host->sentence = c.sentence;
        rig.toResult(cannedEffects());
        // Only the chorus is chosen, and the applied digits follow the delay, chorus, reverb
        // order, giving "apply 010".
        rig.controller->setUse(false, std::nullopt, false);  // only the chorus
        rig.controller->listenClone();
        rig.controller->applyToPreset();
        EXPECT_EQ(rig.host->changes(), (QStringList{"preview", "apply 010"}));
        ASSERT_EQ(rig.host->applied.size(), 1u);
        EXPECT_EQ(rig.host->applied[0].chorusRateHz, 0.8);
        // Applying keeps the preset's chorus width, just as the preview does.
        EXPECT_EQ(rig.host->applied[0].chorusWidthPercent, presetEffects().chorusWidthPercent);
        EXPECT_EQ(rig.controller->phase(), EffectMatchPhase::applied);
        // After applying, nothing is being previewed any more.
        EXPECT_EQ(rig.controller->listen(), EffectMatchListen::none);
        EXPECT_EQ(rig.controller->appliedMessage(), c.message);

        // Frozen: no more A/B or choices; closing and starting over keep what was applied.
        rig.log.clear();
        // In the applied phase every one of these calls leaves the host untouched. close does not
        // restore, so the applied values keep playing, and restart returns to setup with the
        // applied message cleared.
        rig.controller->listenClone();
        rig.controller->listenOriginal();
        rig.controller->setUse(true, std::nullopt, std::nullopt);
        rig.controller->applyToPreset();
        rig.controller->close();
        rig.controller->restart();
        EXPECT_EQ(rig.host->changes(), QStringList());
        EXPECT_EQ(rig.controller->phase(), EffectMatchPhase::setup);
        EXPECT_FALSE(rig.controller->appliedMessage());
    }

    // Closing while hearing the clone, without applying, plays the preset's own effects again.
    Rig leaving;
    // Closing after a preview without applying must restore the preset's own effects.
    leaving.toResult(cannedEffects());
    leaving.controller->listenClone();
    leaving.controller->close();
    EXPECT_EQ(leaving.host->changes(), (QStringList{"preview", "restore"}));

    // Nothing chosen: apply does nothing.
    Rig none;
    // Turning off the only found block leaves nothing chosen, so apply keeps the result phase and
    // writes nothing.
    none.toResult(cannedReverbOnly());
    none.controller->setUse(std::nullopt, std::nullopt, false);
    none.controller->applyToPreset();
    EXPECT_EQ(none.controller->phase(), EffectMatchPhase::result);
    EXPECT_TRUE(none.host->applied.empty());
}

TEST(EffectMatchController, BlockReasonsInOrderAndNoCaptureStarted)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
        std::optional<QString> reason;
    };
    // Each case runs in a fresh rig. "stopped" also sets clean to show that no audio is reported
    // before the clean switch. A cabinet that is off blocks nothing.
    const std::vector<Case> cases = {
        {"stopped", [](Rig& r) { r.engine->inputs = 0; r.engine->clean = true; },
         "O áudio está parado. Abra o LIVE com a interface ligada e volte aqui."},
        {"clean", [](Rig& r) { r.engine->clean = true; },
         "O botão LIMPO está ligado (guitarra sem amp e sem gabinete). Desligue o LIMPO no LIVE e volte aqui."},
        {"cabinet off", [](Rig& r) { r.engine->cabinet = false; }, std::nullopt},
        {"one input", [](Rig& r) { r.engine->inputs = 1; },
         "A interface tem só 1 entrada. O modo AO VIVO precisa de 2: guitarra numa e a referência na outra. Use o "
         "modo ARQUIVO."},
        {"reference is guitar", [](Rig& r) { r.controller->setRefChannel(0); },
         "Escolha a entrada da referência (diferente da guitarra)."},
        {"no file", [](Rig& r) { r.controller->setSource(EffectMatchSource::file); },
         "Escolha o WAV da referência (de preferência só a guitarra)."},
        {"9.9 s", [](Rig& r) {
             // 9.9 s is refused and exactly 10.0 s is accepted, so the minimum includes 10 s.
             r.controller->setSource(EffectMatchSource::file);
             r.controller->loadRefFile(r.referenceWav(9.9));
         }, "A referência tem menos de 10 segundos."},
        {"10 s", [](Rig& r) {
             r.controller->setSource(EffectMatchSource::file);
             r.controller->loadRefFile(r.referenceWav(10.0));
         }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.arrange(rig);
        // The block reason, the error after startRecording, the phase, the absence of an engine
        // start and the untouched host must all agree.
        EXPECT_EQ(rig.controller->blockReason(), c.reason);
        rig.controller->startRecording();
        EXPECT_EQ(rig.controller->errorMessage(), c.reason);
        EXPECT_EQ(rig.controller->phase(), c.reason ? EffectMatchPhase::setup : EffectMatchPhase::recording);
        EXPECT_EQ(rig.engine->calls.join(',').contains(QStringLiteral("start")), !c.reason);
        EXPECT_EQ(rig.host->changes().isEmpty(), c.reason.has_value());  // a refused start touches no effect
    }
}

TEST(EffectMatchController, AReferenceFileIsReadUpTo90SecondsAndABadOneIsSaid)
{
    Rig rig;
    rig.controller->setSource(EffectMatchSource::file);
    // A 100 s file is cut to 90 s, that is 4320000 samples at 48000 Hz, and still passes the
    // checks.
    rig.controller->loadRefFile(rig.referenceWav(100.0));
    ASSERT_TRUE(rig.controller->refAudio());
    EXPECT_EQ(rig.controller->refAudio()->samples.size(), 90u * 48000u);
    EXPECT_EQ(rig.controller->blockReason(), std::nullopt);

    const QString junk = rig.temp.filePath(QStringLiteral("junk.wav"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a wave file at all");
    file.close();
    // A file that cannot be read clears the previously loaded audio and path, and shows the
    // reader's error after the fixed prefix.
    rig.controller->loadRefFile(junk);
    EXPECT_FALSE(rig.controller->refAudio());
    EXPECT_FALSE(rig.controller->refFilePath());
    EXPECT_EQ(rig.controller->errorMessage(), QStringLiteral("Não deu para abrir a referência: O arquivo não é um WAV."));
}

}  // namespace

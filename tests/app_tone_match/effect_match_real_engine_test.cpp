// CLONAR EFEITOS from the block editor over the real engine on the virtual
// interface: input 1 plays a plucked take, input 2 the same take through a
// 375 ms feedback delay. On a preset with the acoustic preamp, the chorus and
// the rack on and the delay and reverb off, a 20 s live recording finds the
// delay; applied alone, it lands in the preset, switches the rack off, and the
// rig's output now repeats the guitar 375 ms later, which it did not before.
#include "signal_kit.h"
#include "tone_match_fakes.h"
#include "qt/screen_grab.h"
#include "qt/wait_until.h"

#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/setup_editor/live_setup_screen.h"
#include "features/tone_match/infrastructure/native_effect_match_analyzer.h"
#include "features/tone_match/presentation/tone_match_pieces.h"

#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace quillo::app;
using quillo::test::waitUntil;

namespace {

constexpr double kRate = 48000.0;

// The take through y = x + mix·w, w[n] = x[n−D] + feedback·w[n−D], as the
// looped input plays it: run twice round, the second lap kept.
std::vector<float> throughLoopedDelay(const std::vector<float>& x, double ms, double feedback, double mix)
{
    const auto d = static_cast<size_t>(std::lround(ms * kRate / 1000.0));
    const size_t n = x.size();
    std::vector<double> wet(2 * n, 0.0);
    std::vector<float> y(n);
    for (size_t i = 0; i < 2 * n; ++i) {
        if (i >= d) wet[i] = x[(i - d) % n] + feedback * wet[i - d];
        if (i >= n) y[i - n] = static_cast<float>(x[i - n] + mix * wet[i]);
    }
    return y;
}

struct Echo {
    double lagMs = 0.0;
    double ratio = 0.0;  // the echo's correlation against the direct sound's
};

// The strongest correlation of the output (capture buffer 2) with the guitar
// input (buffer 0) between 340 and 410 ms of lag, against the strongest within 30 ms.
Echo echoOfGuitar(QuilloEngineBridge& bridge)
{
    if (!bridge.toneMatchCaptureStart(-1, 6.0)) return {};
    if (!waitUntil([&] { return bridge.toneMatchCaptureState().state == 2; }, 60000)) return {};
    const int frames = bridge.toneMatchCaptureState().framesDone;
    const std::vector<float> in = bridge.toneMatchCaptureRead(0, frames);
    const std::vector<float> out = bridge.toneMatchCaptureRead(2, frames);
    if (in.size() < 48000 || out.size() != in.size()) return {};
    const auto at = [&](size_t lag) {
        double sum = 0.0;
        for (size_t n = 0; n + lag < in.size(); ++n) sum += double(in[n]) * out[n + lag];
        return std::abs(sum);
    };
    double direct = 0.0;
    for (size_t lag = 0; lag < 1440; ++lag) direct = std::max(direct, at(lag));
    Echo best;
    for (size_t lag = 16320; lag <= 19680; ++lag) {
        const double c = at(lag);
        if (c > best.ratio) best = {lag * 1000.0 / kRate, c};
    }
    best.ratio = direct > 0 ? best.ratio / direct : 0.0;
    return best;
}

double msIn(const QString& text, const QString& before, const QString& after)
{
    const int from = text.indexOf(before);
    if (from < 0) return -1.0;
    const int start = from + before.size();
    const int end = text.indexOf(after, start);
    return text.mid(start, end - start).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

TEST(EffectMatchRealEngine, ALiveTakeFindsTheDelayWhichTheEditorsPresetThenPlays)
{
    QTemporaryDir home;
    // Each synthetic pluck starts with an offset that dies away over seconds: the
    // reference keeps that rumble while the preamp's low cut takes it from the
    // rig's output, and the echo must still be found above it.
    const std::vector<float> take = quillo::test::pluckPhrase(30.0, kRate, 11, quillo::test::PhraseStyle::kBusy);
    const std::vector<float> reference = throughLoopedDelay(take, 375.0, 0.35, 0.35);
    const QString wav = home.filePath(QStringLiteral("take.wav"));
    ASSERT_TRUE(quillo::test::writeStereoWav(wav, take, reference));
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    qputenv("QUILLO_VIRTUAL_CLOCK", "own");  // a late audio thread loses no input
    qputenv("QUILLO_VIRTUAL_INPUT_WAV", wav.toUtf8());
    const auto api = EngineApi::open(QString::fromUtf8(QUILLO_REAL_ENGINE_PATH));
    std::unique_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(api);
    bridge->prepare();
    bridge->setInputChannel(0);
    ASSERT_TRUE(bridge->startAudio());
    ASSERT_TRUE(waitUntil([&] { return bridge->activeInputChannel() == 0 && bridge->inputChannelCount() >= 2; }, 20000));

    // The acoustic preamp at its defaults, the chorus and the rack on; no delay, no reverb, no amplifier or cabinet.
    QuilloPresetValues values(QStringLiteral("teste"));
    values.noiseGateOn = values.compressorOn = values.overdriveOn = values.amplifierOn = values.cabinetOn = false;
    values.eqOn = values.delayOn = values.reverbOn = false;
    values.chorusOn = true;
    values.violaoJson = QuilloJson{{"on", true}};
    values.rack80Json = QuilloJson{{"on", true}, {"preset", 0}, {"mix", 0.1}, {"bpm", 90}};
    std::optional<bool> rackOn;
    int marker = 0;
    QuilloPresetValues::onRack80Applied.set(&marker, [&](const std::optional<QuilloJson>& rack) {
        rackOn = rack && rack->is_object() && rack->value("on", false);
    });
    values.applyTo(*bridge);
    ASSERT_EQ(rackOn, true);
    const double levelBefore = values.delayLevelDb;
    const Echo before = echoOfGuitar(*bridge);

    QPointer<EffectMatchScreen> page;
    bool closedCalled = false;
    LiveSetupArgs args;
    args.presetName = QStringLiteral("TESTE");
    args.pushPage = [&](QWidget* shown, std::function<void()> onClosed) {
        QObject::connect(shown, &QObject::destroyed, [onClosed, &closedCalled] {
            closedCalled = true;
            onClosed();
        });
    };
    auto editor = std::make_unique<LiveSetupScreen>(*bridge, values, std::move(args));
    editor->resize(1280, 900);
    editor->effectButton()->click();
    page = editor->effectMatchPage();
    ASSERT_TRUE(page);
    page->resize(1280, 900);
    EffectMatchController& c = page->controller();
    c.setAnalyzer([api](EffectMatchRequest r) { return nativeEffectMatchAnalyzer(std::move(r), api); });
    ASSERT_EQ(c.source(), EffectMatchSource::live);
    ASSERT_EQ(c.guitar(), 0);
    ASSERT_EQ(c.refChannel(), 1);
    c.setSeconds(20);

    // While recording: the chorus bypassed, the rack off.
    c.startRecording();
    ASSERT_EQ(c.phase(), EffectMatchPhase::recording) << c.errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(bridge->lastNodeState(QuilloNodeId::chorus), QuilloNodeState::bypass);
    EXPECT_EQ(rackOn, false);
    ASSERT_TRUE(waitUntil([&] { return c.phase() != EffectMatchPhase::recording; }, 120000));
    // Afterwards both back, before the analysis has ended.
    EXPECT_EQ(bridge->lastNodeState(QuilloNodeId::chorus), QuilloNodeState::on);
    EXPECT_EQ(rackOn, true);
    ASSERT_TRUE(waitUntil([&] { return c.phase() == EffectMatchPhase::result || c.phase() == EffectMatchPhase::setup; },
                          600000));
    ASSERT_EQ(c.phase(), EffectMatchPhase::result) << c.errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(c.analysis()->found.delayOn) << c.analysis()->message.toStdString();

    // The DELAY card's time.
    page->view().rebuild();
    QLabel* time = page->view().control<QLabel>(QStringLiteral("delayLine0"));
    ASSERT_NE(time, nullptr);
    const double shownMs = msIn(time->text(), QStringLiteral("Tempo "), QStringLiteral(" ms"));
    EXPECT_GE(shownMs, 370.0) << time->text().toStdString();
    EXPECT_LE(shownMs, 380.0) << time->text().toStdString();

    // Only the delay, through the page's own controls.
    for (const char* name : {"chorusUse", "reverbUse"})
        if (auto* use = page->view().control<QAbstractButton>(QString::fromUtf8(name)); use && use->isChecked()) {
            use->click();
            page->view().rebuild();
        }
    EXPECT_TRUE(c.useDelay());
    EXPECT_FALSE(c.useChorus());
    EXPECT_FALSE(c.useReverb());
    QAbstractButton* apply = page->view().control<QAbstractButton>(QStringLiteral("apply"));
    ASSERT_NE(apply, nullptr);
    ASSERT_EQ(apply->text(), QStringLiteral("USAR OS EFEITOS MARCADOS NO PRESET"));
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    ASSERT_EQ(c.phase(), EffectMatchPhase::applied);
    EXPECT_TRUE(values.delayOn);
    EXPECT_GE(values.delayTimeMs, 370.0);
    EXPECT_LE(values.delayTimeMs, 380.0);
    EXPECT_EQ(values.delayLevelDb, levelBefore);
    EXPECT_FALSE(values.reverbOn);
    EXPECT_EQ((*values.rack80Json)["on"], false);
    EXPECT_EQ(rackOn, false);
    ASSERT_TRUE(c.appliedMessage());
    EXPECT_TRUE(c.appliedMessage()->endsWith(
        QStringLiteral("O Rack 80 deste preset foi desligado (ele calava o delay e o reverb da QUILLO).")))
        << c.appliedMessage()->toStdString();
    page->view().rebuild();
    quillo::test::useBundledFont();
    quillo::test::grabPng(*page, QStringLiteral("effect_match_live"), QSize(1280, 900));

    // The rig now repeats the guitar 375 ms later; it did not before.
    const Echo after = echoOfGuitar(*bridge);
    std::printf("echo of the guitar: before %.3f at %.1f ms, after %.3f at %.1f ms; found %.1f ms\n", before.ratio,
                before.lagMs, after.ratio, after.lagMs, values.delayTimeMs);
    EXPECT_GE(after.lagMs, 370.0) << after.lagMs;
    EXPECT_LE(after.lagMs, 380.0) << after.lagMs;
    EXPECT_GT(after.ratio, 0.1) << "before " << before.ratio << " at " << before.lagMs << " ms";
    EXPECT_GT(after.ratio, 3.0 * before.ratio) << "before " << before.ratio << " at " << before.lagMs << " ms";

    // Closing: the applied delay keeps playing and the editor's delay card shows its time.
    page->closeButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(page.isNull());
    EXPECT_TRUE(closedCalled);
    EXPECT_EQ(bridge->lastNodeState(QuilloNodeId::delay), QuilloNodeState::on);
    const QString card = editor->rowsOf(QuilloNodeId::delay)[0]->valueLabel()->text();
    EXPECT_NEAR(card.chopped(2).toDouble(), values.delayTimeMs, 0.05) << card.toStdString();

    editor.reset();
    QuilloPresetValues::onRack80Applied.clearIfOwnedBy(&marker);
    bridge->stopAudio();
    bridge->dispose();
    for (const char* name : {"QUILLO_AUDIO_HOST", "QUILLO_VIRTUAL_CLOCK", "QUILLO_VIRTUAL_INPUT_WAV"}) qunsetenv(name);
}

}  // namespace

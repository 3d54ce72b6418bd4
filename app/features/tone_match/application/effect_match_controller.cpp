/*
 * Drives the effect-matching page through setup, recording, analysing, result and applied. While a
 * take records, the host's effects are suspended; resume() brings them back once, and close() or a
 * failure always calls it. A timer polls the engine's capture and, once the capture is done, the
 * samples go to the analyzer. In the result phase the player picks which found blocks to use and
 * can hear the original or a preview of the clone before applying it to the preset.
 */
#include "features/tone_match/application/effect_match_controller.h"

#include "features/tone_library/application/tone_future.h"
#include "features/tone_match/infrastructure/native_effect_match_analyzer.h"

namespace quillo::app {

namespace {

const QString kStopped = QStringLiteral("A gravação parou (o áudio foi interrompido). Tente de novo.");

}  // namespace

EffectMatchController::EffectMatchController(std::shared_ptr<ToneMatchEngine> engine,
                                             std::shared_ptr<EffectMatchHost> host, QObject* parent)
    : MatchTakeController(std::move(engine), kMaxReferenceSeconds, parent),
      m_host(std::move(host)),
      m_analyzer([](EffectMatchRequest request) { return nativeEffectMatchAnalyzer(std::move(request)); })
{
    // Any exception from a tick stops the timer, cancels a running capture, restores the effects
    // and returns to setup with the exception's text as the error.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        try {
            tick();
        } catch (const std::exception& e) {
            stopTimer();
            if (m_phase == EffectMatchPhase::recording) m_engine->cancelCapture();
            try {
                resume();
            } catch (const std::exception&) {
                m_suspended = false;  // the error below is what the player needs to read
            }
            m_phase = EffectMatchPhase::setup;
            m_error = QString::fromUtf8(e.what());
            notify();
        }
    });
}

bool EffectMatchController::busy() const
{
    // Recording and analysing are the two phases that refuse a restart or a second start.
    return m_phase == EffectMatchPhase::recording || m_phase == EffectMatchPhase::analyzing;
}

std::optional<QString> EffectMatchController::blockReason()
{
    // The effects do not depend on the cabinet: a preset with it off records too.
    if (auto reason = rigReason()) return reason;
    return sourceReason(QStringLiteral("Escolha o WAV da referência (de preferência só a guitarra)."), kMinReferenceSeconds,
                        QStringLiteral("A referência tem menos de 10 segundos."));
}

bool EffectMatchController::anyFound() const
{
    // True when the analysis exists and found at least one of delay, chorus or reverb.
    return m_analysis && (m_analysis->found.delayOn || m_analysis->found.chorusOn || m_analysis->found.reverbOn);
}

bool EffectMatchController::anyChosen() const
{
    if (!m_analysis) return false;
    const EffectMatchParams& f = m_analysis->found;
    // A use flag counts only for a block the analysis found; a set flag on a block that was not
    // found is ignored.
    return (m_useDelay && f.delayOn) || (m_useChorus && f.chorusOn) || (m_useReverb && f.reverbOn);
}

EffectMatchParams EffectMatchController::selectedParameters()
{
    // Starts from the host's current settings and replaces only the blocks that are both found and
    // chosen; with no analysis the host's own settings come back unchanged.
    const EffectMatchParams own = m_host->current();
    if (!m_analysis) return own;
    const EffectMatchParams& f = m_analysis->found;
    return own.withMatchedBlocks(f, m_useDelay && f.delayOn, m_useChorus && f.chorusOn, m_useReverb && f.reverbOn);
}

void EffectMatchController::resume()
{
    // The m_suspended flag makes repeated calls harmless: the host is restored at most once per
    // suspend.
    if (!m_suspended) return;
    m_suspended = false;
    m_host->restore();
}

void EffectMatchController::backToOriginal()
{
    // The host is restored only if the clone preview is what is playing.
    if (m_listen == EffectMatchListen::clone) m_host->restore();
    m_listen = EffectMatchListen::none;
}

void EffectMatchController::startRecording()
{
    const std::optional<QString> reason = blockReason();
    // A busy controller with no block reason leaves m_error empty and only notifies.
    if (reason || busy()) {
        m_error = reason;
        notify();
        return;
    }
    m_error.reset();
    m_applied.reset();
    m_analysis.reset();
    // The preview is undone before the effects are suspended, so the take records without them.
    backToOriginal();
    m_host->suspend();
    m_suspended = true;
    const bool live = m_source == EffectMatchSource::live;
    // The live source records its reference channel; otherwise -1 is passed and the file is used
    // as the reference.
    if (!m_engine->startCapture(live ? m_refChannel : -1, double(m_seconds))) {
        // A capture that does not start restores the effects and returns to setup with an engine
        // error.
        resume();
        m_phase = EffectMatchPhase::setup;
        m_error = QStringLiteral("O motor não começou a gravar (áudio parado?).");
        notify();
        return;
    }
    m_phase = EffectMatchPhase::recording;
    m_progress = 0.0;
    m_guitarLevel = 0.0;
    m_referenceLevel = 0.0;
    notify();
    m_timer.start();
}

void EffectMatchController::tick()
{
    if (m_disposed || m_phase != EffectMatchPhase::recording) return;
    const QuilloCaptureState state = m_engine->captureState();
    readProgress(state);
    const bool live = m_source == EffectMatchSource::live;

    // In state 2 the capture is read and analysed; in state 0 the take is dropped with kStopped;
    // any other state only updates progress.
    if (state.state == 2) {
        stopTimer();
        // Restored before reading so the player hears the preset again while the analysis runs.
        resume();  // the preset's effects come back before the analysis starts
        std::vector<float> guitarSamples = m_engine->readCapture(2, state.framesDone);
        std::vector<float> reference;
        double referenceRate = state.sampleRate;
        if (live) {
            reference = m_engine->readCapture(1, state.framesDone);
        } else if (m_refAudio) {
            reference = m_refAudio->samples;
            referenceRate = m_refAudio->sampleRate;
        }
        runAnalysis(std::move(reference), referenceRate, std::move(guitarSamples), state.sampleRate);
        return;
    }
    if (state.state == 0) {
        stopTimer();
        resume();
        m_phase = EffectMatchPhase::setup;
        m_error = kStopped;
    }
    notify();
}

void EffectMatchController::runAnalysis(std::vector<float> reference, double referenceRate, std::vector<float> guitar,
                                        double guitarRate)
{
    if (reference.empty() || guitar.empty()) {
        // A capture that gave nothing back: nothing to analyse.
        m_phase = EffectMatchPhase::setup;
        m_error = kStopped;
        notify();
        return;
    }
    m_phase = EffectMatchPhase::analyzing;
    notify();

    EffectMatchRequest request;
    request.reference = std::move(reference);
    request.referenceRate = referenceRate;
    request.guitar = std::move(guitar);
    request.guitarRate = guitarRate;
    request.live = m_source == EffectMatchSource::live;
    QFuture<EffectMatchAnalysis> future;
    // An exception from the host or the analyzer is turned into a failed future, so it takes the
    // same path as an analysis that fails.
    try {
        request.current = m_host->current();
        future = m_analyzer(std::move(request));
    } catch (...) {
        future = failedFuture<EffectMatchAnalysis>(std::current_exception());
    }
    whenFinished(future, this, [this](QFuture<EffectMatchAnalysis> ended) {
        // A result that arrives after dispose is dropped.
        if (m_disposed) return;
        EffectMatchAnalysis analysis;
        try {
            analysis = takeResult(ended);
        } catch (...) {
            analysis = EffectMatchAnalysis::failed(QStringLiteral("O cálculo falhou: ") +
                                                   failureText(std::current_exception()));
        }
        takeAnalysis(std::move(analysis));
    });
}

void EffectMatchController::takeAnalysis(EffectMatchAnalysis analysis)
{
    m_analysis = std::move(analysis);
    if (m_analysis->ok) {
        // A block that was not found is not used.
        m_useDelay = m_analysis->found.delayOn;
        m_useChorus = m_analysis->found.chorusOn;
        m_useReverb = m_analysis->found.reverbOn;
        m_phase = EffectMatchPhase::result;
    } else {
        m_error = m_analysis->message;
        m_phase = EffectMatchPhase::setup;
    }
    notify();
}

void EffectMatchController::cancelRecording()
{
    if (m_phase != EffectMatchPhase::recording) return;
    stopTimer();
    m_engine->cancelCapture();
    resume();
    m_phase = EffectMatchPhase::setup;
    notify();
}

void EffectMatchController::setUse(std::optional<bool> delay, std::optional<bool> chorus, std::optional<bool> reverb)
{
    // Works only in the result phase; an empty argument leaves its flag as is, and blocks that
    // were not found cannot be turned on.
    if (m_phase != EffectMatchPhase::result || !m_analysis) return;
    const EffectMatchParams& f = m_analysis->found;
    if (delay && f.delayOn) m_useDelay = *delay;
    if (chorus && f.chorusOn) m_useChorus = *chorus;
    if (reverb && f.reverbOn) m_useReverb = *reverb;
    // While the clone is heard, the new choice is previewed at once.
    if (m_listen == EffectMatchListen::clone) m_host->preview(selectedParameters());
    notify();
}

void EffectMatchController::listenOriginal()
{
    if (m_phase != EffectMatchPhase::result) return;
    m_host->restore();
    m_listen = EffectMatchListen::original;
    notify();
}

void EffectMatchController::listenClone()
{
    if (m_phase != EffectMatchPhase::result || !m_analysis) return;
    m_host->preview(selectedParameters());
    m_listen = EffectMatchListen::clone;
    notify();
}

void EffectMatchController::applyToPreset()
{
    // Nothing is applied unless at least one found block is chosen.
    if (m_phase != EffectMatchPhase::result || !anyChosen()) return;
    const EffectMatchParams& f = m_analysis->found;
    const std::optional<QString> sentence = m_host->apply(selectedParameters(), m_useDelay && f.delayOn,
                                                          m_useChorus && f.chorusOn, m_useReverb && f.reverbOn);
    m_listen = EffectMatchListen::none;
    m_phase = EffectMatchPhase::applied;
    m_applied = QString::fromUtf8(kAppliedMessage);
    // The host's sentence, when it gives one, follows the fixed applied message.
    if (sentence) *m_applied += QLatin1Char(' ') + *sentence;
    notify();
}

void EffectMatchController::restart()
{
    // Refused while recording or analysing, so the timer and the analyzer's answer keep a
    // consistent phase.
    if (busy()) return;
    backToOriginal();
    m_phase = EffectMatchPhase::setup;
    m_analysis.reset();
    m_error.reset();
    m_applied.reset();
    notify();
}

void EffectMatchController::close()
{
    stopTimer();
    // A capture still running is cancelled before the effects are restored.
    if (m_phase == EffectMatchPhase::recording) m_engine->cancelCapture();
    resume();
    // After an apply the applied settings keep playing.
    if (m_phase != EffectMatchPhase::applied) backToOriginal();
}

}  // namespace quillo::app

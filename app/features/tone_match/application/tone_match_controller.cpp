/*
 * Runs a tone-clone take from capture to save: startRecording checks blockReason, remembers the
 * current cabinet and its samples and starts the capture; tick polls until it ends and hands the
 * samples to runAnalysis, whose future comes back through whenFinished to takeAnalysis. That
 * writes the merged IR to a private WAV for preview, and save writes another copy, imports it
 * through the injected function and selects it. m_listen and m_originalCabinetId tie the preview
 * to putting back the player's cabinet.
 */
#include "features/tone_match/application/tone_match_controller.h"

#include "features/tone_library/application/tone_future.h"
#include "features/tone_match/infrastructure/native_tone_match_analyzer.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

namespace quillo::app {

namespace {

qint64 nowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A new folder under `base` that only this user may enter, named `prefix`,
// the microseconds and a random tail, so that no other process can put a file
// where the clone is written. Left in place: the library keeps its own copy.
QString makePrivateFolder(const QString& base, const QString& prefix)
{
    QDir().mkpath(base);
    // QTemporaryDir replaces the trailing XXXXXX of the template with random characters.
    QTemporaryDir folder(QDir(base).filePath(prefix + QString::number(nowMicroseconds()) + QStringLiteral("_XXXXXX")));
    if (!folder.isValid())
        throw ToneMatchFileError(("Não deu para criar a pasta em " + base + ": " + folder.errorString()).toStdString());
    // Without this the folder and the WAV written into it would be removed when `folder` goes out
    // of scope at return.
    folder.setAutoRemove(false);
    return folder.path();
}

}  // namespace

ToneMatchController::ToneMatchController(std::shared_ptr<ToneMatchEngine> engine, ToneCloneImport importClone,
                                         QObject* parent)
    : MatchTakeController(std::move(engine), ToneMatchWav::kDefaultMaxSeconds, parent),
      m_importClone(std::move(importClone)),
      m_analyzer([](ToneMatchRequest request) { return nativeToneMatchAnalyzer(std::move(request)); }),
      m_temporaryFolder([] { return QDir::tempPath(); })
{
    // An exception from tick() becomes the error text, stops the timer and goes back to setup, so
    // it does not escape into the event loop.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        try {
            tick();
        } catch (const std::exception& e) {
            stopTimer();
            m_phase = ToneMatchPhase::setup;
            setError(QString::fromUtf8(e.what()));
            notify();
        }
    });
}

bool ToneMatchController::busy() const
{
    return m_phase == ToneMatchPhase::recording || m_phase == ToneMatchPhase::analyzing ||
           m_phase == ToneMatchPhase::saving;
}

QString ToneMatchController::temporaryFolder() const
{
    return m_temporaryFolder();
}

std::optional<QString> ToneMatchController::blockReason()
{
    // Rig first, then the cabinet, then the source; the first failing reason is the one shown.
    if (auto reason = rigReason()) return reason;
    if (!m_engine->cabinetOn())
        return QStringLiteral("O preset atual está com o gabinete da QUILLO desligado (captura que já traz gabinete). "
                              "O clone vive no gabinete: escolha um preset com gabinete ligado.");
    return sourceReason(QStringLiteral("Escolha o WAV da referência (só a guitarra, sem banda)."), 5.0,
                        QStringLiteral("A referência tem menos de 5 segundos."));
}

bool ToneMatchController::canRecompute() const
{
    // Needs both sample sets from a finished take; a recompute reruns the analysis on the same
    // samples with the current smoothing and amount.
    return !m_referenceSamples.empty() && !m_guitarSamples.empty() &&
           (m_phase == ToneMatchPhase::result || m_phase == ToneMatchPhase::saved);
}

void ToneMatchController::setSmoothing(int smoothing)
{
    m_smoothing = smoothing;
    notify();
}

void ToneMatchController::setAmount(double amount)
{
    // 1.4 becomes 1.0 and -0.2 becomes 0.
    m_amount = std::clamp(amount, 0.0, 1.0);
    notify();
}

void ToneMatchController::restoreOriginal()
{
    // The remembered cabinet is put back only while the clone preview plays; the listen state is
    // cleared either way.
    if (m_listen == ToneMatchListen::clone && m_originalCabinetId) m_engine->selectCabinet(*m_originalCabinetId, false);
    m_listen = ToneMatchListen::none;
}

void ToneMatchController::startRecording()
{
    if (const auto reason = blockReason()) {
        setError(*reason);
        notify();
        return;
    }
    if (busy()) {
        m_error.reset();
        notify();
        return;
    }
    m_error.reset();
    m_saved.reset();
    m_analysis.reset();
    // The preview is undone before the current cabinet is read, so the remembered id is the
    // player's cabinet and not the preview.
    restoreOriginal();
    const QString id = m_engine->currentCabinetId();
    m_originalCabinetId = id;
    m_originalCabinetName = m_engine->cabinetDisplayName(id);
    m_cabinetSamples = m_engine->cabinetSamples(id);
    if (!m_cabinetSamples) {
        setError(QStringLiteral("Não deu para ler o gabinete atual (") + *m_originalCabinetName + QStringLiteral(")."));
        notify();
        return;
    }
    const bool live = m_source == ToneMatchSource::live;
    // File mode passes -1 as the reference channel.
    if (!m_engine->startCapture(live ? m_refChannel : -1, double(m_seconds))) {
        setError(QStringLiteral("O motor não começou a gravar (áudio parado?)."));
        notify();
        return;
    }
    m_phase = ToneMatchPhase::recording;
    m_progress = 0.0;
    m_guitarLevel = 0.0;
    m_referenceLevel = 0.0;
    notify();
    m_timer.start();
}

void ToneMatchController::tick()
{
    if (m_disposed || m_phase != ToneMatchPhase::recording) return;
    const QuilloCaptureState state = m_engine->captureState();
    readProgress(state);
    const bool live = m_source == ToneMatchSource::live;

    // State 2 is handled as the finished capture: the timer stops, framesDone frames are read,
    // readCapture(2, …) for the guitar and readCapture(1, …) for a live reference, while file mode
    // takes the loaded WAV as the reference.
    if (state.state == 2) {
        stopTimer();
        m_guitarSamples = m_engine->readCapture(2, state.framesDone);
        m_guitarRate = state.sampleRate;
        if (live) {
            m_referenceSamples = m_engine->readCapture(1, state.framesDone);
            m_referenceRate = state.sampleRate;
        } else if (m_refAudio) {
            m_referenceSamples = m_refAudio->samples;
            m_referenceRate = m_refAudio->sampleRate;
        }
        runAnalysis();
        return;
    }
    // State 0 ends the take with the interruption message; any other state only refreshes the page
    // with the new progress.
    if (state.state == 0) {
        stopTimer();
        m_phase = ToneMatchPhase::setup;
        setError(QStringLiteral("A gravação parou (o áudio foi interrompido). Tente de novo."));
    }
    notify();
}

void ToneMatchController::runAnalysis()
{
    if (m_referenceSamples.empty() || m_guitarSamples.empty()) {
        // A capture that gave nothing back: nothing to analyse.
        m_phase = ToneMatchPhase::setup;
        setError(QStringLiteral("A gravação parou (o áudio foi interrompido). Tente de novo."));
        notify();
        return;
    }
    // Read before the wait so that, if the clone was playing, the new preview is played once
    // ready.
    const bool wasHearingClone = m_listen == ToneMatchListen::clone;
    m_phase = ToneMatchPhase::analyzing;
    notify();

    ToneMatchRequest request;
    request.reference = m_referenceSamples;
    request.referenceRate = m_referenceRate;
    request.guitar = m_guitarSamples;
    request.guitarRate = m_guitarRate;
    request.smoothing = m_smoothing;
    request.amount = m_amount;
    request.live = m_source == ToneMatchSource::live;
    request.cabinet = m_cabinetSamples;

    QFuture<ToneMatchAnalysis> future;
    try {
        // An analyzer that throws at once is turned into a failed future, so both kinds of failure
        // reach the handler below.
        future = m_analyzer(std::move(request));
    } catch (...) {
        future = failedFuture<ToneMatchAnalysis>(std::current_exception());
    }
    whenFinished(future, this, [this, wasHearingClone](QFuture<ToneMatchAnalysis> ended) {
        // After dispose() the result is dropped with no state change or notification.
        if (m_disposed) return;
        ToneMatchAnalysis analysis;
        try {
            analysis = takeResult(ended);
        } catch (...) {
            analysis = ToneMatchAnalysis::failed(QStringLiteral("O cálculo falhou: ") +
                                                 failureText(std::current_exception()));
        }
        takeAnalysis(std::move(analysis), wasHearingClone);
    });
}

void ToneMatchController::takeAnalysis(ToneMatchAnalysis analysis, bool wasHearingClone)
{
    m_analysis = std::move(analysis);
    m_previewPath.reset();
    // The preview is written only for a successful analysis with a merged IR; a write failure sets
    // the error, yet the phase still becomes result.
    if (m_analysis->ok && m_analysis->mergedIr) {
        try {
            const QString stamp = QString::number(nowMicroseconds());
            const QString folder = makePrivateFolder(temporaryFolder(), QString::fromUtf8(kPreviewPrefix));
            const QString path = QDir(folder).filePath(QString::fromUtf8(kPreviewPrefix) + stamp + QStringLiteral(".wav"));
            ToneMatchWav::writeFloatMono(path, *m_analysis->mergedIr, false);
            m_previewPath = path;
        } catch (const std::exception& e) {
            setError(QStringLiteral("Não deu para preparar a prévia: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!m_analysis->ok) setError(m_analysis->message);
    m_phase = m_analysis->ok ? ToneMatchPhase::result : ToneMatchPhase::setup;
    notify();
    // Runs after notify so the result is shown first; listenClone notifies again with the new
    // listen state.
    if (wasHearingClone && m_previewPath) listenClone();
}

void ToneMatchController::cancelRecording()
{
    if (m_phase != ToneMatchPhase::recording) return;
    stopTimer();
    m_engine->cancelCapture();
    m_phase = ToneMatchPhase::setup;
    notify();
}

void ToneMatchController::recompute()
{
    if (!canRecompute()) return;
    runAnalysis();
}

void ToneMatchController::listenOriginal()
{
    if (!m_originalCabinetId) return;
    if (m_engine->selectCabinet(*m_originalCabinetId, false)) {
        m_listen = ToneMatchListen::original;
        notify();
    }
}

void ToneMatchController::listenClone()
{
    if (!m_previewPath) return;
    if (m_engine->previewIrFile(*m_previewPath)) m_listen = ToneMatchListen::clone;
    else setError(QStringLiteral("O motor não carregou a prévia."));
    notify();
}

QFuture<void> ToneMatchController::save(const QString& name)
{
    // Returns an already finished future when busy or without a successful merged IR, so a caller
    // can always wait on it.
    if (busy() || !m_analysis || !m_analysis->ok || !m_analysis->mergedIr) return finishedFuture();
    m_phase = ToneMatchPhase::saving;
    m_error.reset();
    notify();

    auto done = startedPromise<void>();
    const QString safe = safeName(name);
    QFuture<QString> imported;
    try {
        const QString folder = makePrivateFolder(temporaryFolder(), QString::fromUtf8(kSaveFolderPrefix));
        const QString path = QDir(folder).filePath(QStringLiteral("CLONE ") + safe + QStringLiteral(".wav"));
        ToneMatchWav::writeFloatMono(path, *m_analysis->mergedIr, true);
        imported = m_importClone(path);
    } catch (...) {
        // Failing to create the folder, write the WAV or start the import all become a failed
        // future and end in finishSave's failure path.
        imported = failedFuture<QString>(std::current_exception());
    }
    whenFinished(imported, this, [this, safe, done](QFuture<QString> ended) {
        std::optional<QString> failure;
        bool selected = false;
        // done is finished even after dispose(), so a caller awaiting save() is not left waiting;
        // only the state update is skipped.
        if (!m_disposed) {
            try {
                const QString id = takeResult(ended);
                // A selection that fails is not an error, only the other message in finishSave.
                selected = m_engine->selectCabinet(QStringLiteral("lib:") + id, true);
            } catch (...) {
                failure = failureText(std::current_exception());
            }
            finishSave(safe, failure, selected);
        }
        done->finish();
    });
    return done->future();
}

void ToneMatchController::finishSave(const QString& safe, std::optional<QString> failure, bool selected)
{
    if (failure) {
        // Back to result, so the player can try again with the same analysis.
        m_phase = ToneMatchPhase::result;
        setError(QStringLiteral("Não deu para salvar: ") + *failure);
        notify();
        return;
    }
    // The original cabinet is not put back, because the engine was just asked to select the saved
    // clone.
    m_listen = ToneMatchListen::none;
    m_phase = ToneMatchPhase::saved;
    m_saved = QStringLiteral("Salvo na Biblioteca como \"CLONE ") + safe + QStringLiteral("\"") +
              (selected ? QStringLiteral(" e tocando agora no gabinete. Para guardar no preset, salve o preset no LIVE.")
                        : QStringLiteral(", mas o motor não carregou agora. Escolha esse gabinete no LIVE."));
    notify();
}

void ToneMatchController::restart()
{
    // The preview is undone and the take's results cleared; the source settings and recorded
    // samples stay.
    if (busy()) return;
    restoreOriginal();
    m_phase = ToneMatchPhase::setup;
    m_analysis.reset();
    m_previewPath.reset();
    m_error.reset();
    m_saved.reset();
    notify();
}

void ToneMatchController::close()
{
    stopTimer();
    if (m_phase == ToneMatchPhase::recording) m_engine->cancelCapture();
    // After a save the clone stays in the engine; in any other phase the player's cabinet returns
    // if the preview was playing.
    if (m_phase != ToneMatchPhase::saved) restoreOriginal();
}

QString ToneMatchController::safeName(const QString& name)
{
    QString text = name.trimmed();
    // Characters forbidden in Windows file names become spaces, then whitespace runs collapse to
    // one space.
    static const QRegularExpression forbidden(QStringLiteral(R"([\\/:*?"<>|])"));
    static const QRegularExpression spaces(QStringLiteral(R"(\s+)"));
    text.replace(forbidden, QStringLiteral(" "));
    text.replace(spaces, QStringLiteral(" "));
    text = text.trimmed();
    // "  a/b  " becomes "a b"; a name of only forbidden characters becomes "Clone"; a 70-character
    // name is cut to 60 and trimmed again.
    if (text.isEmpty()) return QStringLiteral("Clone");
    if (text.size() > 60) text = text.left(60).trimmed();
    return text;
}

}  // namespace quillo::app

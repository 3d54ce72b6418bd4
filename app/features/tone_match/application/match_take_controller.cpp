/*
 * Holds the take settings shared by both clone controllers: each setter returns early while the
 * subclass reports busy(), and each change ends in notify(), which emits changed() until the
 * controller is disposed or destroyed. The reason helpers feed the subclass's blockReason(), and
 * readProgress() runs from its timer tick during a capture; the subclass starts the timer.
 */
#include "features/tone_match/application/match_take_controller.h"

namespace quillo::app {

namespace {

struct MatchLevels {
    double guitar = 0.0;
    double reference = 0.0;
};

QList<int> matchRefChoices(ToneMatchEngine& engine)
{
    QList<int> choices;
    const int count = engine.inputChannelCount();
    const int guitar = engine.guitarChannel();
    for (int channel = 0; channel < count; ++channel)
        if (channel != guitar) choices.append(channel);
    return choices;
}

MatchLevels matchLevels(ToneMatchEngine& engine, int refChannel)
{
    const QList<double> levels = engine.inputLevels();
    const int guitar = engine.guitarChannel();
    MatchLevels out;
    if (guitar >= 0 && guitar < levels.size()) out.guitar = levels[guitar];
    if (refChannel >= 0 && refChannel < levels.size()) out.reference = levels[refChannel];
    return out;
}

// Why the live mode cannot record with this reference input; none when it can.
std::optional<QString> matchLiveReason(ToneMatchEngine& engine, int refChannel)
{
    if (engine.inputChannelCount() < 2)
        return QStringLiteral("A interface tem só 1 entrada. O modo AO VIVO precisa de 2: guitarra numa e a "
                              "referência na outra. Use o modo ARQUIVO.");
    if (refChannel < 0 || refChannel == engine.guitarChannel())
        return QStringLiteral("Escolha a entrada da referência (diferente da guitarra).");
    return std::nullopt;
}

double matchDuration(const ToneMatchAudio& audio)
{
    return audio.sampleRate > 0 ? double(audio.samples.size()) / audio.sampleRate : 0.0;
}

}  // namespace

MatchTakeController::MatchTakeController(std::shared_ptr<ToneMatchEngine> engine, double maxReferenceSeconds,
                                         QObject* parent)
    : QObject(parent), m_engine(std::move(engine)), m_maxReferenceSeconds(maxReferenceSeconds)
{
    m_timer.setInterval(kTickMs);
}

MatchTakeController::~MatchTakeController()
{
    m_disposed = true;
}

void MatchTakeController::notify()
{
    if (!m_disposed) emit changed();
}

bool MatchTakeController::audioRunning()
{
    // Zero inputs is read as stopped audio; any input at all counts as running.
    return m_engine->inputChannelCount() > 0;
}

int MatchTakeController::guitar()
{
    return m_engine->guitarChannel();
}

QList<int> MatchTakeController::refChoices()
{
    return matchRefChoices(*m_engine);
}

std::optional<QString> MatchTakeController::rigReason()
{
    if (!audioRunning())
        return QStringLiteral("O áudio está parado. Abra o LIVE com a interface ligada e volte aqui.");
    // Checked after the running test, so a stopped rig is reported first even with the clean
    // bypass on.
    if (m_engine->cleanOn())
        return QStringLiteral("O botão LIMPO está ligado (guitarra sem amp e sem gabinete). Desligue o LIMPO no LIVE e "
                              "volte aqui.");
    return std::nullopt;
}

std::optional<QString> MatchTakeController::sourceReason(const QString& noFile, double minSeconds, const QString& tooShort)
{
    // Live mode looks only at the inputs; the file and its length matter only in file mode, where
    // with minSeconds 5 a 4-second WAV gives tooShort.
    if (m_source == MatchSource::live) return matchLiveReason(*m_engine, m_refChannel);
    if (!m_refAudio) return noFile;
    if (matchDuration(*m_refAudio) < minSeconds) return tooShort;
    return std::nullopt;
}

void MatchTakeController::setSource(MatchSource source)
{
    if (busy()) return;
    m_source = source;
    m_error.reset();
    // Switching to live with no channel, or the guitar's, picks the first other input; with no
    // other input the channel becomes -1, which matchLiveReason then refuses.
    if (source == MatchSource::live && (m_refChannel == -1 || m_refChannel == guitar())) {
        const QList<int> choices = refChoices();
        m_refChannel = choices.isEmpty() ? -1 : choices.front();
    }
    notify();
}

void MatchTakeController::setSeconds(int seconds)
{
    if (busy()) return;
    m_seconds = seconds;
    notify();
}

void MatchTakeController::setRefChannel(int channel)
{
    if (busy()) return;
    m_refChannel = channel;
    notify();
}

void MatchTakeController::loadRefFile(const QString& path)
{
    if (busy()) return;
    m_error.reset();
    try {
        // The read is capped at the seconds given at construction; path and audio are set together
        // on success and cleared together on failure, so no stale reference remains.
        m_refAudio = ToneMatchWav::read(path, m_maxReferenceSeconds);
        m_refFilePath = path;
    } catch (const std::exception& e) {
        m_refAudio.reset();
        m_refFilePath.reset();
        setError(QStringLiteral("Não deu para abrir a referência: ") + QString::fromUtf8(e.what()));
    }
    notify();
}

void MatchTakeController::refreshLevels()
{
    const MatchLevels levels = matchLevels(*m_engine, m_refChannel);
    m_guitarLevel = levels.guitar;
    m_referenceLevel = levels.reference;
    notify();
}

void MatchTakeController::readProgress(const QuilloCaptureState& state)
{
    // A total below 1 frame gives 0 instead of dividing by zero; 300 of 1200 frames gives 0.25.
    m_progress = state.framesTotal >= 1 ? double(state.framesDone) / double(state.framesTotal) : 0.0;
    const MatchLevels levels = matchLevels(*m_engine, m_refChannel);
    m_guitarLevel = levels.guitar;
    // In file mode the reference meter keeps its last value.
    if (m_source == MatchSource::live) m_referenceLevel = levels.reference;
}

void MatchTakeController::dispose()
{
    m_disposed = true;
    stopTimer();
    // Drops every connection to changed(), so no listener hears from the controller after
    // disposal.
    disconnect(this, &MatchTakeController::changed, nullptr, nullptr);
}

}  // namespace quillo::app

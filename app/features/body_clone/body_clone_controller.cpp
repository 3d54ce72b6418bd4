/*
 * Records a body clone. It picks a microphone input different from the active input, starts the
 * engine's tone-match capture on it, reads capture channels 0 and 1 back, builds a response on a
 * pool thread, and saves it as a WAV in the documents folder. A level timer feeds the meters from
 * construction until close, and a poll timer runs only while a capture records. m_busy spans the
 * whole record, build and save run and blocks changes of microphone and duration. m_building stops
 * polling during the build, and m_closed makes late ticks and results do nothing.
 */
#include "features/body_clone/body_clone_controller.h"

#include "engine_bridge/engine_bridge.h"
#include "features/body_clone/tamiro_clone.h"
#include "shared/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

namespace quillo::app {

BodyCloneController::BodyCloneController(QuilloEngineBridge& bridge, Clock clock, QObject* parent)
    : QObject(parent), m_bridge(bridge), m_clock(std::move(clock))
{
    m_channels = m_bridge.inputChannelCount();
    m_piezo = m_bridge.activeInputChannel();
    // Picks the first channel that is not the active input; with two channels and active input 0,
    // the microphone is 1. If no other channel exists, m_microphone keeps its initial value.
    for (int i = 0; i < m_channels; ++i) {
        if (i != m_piezo) {
            m_microphone = i;
            break;
        }
    }
    m_levelTimer.setInterval(kLevelMs);
    connect(&m_levelTimer, &QTimer::timeout, this, &BodyCloneController::readLevels);
    m_levelTimer.start();
    m_pollTimer.setInterval(kPollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &BodyCloneController::pollCapture);
}

// Through close, this stops both timers and cancels a capture that is still busy.
BodyCloneController::~BodyCloneController() { close(); }

QList<int> BodyCloneController::microphoneChoices() const
{
    QList<int> out;
    for (int i = 0; i < m_channels; ++i) {
        if (i != m_piezo) out.append(i);
    }
    return out;
}

void BodyCloneController::setMicrophone(int input)
{
    if (m_busy) return;
    m_microphone = input;
    emit changed();
}

void BodyCloneController::setDuration(double seconds)
{
    if (m_busy) return;
    // Rounds to 5-second steps, then clamps to 15 to 60; for example 22 gives 20, 8 gives 15, and
    // 63 rounds to 65 and becomes 60.
    m_duration = std::clamp(std::round(seconds / 5.0) * 5.0, 15.0, 60.0);
    emit changed();
}

double BodyCloneController::levelOf(int input) const
{
    return input >= 0 && input < m_levels.size() ? m_levels[input] : 0.0;
}

BodyCloneMeter BodyCloneController::meter(double level)
{
    // The 1e-9 keeps log10 finite at level 0, giving -180 dB. For example, level 0.5 is about
    // -6.02 dB, which fills about 0.90 of the meter, does not clip, and reads "-6 dB".
    const double db = 20.0 * std::log10(level + 1e-9);
    return {std::clamp((db + 60.0) / 60.0, 0.0, 1.0), db > -3.0,
            level > 0.0 ? QStringLiteral("%1 dB").arg(std::lround(db)) : QStringLiteral("-")};
}

void BodyCloneController::readLevels()
{
    try {
        // Only std::exception is caught; a failed read leaves m_levels as it was.
        m_levels = m_bridge.readInputLevels();
        emit changed();
    } catch (const std::exception&) {
        // The meters keep the last levels.
    }
}

void BodyCloneController::record()
{
    if (!canRecord()) return;
    // Checked before the engine is asked, so a capture is never started on the active input.
    if (m_microphone < 0 || m_microphone == m_piezo) {
        m_status = QStringLiteral("Escolha a entrada do MICROFONE (diferente da entrada do violão).");
        emit changed();
        return;
    }
    bool started = false;
    try {
        // A throw is printed and then handled the same way as a refused start.
        started = m_bridge.toneMatchCaptureStart(m_microphone, m_duration);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QUILLO DEBUG: clone: %s\n", e.what());
    }
    if (!started) {
        m_status = QStringLiteral("O áudio não está rodando. Abra o LIVE com a interface ligada.");
        emit changed();
        return;
    }
    m_busy = true;
    m_status = QStringLiteral("GRAVANDO: toque batida e dedilhado, forte e fraco, por todo o braço.");
    m_progress = 0.0;
    m_pollTimer.start();
    emit changed();
}

void BodyCloneController::stopBusy(const QString& status)
{
    m_pollTimer.stop();
    m_busy = false;
    m_building = false;
    m_status = status;
    emit changed();
}

void BodyCloneController::pollCapture()
{
    // m_building keeps a tick that is already queued from reading and building a second time while
    // the first build runs.
    if (!m_busy || m_building || m_closed) return;
    QuilloCaptureState capture;
    std::vector<float> pickup, microphone;
    try {
        capture = m_bridge.toneMatchCaptureState();
        // framesTotal below 1 gives progress 0, so nothing is divided by zero.
        m_progress = capture.framesTotal < 1 ? 0.0 : double(capture.framesDone) / capture.framesTotal;
        // State 0 (idle) while busy means the engine dropped the capture, so it is reported as
        // cancelled.
        if (capture.state == 0) return stopBusy(QStringLiteral("Gravação cancelada."));
        if (capture.state != 2) {
            emit changed();
            return;
        }
        // Stopped before reading, so no later tick starts a second read.
        m_pollTimer.stop();
        pickup = m_bridge.toneMatchCaptureRead(0, capture.framesDone);
        microphone = m_bridge.toneMatchCaptureRead(1, capture.framesDone);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QUILLO DEBUG: clone: %s\n", e.what());
        return stopBusy(QStringLiteral("Falha ao ler a gravação: %1").arg(QString::fromUtf8(e.what())));
    }
    m_building = true;
    m_status = QStringLiteral("Calculando a imagem acústica...");
    emit changed();

    // A 60 s recording takes about half a second to analyse: off the UI thread.
    const double rate = capture.sampleRate;
    // If the controller is destroyed before the build ends, the QPointer turns null and the result
    // is dropped.
    QPointer<BodyCloneController> self(this);
    QThreadPool::globalInstance()->start([self, rate, pickup = std::move(pickup), microphone = std::move(microphone)] {
        auto result = std::make_shared<ViolaoCloneResult>(QuilloTamiroClone::buildIr(pickup, microphone, rate));
        // Queued to the application object so that takeBuilt runs on the UI thread, not on the
        // pool thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, rate] {
                if (self) self->takeBuilt(*result, static_cast<int>(std::lround(rate)));
            },
            Qt::QueuedConnection);
    });
}

void BodyCloneController::takeBuilt(const ViolaoCloneResult& result, int sampleRate)
{
    // A result arriving after close is ignored and nothing is saved.
    if (m_closed) return;
    if (!result.ok || !result.ir) return stopBusy(result.message);
    QString path;
    try {
        const QString dir = folder();
        // Turned into an exception so that a mkpath failure and a failed save share the same
        // catch.
        if (!QDir().mkpath(dir)) throw std::runtime_error("cannot create " + dir.toStdString());
        path = freePath(dir, m_clock());
        QuilloTamiroClone::saveWav(*result.ir, sampleRate, path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QUILLO DEBUG: clone: %s\n", e.what());
        return stopBusy(QStringLiteral("Falha ao salvar a imagem acústica: %1").arg(QString::fromUtf8(e.what())));
    }
    m_busy = false;
    m_building = false;
    m_status = result.message;
    emit changed();
    emit finished(path);
}

void BodyCloneController::close()
{
    if (m_closed) return;
    m_closed = true;
    m_levelTimer.stop();
    m_pollTimer.stop();
    // A cancel is sent only when a capture may still be running.
    if (!m_busy) return;
    try {
        m_bridge.toneMatchCaptureCancel();
    } catch (const std::exception&) {
        // Closing goes on.
    }
}

QString BodyCloneController::folder()
{
    return AppFolders::documents() + QStringLiteral("/QUILLO Tamiro/Meus violoes");
}

QString BodyCloneController::freePath(const QString& folder, const QDateTime& when)
{
    const QString stamp = when.toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss"));
    const QString base = folder + QStringLiteral("/violao_clonado_") + stamp;
    QString path = base + QStringLiteral(".wav");
    // Tries base.wav first, then base_2.wav, base_3.wav and so on, until it finds a name that does
    // not exist yet.
    for (int n = 2; QFile::exists(path); ++n) path = base + QStringLiteral("_%1.wav").arg(n);
    return path;
}

}  // namespace quillo::app

#include "features/song_audio/qt_audio_output.h"

#include "features/song_audio/voice_mixer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <QElapsedTimer>

#include <algorithm>
#include <stdexcept>

namespace quillo::app {
namespace {

// Hands the sink whatever it asks for, straight from the mixer.
class MixerSource : public QIODevice {
public:
    MixerSource(VoiceMixer& mixer, std::atomic<std::int64_t>& pulled) : m_mixer(mixer), m_pulled(pulled) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 1 << 16; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        constexpr qint64 frameBytes = 2 * sizeof(float);
        const qint64 frames = maxSize / frameBytes;
        if (frames <= 0) return 0;
        m_mixer.render(reinterpret_cast<float*>(data), static_cast<int>(frames));
        m_pulled.fetch_add(frames * frameBytes, std::memory_order_relaxed);
        return frames * frameBytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    VoiceMixer& m_mixer;
    std::atomic<std::int64_t>& m_pulled;
};

const char* const kNoOutput =
    "Nenhuma saída de som do sistema respondeu (PipeWire/PulseAudio). Verifique o servidor de som do Linux.";

const char* const kStalled =
    "A saída de som do sistema parou logo ao começar: nenhum som seria ouvido. Verifique o servidor de som do Linux "
    "(PipeWire/PulseAudio) e a saída padrão.";

}  // namespace

QtAudioOutput::QtAudioOutput(int bufferMicros) : m_bufferMicros(bufferMicros)
{
    m_thread.setObjectName(QStringLiteral("quillo-backing-tracks"));
}

QtAudioOutput::~QtAudioOutput() { stop(); }

int QtAudioOutput::start(VoiceMixer& mixer)
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) throw std::runtime_error(kNoOutput);
    QAudioFormat format;
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    format.setSampleRate(device.preferredFormat().sampleRate() > 0 ? device.preferredFormat().sampleRate() : 48000);
    if (!device.isFormatSupported(format)) format.setSampleRate(48000);
    if (!device.isFormatSupported(format))
        throw std::runtime_error("A saída de som do sistema não aceita áudio estéreo em ponto flutuante.");

    m_thread.start();
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    bool started = false;
    qint64 granted = 0;
    m_pulled.store(0, std::memory_order_relaxed);
    QMetaObject::invokeMethod(m_worker, [&] {
        m_source = new MixerSource(mixer, m_pulled);
        // Unbuffered: QIODevice's own buffer would allocate on the pull path.
        m_source->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        m_sink = new QAudioSink(device, format);
        if (m_bufferMicros > 0) m_sink->setBufferSize(format.bytesForDuration(m_bufferMicros));
        m_sink->start(m_source);
        started = m_sink->error() == QAudio::NoError;
        granted = m_sink->bufferSize();  // what the server granted
    }, Qt::BlockingQueuedConnection);
    if (!started) {
        stop();
        throw std::runtime_error(kNoOutput);
    }
    // The first fill proves nothing: a sink the server cannot serve takes one
    // block and never asks again. Wait to see it pull on past that, in time.
    // (A large grant is filled at once, so it is counted only up to half a second.)
    const qint64 flowing =
        std::clamp<qint64>(granted, 0, format.bytesForDuration(500000)) + format.bytesForDuration(50000);
    QElapsedTimer waited;
    waited.start();
    while (bytesPulled() < flowing) {
        if (waited.elapsed() > kStallMillis) {
            stop();
            throw std::runtime_error(kStalled);
        }
        QThread::msleep(2);
    }
    return format.sampleRate();
}

void QtAudioOutput::stop()
{
    if (!m_thread.isRunning()) return;
    QMetaObject::invokeMethod(m_worker, [this] {
        if (m_sink) m_sink->stop();
        delete m_sink;
        delete m_source;
        m_sink = nullptr;
        m_source = nullptr;
    }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_worker = nullptr;  // deleted by the thread's finish
}

}  // namespace quillo::app

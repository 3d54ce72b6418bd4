#include "features/song_audio/qt_audio_output.h"

#include "features/song_audio/voice_mixer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <stdexcept>

namespace quillo::app {
namespace {

// Hands the sink whatever it asks for, straight from the mixer.
class MixerSource : public QIODevice {
public:
    explicit MixerSource(VoiceMixer& mixer) : m_mixer(mixer) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 1 << 16; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        constexpr qint64 frameBytes = 2 * sizeof(float);
        const qint64 frames = maxSize / frameBytes;
        if (frames <= 0) return 0;
        m_mixer.render(reinterpret_cast<float*>(data), static_cast<int>(frames));
        return frames * frameBytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    VoiceMixer& m_mixer;
};

const char* const kNoOutput =
    "Nenhuma saída de som do sistema respondeu (PipeWire/PulseAudio). Verifique o servidor de som do Linux.";

}  // namespace

QtAudioOutput::QtAudioOutput() { m_thread.setObjectName(QStringLiteral("quillo-backing-tracks")); }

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
    QMetaObject::invokeMethod(m_worker, [&] {
        m_source = new MixerSource(mixer);
        m_source->open(QIODevice::ReadOnly);
        m_sink = new QAudioSink(device, format);
        m_sink->setBufferSize(format.bytesForDuration(40000));
        m_sink->start(m_source);
        started = m_sink->error() == QAudio::NoError;
    }, Qt::BlockingQueuedConnection);
    if (!started) {
        stop();
        throw std::runtime_error(kNoOutput);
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

#include "song_audio_fixtures.h"

#include <QFile>
#include <QThread>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quillo::test {

void writeSound(const QString& path, int format, int rate, int channels, const std::vector<float>& interleaved)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error(std::string("sf_open: ") + sf_strerror(nullptr));
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
}

void writeSine(const QString& path, int format, int rate, int channels, double seconds, double frequency)
{
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<float> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] = 0.5f * float(std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate));
    writeSound(path, format, rate, channels, samples);
}

void writeFloatWav(const QString& path, int rate, const std::vector<float>& samples)
{
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, samples);
}

std::vector<float> ramp(int frames, float step)
{
    std::vector<float> samples(frames);
    for (int i = 0; i < frames; ++i) samples[i] = step * float(i + 1);
    return samples;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::yieldCurrentThread();
    }
    return condition();
}

NullEngine::NullEngine() : engine(std::make_unique<app::AudioPlaybackEngine>(factory())) {}

app::AudioPlaybackEngine::OutputFactory NullEngine::factory()
{
    return [this] {
        auto made = std::make_unique<app::NullAudioOutput>();
        output = made.get();
        return made;
    };
}

app::SoundId NullEngine::load(const QString& path)
{
    auto future = engine->loadSound(path);
    if (!waitFor(future)) throw std::runtime_error("load did not finish");
    return future.result();
}

std::vector<float> NullEngine::advanceLeft(int frames)
{
    output->clearRecording();
    output->advance(frames);
    std::vector<float> left;
    for (std::size_t i = 0; i < output->recorded().size(); i += 2) left.push_back(output->recorded()[i]);
    return left;
}

}  // namespace quillo::test

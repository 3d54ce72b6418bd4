#include "features/song_audio/sound_decoder.h"

#include <QFile>
#include <QFileInfo>

#include <samplerate.h>
#include <sndfile.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace quillo::app {
namespace {

constexpr int kMaxChannels = 64;
constexpr int kChunkFrames = 8192;

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
struct ConverterCloser {
    void operator()(SRC_STATE* state) const { src_delete(state); }
};

std::int64_t longestFrames(int rate) { return kLongestTrackSeconds * rate; }

QString rateOutOfRange(int rate)
{
    return QStringLiteral("taxa de amostragem de %1 Hz fora do intervalo aceito (%2 a %3 Hz)")
        .arg(QString::number(rate), QString::number(kLowestTrackRate), QString::number(kHighestTrackRate));
}

QString tooLong() { return QStringLiteral("faixa longa demais: o máximo é %1 hora").arg(kLongestTrackSeconds / 3600); }

// libsndfile's reasons are English; the user reads ours.
QString openFailureReason(int code)
{
    switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT: return QStringLiteral("formato de áudio não reconhecido");
    case SF_ERR_SYSTEM: return QStringLiteral("o arquivo não pôde ser lido");
    case SF_ERR_UNSUPPORTED_ENCODING: return QStringLiteral("codificação de áudio não suportada");
    default: return QStringLiteral("formato de áudio não reconhecido ou arquivo corrompido");
    }
}

// A failed open leaves its reason only in libsndfile's one process-wide error,
// which the next failed open anywhere overwrites: the opens are taken one at a
// time, and each reads that error before letting the next one go.
std::mutex& openLock()
{
    static std::mutex lock;
    return lock;
}

// libsndfile reads a WAV or AIFF whose data chunk claims more than the file
// holds as far as the bytes go, and notes it in its log ("data : 384000 (should
// be 127970)"). Such a file was cut short: refuse it rather than play a part.
// A size of 0 or 0xFFFFFFFF is a streaming writer's "unknown", not a cut.
bool dataChunkCutShort(SNDFILE* file)
{
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    for (const QString& line : QString::fromLatin1(log).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!(trimmed.startsWith(QLatin1String("data")) || trimmed.startsWith(QLatin1String("SSND")))) continue;
        const int should = trimmed.indexOf(QLatin1String("(should be"));
        if (should < 0) continue;
        const int colon = trimmed.indexOf(QLatin1Char(':'));
        const qint64 claimed = trimmed.mid(colon + 1, should - colon - 1).trimmed().toLongLong();
        if (claimed != 0 && claimed != 0xFFFFFFFFLL) return true;
    }
    return false;
}

// One open file, checked before anything is sized from its header, read in
// pieces as interleaved stereo (mono doubled, channels past two dropped).
class StereoReader {
public:
    explicit StereoReader(const QString& path) : m_path(path)
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            throw SoundLoadError(path, probe.exists() ? QStringLiteral("o arquivo não pôde ser lido")
                                                      : QStringLiteral("o arquivo não existe"));
        if (probe.size() == 0) throw SoundLoadError(path, QStringLiteral("o arquivo está vazio"));
        int openError = SF_ERR_NO_ERROR;
        {
            std::lock_guard lock(openLock());
            m_file.reset(sf_open(QFile::encodeName(path).constData(), SFM_READ, &m_info));
            if (!m_file) openError = sf_error(nullptr);
        }
        if (!m_file) throw SoundLoadError(path, openFailureReason(openError));
        if (m_info.channels < 1 || m_info.channels > kMaxChannels)
            throw SoundLoadError(path, QStringLiteral("formato não suportado (%1 canais)").arg(m_info.channels));
        if (m_info.samplerate < kLowestTrackRate || m_info.samplerate > kHighestTrackRate)
            throw SoundLoadError(path, rateOutOfRange(m_info.samplerate));
        if (dataChunkCutShort(m_file.get()))
            throw SoundLoadError(path, QStringLiteral("arquivo truncado: o cabeçalho promete mais áudio do que o arquivo contém"));
        // A claim of more than a track can hold is refused before a single frame is read.
        if (claimedFrames() > longestFrames(m_info.samplerate)) throw SoundLoadError(path, tooLong());
    }

    int rate() const { return m_info.samplerate; }
    int channels() const { return m_info.channels; }
    // The header's frame count, 0 when it gives none.
    std::int64_t claimedFrames() const { return m_info.frames > 0 && m_info.frames != SF_COUNT_MAX ? m_info.frames : 0; }

    // Hands each piece to `take(stereo, frames)`; stops after `limit` frames
    // (more is an error only when `refuseMore`). Returns the frames read.
    template <typename Take>
    std::int64_t readAll(std::int64_t limit, bool refuseMore, Take&& take)
    {
        std::vector<float> piece(static_cast<std::size_t>(kChunkFrames) * m_info.channels);
        std::vector<float> stereo(static_cast<std::size_t>(kChunkFrames) * 2);
        std::int64_t total = 0;
        for (;;) {
            sf_count_t got = sf_readf_float(m_file.get(), piece.data(), kChunkFrames);
            if (got <= 0) break;
            if (total + got > limit) {
                if (refuseMore) throw SoundLoadError(m_path, tooLong());
                got = limit - total;
            }
            for (sf_count_t i = 0; i < got; ++i) {
                const float* frame = piece.data() + i * m_info.channels;
                stereo[2 * i] = frame[0];
                stereo[2 * i + 1] = m_info.channels > 1 ? frame[1] : frame[0];
            }
            take(stereo.data(), static_cast<long>(got));
            total += got;
            if (total >= limit) break;
        }
        if (sf_error(m_file.get()) != SF_ERR_NO_ERROR)
            throw SoundLoadError(m_path, QStringLiteral("erro ao decodificar o áudio"));
        return total;
    }

private:
    QString m_path;
    SF_INFO m_info{};
    std::unique_ptr<SNDFILE, SndFileCloser> m_file;
};

// Streams stereo pieces into a buffer sized beforehand, converting the rate
// when it differs; what would pass the end of the buffer is dropped.
class StereoSink {
public:
    StereoSink(std::vector<float>& out, int fromRate, int toRate) : m_out(out), m_ratio(double(toRate) / fromRate)
    {
        if (fromRate == toRate) return;
        int error = 0;
        // The fastest band-limited converter (about 97 dB signal-to-noise): ample for a backing track.
        m_state.reset(src_new(SRC_SINC_FASTEST, 2, &error));
        if (!m_state) throw std::runtime_error(src_strerror(error));
    }

    void take(const float* stereo, long frames) { push(stereo, frames, false); }
    // Flushes the converter; returns the frames written.
    std::int64_t finish()
    {
        if (m_state) push(nullptr, 0, true);
        return m_written;
    }

private:
    std::int64_t room() const { return static_cast<std::int64_t>(m_out.size() / 2) - m_written; }

    void push(const float* stereo, long frames, bool last)
    {
        if (!m_state) {
            const std::int64_t n = std::min<std::int64_t>(frames, room());
            std::copy(stereo, stereo + 2 * n, m_out.begin() + 2 * m_written);
            m_written += n;
            return;
        }
        SRC_DATA data{};
        data.data_in = stereo;
        data.input_frames = frames;
        data.src_ratio = m_ratio;
        data.end_of_input = last ? 1 : 0;
        for (;;) {
            data.data_out = m_out.data() + 2 * m_written;
            data.output_frames = static_cast<long>(room());
            if (const int error = src_process(m_state.get(), &data); error != 0)
                throw std::runtime_error(src_strerror(error));
            m_written += data.output_frames_gen;
            data.data_in += 2 * data.input_frames_used;
            data.input_frames -= data.input_frames_used;
            if (data.output_frames_gen == 0 && (data.input_frames == 0 || data.input_frames_used == 0)) break;
        }
    }

    std::vector<float>& m_out;
    double m_ratio;
    std::unique_ptr<SRC_STATE, ConverterCloser> m_state;
    std::int64_t m_written = 0;
};

}  // namespace

SoundLoadError::SoundLoadError(const QString& path, const QString& reason)
    : std::runtime_error(
          QStringLiteral("Não foi possível carregar \"%1\": %2").arg(QFileInfo(path).fileName(), reason).toStdString()),
      m_reason(reason)
{
}

SoundProbe probeSoundFile(const QString& path)
{
    StereoReader reader(path);
    SoundProbe probe;
    probe.sampleRate = reader.rate();
    probe.channels = reader.channels();
    probe.frames = reader.readAll(longestFrames(reader.rate()), true, [](const float*, long) {});
    if (probe.frames == 0) throw SoundLoadError(path, QStringLiteral("o arquivo não contém áudio"));
    if (reader.claimedFrames() > probe.frames)
        throw SoundLoadError(path, QStringLiteral("arquivo truncado (%1 de %2 quadros)")
                                       .arg(QString::number(probe.frames), QString::number(reader.claimedFrames())));
    return probe;
}

SoundBuffer decodeSoundFile(const QString& path, int outputRate)
{
    if (outputRate != 0 && (outputRate < kLowestTrackRate || outputRate > kHighestTrackRate))
        throw SoundLoadError(path, QStringLiteral("saída de som a %1 Hz não suportada").arg(outputRate));
    // First a whole read that keeps nothing: the buffer is then sized from
    // frames really decoded, at a rate ratio already known to be sound.
    const SoundProbe probe = probeSoundFile(path);
    SoundBuffer sound;
    sound.sourceFrames = probe.frames;
    sound.sourceRate = probe.sampleRate;
    sound.sampleRate = outputRate > 0 ? outputRate : probe.sampleRate;
    const double ratio = double(sound.sampleRate) / probe.sampleRate;
    if (!src_is_valid_ratio(ratio)) throw SoundLoadError(path, rateOutOfRange(probe.sampleRate));
    const auto capacity = static_cast<std::int64_t>(std::ceil(double(probe.frames) * ratio)) + 16;
    sound.samples.resize(static_cast<std::size_t>(capacity) * 2);
    try {
        StereoReader reader(path);
        StereoSink sink(sound.samples, probe.sampleRate, sound.sampleRate);
        reader.readAll(probe.frames, false, [&sink](const float* stereo, long frames) { sink.take(stereo, frames); });
        sound.frames = sink.finish();
    } catch (const std::runtime_error& e) {
        if (dynamic_cast<const SoundLoadError*>(&e)) throw;
        throw SoundLoadError(path, QStringLiteral("conversão de taxa falhou"));
    }
    sound.samples.resize(static_cast<std::size_t>(sound.frames) * 2);  // keeps the block: no second copy
    return sound;
}

}  // namespace quillo::app

#include "features/song_audio/sound_decoder.h"

#include <QFile>

#include <samplerate.h>
#include <sndfile.h>

#include <memory>

namespace quillo::app {
namespace {

constexpr int kMaxChannels = 64;
constexpr int kChunkFrames = 8192;

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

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

SoundLoadError loadError(const QString& path, const QString& reason)
{
    return SoundLoadError(QStringLiteral("Não foi possível carregar \"%1\": %2").arg(path, reason).toStdString());
}

}  // namespace

std::vector<float> convertStereoRate(const std::vector<float>& stereo, int fromRate, int toRate)
{
    if (fromRate == toRate || stereo.empty()) return stereo;
    const double ratio = double(toRate) / fromRate;
    const auto inFrames = static_cast<long>(stereo.size() / 2);
    std::vector<float> out(static_cast<std::size_t>(inFrames * ratio + 64) * 2);
    SRC_DATA data{};
    data.data_in = stereo.data();
    data.input_frames = inFrames;
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size() / 2);
    data.src_ratio = ratio;
    // The fastest band-limited converter (about 97 dB signal-to-noise): ample for a backing track, and it
    // roughly halves the load time of the medium one.
    if (const int err = src_simple(&data, SRC_SINC_FASTEST, 2); err != 0)
        throw SoundLoadError(std::string("conversão de taxa falhou: ") + src_strerror(err));
    out.resize(static_cast<std::size_t>(data.output_frames_gen) * 2);
    return out;
}

SoundBuffer decodeSoundFile(const QString& path, int outputRate)
{
    if (QFile probe(path); !probe.open(QIODevice::ReadOnly)) throw loadError(path, probe.errorString());
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file) {
        // libsndfile says "File does not exist…" of a file whose content it does not know.
        const QString reason = QString::fromUtf8(sf_strerror(nullptr));
        throw loadError(path, reason.startsWith(QLatin1String("File does not exist"))
                                  ? QStringLiteral("formato de áudio não reconhecido")
                                  : reason);
    }
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 || info.samplerate > 768000)
        throw loadError(path, QStringLiteral("formato não suportado (%1 canais, %2 Hz)").arg(info.channels).arg(info.samplerate));

    if (dataChunkCutShort(file.get())) throw loadError(path, QStringLiteral("arquivo truncado: o cabeçalho promete mais áudio do que o arquivo contém"));

    // The header's frame count is only a claim: the buffer grows with what is
    // really decoded, so a lying header never makes us allocate for it.
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * info.channels);
    std::vector<float> stereo;
    std::int64_t decoded = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), chunk.data(), kChunkFrames);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) {
            const float* frame = chunk.data() + i * info.channels;
            stereo.push_back(frame[0]);
            stereo.push_back(info.channels > 1 ? frame[1] : frame[0]);
        }
        decoded += got;
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) throw loadError(path, QString::fromUtf8(sf_strerror(file.get())));
    if (decoded == 0) throw loadError(path, QStringLiteral("o arquivo não contém áudio"));
    if (info.frames > 0 && info.frames != SF_COUNT_MAX && decoded < info.frames)
        throw loadError(path, QStringLiteral("arquivo truncado (%1 de %2 quadros)").arg(decoded).arg(info.frames));

    SoundBuffer sound;
    sound.sampleRate = outputRate > 0 ? outputRate : info.samplerate;
    sound.samples = convertStereoRate(stereo, info.samplerate, sound.sampleRate);
    sound.frames = static_cast<std::int64_t>(sound.samples.size() / 2);
    sound.sourceFrames = decoded;
    sound.sourceRate = info.samplerate;
    return sound;
}

}  // namespace quillo::app

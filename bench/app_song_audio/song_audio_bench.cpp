// The backing-track engine's two costs: loading a track (decode and rate
// conversion, on a worker) and mixing (on the audio thread, per 10 ms period).
#include "features/song_audio/sound_decoder.h"
#include "features/song_audio/voice_mixer.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

// A 4-minute stereo MP3 at 44.1 kHz, written once.
const QString& fourMinuteMp3()
{
    // The directory is a function-local static, so the file lives in it across every benchmark in
    // the run. The lambda fills `path` the first time this function is called, and only then, so
    // all of the benchmarks here share one MP3.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath("four_minutes.mp3");
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        SNDFILE* out = sf_open(QFile::encodeName(file).constData(), SFM_WRITE, &info);
        // If libsndfile cannot open this format for writing, the benchmark stops here with the
        // library's last error text instead of timing an empty path.
        if (!out) throw std::runtime_error(sf_strerror(nullptr));
        // One second of interleaved stereo: 2 × 44100 floats, left at 2i and right at 2i+1.
        // Writing 240 of these gives the four minutes.
        std::vector<float> block(2 * 44100);
        for (int second = 0; second < 240; ++second) {
            for (int i = 0; i < 44100; ++i) {
                // t counts from the start of the file, not of the block, so each sine runs on
                // without a jump at every second.
                const double t = second + double(i) / 44100;
                block[2 * i] = 0.3f * float(std::sin(2 * std::numbers::pi * 220 * t));
                block[2 * i + 1] = 0.3f * float(std::sin(2 * std::numbers::pi * 330 * t));
            }
            // sf_writef_float counts frames, not samples, so 44100 writes the whole 88200-float
            // block.
            sf_writef_float(out, block.data(), 44100);
        }
        sf_close(out);
        return file;
    }();
    return path;
}

void BM_LoadFourMinuteMp3For48k(benchmark::State& state)
{
    const QString& path = fourMinuteMp3();
    for (auto _ : state) {
        // A target of 48000 against the file's 44100 forces the rate conversion into every timed
        // load.
        auto sound = quillo::app::decodeSoundFile(path, 48000);
        benchmark::DoNotOptimize(sound.samples.data());
    }
}
BENCHMARK(BM_LoadFourMinuteMp3For48k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The decode alone, at the file's own rate: the rest of the load is the conversion.
void BM_DecodeFourMinuteMp3(benchmark::State& state)
{
    const QString& path = fourMinuteMp3();
    for (auto _ : state) {
        auto sound = quillo::app::decodeSoundFile(path, 0);
        benchmark::DoNotOptimize(sound.samples.data());
    }
}
BENCHMARK(BM_DecodeFourMinuteMp3)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MixTwoVoicesPer10ms(benchmark::State& state)
{
    using quillo::app::VoiceCommand;
    // Ten seconds of interleaved stereo at 48 kHz: 2 × 48000 × 10 = 960000 floats per buffer. Each
    // buffer holds a constant value, so the mix does not depend on where playback stands.
    std::vector<float> guitar(2 * 48000 * 10, 0.25f), rest(2 * 48000 * 10, -0.25f);
    // 480 frames is one 10 ms period at 48 kHz. Interleaved stereo makes that 960 floats.
    std::vector<float> out(2 * 480);
    quillo::app::VoiceMixer mixer;
    // Both voices are started and set, and voice 0's volume is changed, before timing begins. The
    // timed loop then holds nothing but render calls.
    mixer.post({VoiceCommand::Kind::Start, 0, 1, guitar.data(), 48000 * 10});
    mixer.post({VoiceCommand::Kind::Start, 1, 2, rest.data(), 48000 * 10});
    mixer.post({VoiceCommand::Kind::SetLooping, 0, 1, nullptr, 0, 1.0f});
    mixer.post({VoiceCommand::Kind::SetLooping, 1, 2, nullptr, 0, 1.0f});
    mixer.post({VoiceCommand::Kind::SetVolume, 0, 1, nullptr, 0, 0.7f});
    for (auto _ : state) {
        mixer.render(out.data(), 480);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MixTwoVoicesPer10ms);

}  // namespace

// What the SONG screen keeps after it is left: five 3-minute stereo tracks are
// imported and previewed through the real screen (the program's engine on the
// null output, QUILLO_AUDIO_HOST=virtual), then the screen is closed. Prints the
// resident size before, at its peak and after leaving, in MB; after leaving it
// should be back within 60 MB of before (decoded audio is only held while it
// plays or is about to).
#include "offscreen_app.h"

#include "features/song_audio/audio_playback_engine.h"
#include "features/song_engine/song_playback_screen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace quillo::app;

constexpr int kTracks = 5;
constexpr int kSeconds = 180;
constexpr int kRate = 44100;  // converted to the output's 48 kHz at load, as most tracks are

// A field of /proc/self/status ("VmRSS", "VmHWM") in MB.
double statusMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;  // kB
    return 0.0;
}

// Resets the peak so that it covers only what follows (Linux 4.0 and later).
void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void writeTrack(const QString& path, double frequency)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!out) throw std::runtime_error(sf_strerror(nullptr));
    std::vector<float> block(2 * kRate);
    for (int second = 0; second < kSeconds; ++second) {
        for (int i = 0; i < kRate; ++i) {
            const double t = second + double(i) / kRate;
            block[2 * i] = 0.3f * float(std::sin(2 * std::numbers::pi * frequency * t));
            block[2 * i + 1] = 0.3f * float(std::sin(2 * std::numbers::pi * 1.5 * frequency * t));
        }
        sf_writef_float(out, block.data(), kRate);
    }
    sf_close(out);
}

void runEvents(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

template <typename T>
void finish(QFuture<T> future)
{
    QDeadlineTimer deadline(120000);
    while (!future.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!future.isFinished()) throw std::runtime_error("a step of the SONG screen did not finish in two minutes");
}

void BM_FivePreviewedTracksThenLeaveTheScreen(benchmark::State& state)
{
    QTemporaryDir home;
    QTemporaryDir tracks;
    quillo::bench::offscreenApplication();
    quillo::bench::usePrivateHome(home.path());
    qputenv("QUILLO_AUDIO_HOST", "virtual");
    std::vector<QString> paths;
    for (int i = 0; i < kTracks; ++i) {
        paths.push_back(tracks.filePath(QStringLiteral("faixa_%1.wav").arg(i + 1)));
        writeTrack(paths.back(), 220.0 + 55.0 * i);
    }
    const double cold = statusMb("VmRSS");
    {
        // Once empty, so that the first opening's fonts, threads and database are in "before".
        SongPlaybackScreen warm([] { return QString(); });
        runEvents(200);
    }
    runEvents(500);

    for (auto _ : state) {
        const double before = statusMb("VmRSS");
        resetPeak();
        QString chosen;
        auto screen = std::make_unique<SongPlaybackScreen>([&chosen] { return chosen; });
        SongScreenController& controller = screen->controller();
        for (const QString& path : paths) {
            chosen = path;
            finish(controller.importMusic());  // imports, measures and loads it into the preview player
            if (!controller.selectedTrack()) throw std::runtime_error("the import did not select the track");
            finish(controller.toggleNormalPlayback());
            if (!controller.previewPlaying()) throw std::runtime_error("the preview did not start");
            runEvents(300);
        }
        const double peak = statusMb("VmHWM");
        screen.reset();  // leaving the screen, its last preview still playing
        runEvents(1000);
        const double after = statusMb("VmRSS");
        state.counters["rss_start_mb"] = cold;
        state.counters["rss_before_mb"] = before;
        state.counters["rss_peak_mb"] = peak;
        state.counters["rss_after_leaving_mb"] = after;
        state.counters["after_minus_before_mb"] = after - before;
        std::printf("SONG screen, %d tracks of %d s imported and previewed: RSS at start %.0f MB, before opening %.0f MB, "
                    "peak %.0f MB, after leaving %.0f MB (%+.0f MB; within 60 MB: %s)\n",
                    kTracks, kSeconds, cold, before, peak, after, after - before, after - before <= 60.0 ? "yes" : "NO");
    }
}
BENCHMARK(BM_FivePreviewedTracksThenLeaveTheScreen)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

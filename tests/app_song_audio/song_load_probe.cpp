// Loads one file the way the program does, in a process of its own so that a
// test can read its peak memory: first the import's check (a whole read through
// the decoder, nothing kept), then the backing-track engine's load at 48 kHz on
// the null backend. Its address space is limited, so a decoder that sizes
// gigabytes from a header fails here instead of taking the machine's memory.
//
// Usage: song_load_probe <audio file> <report file>. The report has two lines,
// "check ok …" or "check refused <message>", then "load ok …"
// or "load refused <message>" ("check ok <µs>", "load ok <µs> <output rate>").
#include "features/song_audio/audio_playback_engine.h"
#include "features/song_audio/null_audio_output.h"
#include "features/song_audio/sound_decoder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

long long virtualSizeBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    QCoreApplication app(argc, argv);
    // Room for the worker threads' stacks and malloc arenas, far below what a faulty load asks for.
    const rlim_t limit = static_cast<rlim_t>(virtualSizeBytes()) + (rlim_t(3) << 30);
    const rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_AS, &cap) != 0) return 3;

    using namespace quillo::app;
    const QString path = QString::fromLocal8Bit(argv[1]);
    QString report;
    try {
        report += QStringLiteral("check ok %1\n").arg(probeSoundFile(path).lengthMicros());
    } catch (const SoundLoadError& e) {
        report += QStringLiteral("check refused %1\n").arg(QString::fromUtf8(e.what()));
    }

    NullAudioOutput* output = nullptr;
    AudioPlaybackEngine engine([&output] {
        auto made = std::make_unique<NullAudioOutput>();
        output = made.get();
        return made;
    });
    engine.start();
    auto loaded = engine.loadSound(path);
    QDeadlineTimer deadline(600000);
    QTimer tick;  // wakes the wait below now and then
    tick.start(100);
    while (!loaded.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!loaded.isFinished()) return 4;
    try {
        const SoundId sound = loaded.result();
        report += QStringLiteral("load ok %1 %2\n").arg(engine.soundLengthMicros(sound)).arg(engine.outputRate());
    } catch (const SoundLoadError& e) {
        report += QStringLiteral("load refused %1\n").arg(QString::fromUtf8(e.what()));
    }
    engine.shutDown();

    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(report.toUtf8()) < 0) return 5;
    return 0;
}

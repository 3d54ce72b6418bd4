// Rates and lengths no backing track has, and a long track at a high rate,
// loaded the way the program loads them (the import's check, then the engine's
// load) in a process of their own: each is refused with its reason or loaded
// whole, and that process's peak memory stays under 400 MB. Two files that
// fail to open at the same moment each get their own reason.
#include "song_audio_fixtures.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <thread>

extern char** environ;

namespace quillo::app {
namespace {

constexpr long kPeakLimitKb = 400 * 1024;

// Silence written piece by piece, so the test itself never holds the track.
void writeSilence(const QString& path, int format, int rate, int channels, std::int64_t frames)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const std::vector<float> block(std::size_t(65536) * channels, 0.0f);
    for (std::int64_t done = 0; done < frames;) {
        const sf_count_t n = std::min<std::int64_t>(65536, frames - done);
        ASSERT_EQ(sf_writef_float(file, block.data(), n), n);
        done += n;
    }
    sf_close(file);
}

// A FLAC whose stream header declares `frames` samples, whatever it holds.
void declareFlacFrames(const QString& path, std::uint64_t frames)
{
    QByteArray bytes = test::readBytes(path);
    ASSERT_TRUE(bytes.startsWith("fLaC"));
    // Stream info: 64 bits from byte 18 end with the 36-bit sample count.
    std::uint64_t packed = 0;
    for (int i = 0; i < 8; ++i) packed = (packed << 8) | std::uint8_t(bytes[18 + i]);
    packed = (packed & ~((std::uint64_t(1) << 36) - 1)) | frames;
    for (int i = 7; i >= 0; --i, packed >>= 8) bytes[18 + i] = char(packed & 0xFF);
    test::writeBytes(path, bytes);
}

struct ProbeRun {
    bool finished = false;
    int exitCode = -1;
    long peakKb = 0;
    double seconds = 0;
    QStringList lines;
};

// Runs the probe program on `file` and waits (minutes at most) for it.
ProbeRun runProbe(const QString& file, const QString& report)
{
    ProbeRun run;
    const QByteArray program(QUILLO_SONG_LOAD_PROBE), input = QFile::encodeName(file), output = QFile::encodeName(report);
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(input.constData()),
                    const_cast<char*>(output.constData()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, environ) != 0) return run;
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    rusage usage{};
    QDeadlineTimer deadline(300000);
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (deadline.hasExpired()) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            return run;
        }
        QThread::msleep(20);
    }
    run.finished = true;
    run.seconds = clock.elapsed() / 1000.0;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKb = usage.ru_maxrss;
    run.lines = QString::fromUtf8(test::readBytes(report)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

TEST(SoundDecoderLimits, RatesAndLengthsNoTrackHasAreRefusedAndALongTrackLoadsInBoundedMemory)
{
    QTemporaryDir dir;
    const auto at = [&dir](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    const QString lowRate = QStringLiteral("taxa de amostragem de %1 Hz fora do intervalo aceito (8000 a 384000 Hz)");
    const QString tooLong = QStringLiteral("faixa longa demais: o máximo é 1 hora");

    test::writeBytes(at("um hertz.wav"), test::pcmWav(1, 20000));
    test::writeBytes(at("cem hertz.wav"), test::pcmWav(100, 2000));
    test::writeBytes(at("oito mil.wav"), test::pcmWav(8000, 16000));
    writeSilence(at("dez minutos.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 192000, 2, 600LL * 192000);
    test::writeBytes(at("tres horas.wav"), test::pcmWav(8000, 8000, 3LL * 3600 * 8000));
    writeSilence(at("tres horas.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, 8000);
    declareFlacFrames(at("tres horas.flac"), 3ULL * 3600 * 8000);
    writeSilence(at("uma hora e um minuto.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, 61LL * 60 * 8000);

    struct Row {
        const char* file;
        QString reason;                // refused with it, or
        std::int64_t lengthMicros;     // loaded whole
    };
    const Row rows[] = {
        {"um hertz.wav", lowRate.arg(1), 0},
        {"cem hertz.wav", lowRate.arg(100), 0},
        {"oito mil.wav", {}, 2000000},
        {"dez minutos.flac", {}, 600000000},
        {"tres horas.wav", QStringLiteral("arquivo truncado: o cabeçalho promete mais áudio do que o arquivo contém"), 0},
        {"tres horas.flac", tooLong, 0},
        {"uma hora e um minuto.flac", tooLong, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const ProbeRun run = runProbe(at(row.file), dir.filePath(QStringLiteral("report.txt")));
        ASSERT_TRUE(run.finished) << "the load ended within minutes";
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_LT(run.peakKb, kPeakLimitKb) << "peak memory";
        std::cout << "[ figures  ] " << row.file << ": " << run.seconds << " s, peak " << run.peakKb / 1024 << " MB\n";
        ASSERT_EQ(run.lines.size(), 2) << run.lines.join(QLatin1Char('|')).toStdString();
        if (row.reason.isEmpty()) {
            EXPECT_EQ(run.lines[0], QStringLiteral("check ok %1").arg(row.lengthMicros));
            EXPECT_EQ(run.lines[1], QStringLiteral("load ok %1 48000").arg(row.lengthMicros));
        } else {
            const QString message = QStringLiteral("Não foi possível carregar \"%1\": %2").arg(QString::fromUtf8(row.file), row.reason);
            EXPECT_EQ(run.lines[0], QStringLiteral("check refused ") + message);
            EXPECT_EQ(run.lines[1], QStringLiteral("load refused ") + message);
        }
    }
}

// Two imports refused at once: each open's reason is read from libsndfile's
// one process-wide error, which the other open may have just overwritten.
TEST(SoundDecoderConcurrency, TwoFilesFailingToOpenAtOnceEachGetTheirOwnReason)
{
    QTemporaryDir dir;
    const QString notes = dir.filePath(QStringLiteral("notas do show.wav"));
    const QString brokenHeader = dir.filePath(QStringLiteral("cabeçalho quebrado.wav"));
    test::writeBytes(notes, "Asa Branca\nQuando olhei a terra ardendo\n");
    // A WAV whose format chunk names an encoding no WAV has.
    QByteArray wav = test::pcmWav(44100, 4410);
    wav[20] = '\x34';
    wav[21] = '\x12';
    test::writeBytes(brokenHeader, wav);
    const struct {
        QString path;
        QString reason;
    } files[] = {
        {notes, QStringLiteral("formato de áudio não reconhecido")},
        {brokenHeader, QStringLiteral("formato de áudio não reconhecido ou arquivo corrompido")},
    };
    for (const auto& file : files) {  // alone, each has its reason
        try {
            probeSoundFile(file.path);
            ADD_FAILURE() << "opened " << file.path.toStdString();
        } catch (const SoundLoadError& e) {
            ASSERT_EQ(e.reason(), file.reason);
        }
    }

    constexpr int kOpens = 3000;
    std::atomic<int> ready{0};
    std::atomic<int> wrong[2] = {0, 0};
    std::vector<std::thread> importers;
    for (int i = 0; i < 2; ++i) {
        importers.emplace_back([&, i] {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            for (int n = 0; n < kOpens; ++n) {
                try {
                    probeSoundFile(files[i].path);
                    ++wrong[i];
                } catch (const SoundLoadError& e) {
                    if (e.reason() != files[i].reason) ++wrong[i];
                }
            }
        });
    }
    for (std::thread& importer : importers) importer.join();
    EXPECT_EQ(wrong[0].load(), 0) << "opens of the text file that got another reason";
    EXPECT_EQ(wrong[1].load(), 0) << "opens of the broken WAV that got another reason";
}

}  // namespace
}  // namespace quillo::app

// The desktop program on a sound server of the test's own, as a new user on a
// Linux desktop runs it: ALSA's `default` is the server's plug-in (an .asoundrc
// in a fresh home), Ajustes on "Automático (padrão)" (no preferences, not the
// virtual interface), a tone played into the default input, the default
// output's monitor recorded. QUILLO_TEST_SOUND_SERVER picks the server (see
// private_sound_server.h); a server or plug-in the machine does not have skips
// the program, and is a failure under CI.
#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/live_screen/live_status_models.h"
#include "features/song_audio/audio_playback_engine.h"
#include "features/song_engine/song_screen_controller.h"

#include "qt/wait_until.h"
#include "rig_program.h"
#include "skip_program.h"
#include "sound_server/private_sound_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <optional>

namespace quillo::app {
namespace {

using test::PrivateSoundServer;
using test::waitUntil;
constexpr int kRate = PrivateSoundServer::kRate;
// The rig's input: the guitar's tone as the new user played it.
constexpr double kToneHz = 220.0;
constexpr double kToneDbfs = -12.0;

test::PrivateSoundServer* server = nullptr;
QTemporaryDir* processHome = nullptr;

void pointHomeAt(const QString& home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    qputenv("XDG_STATE_HOME", (home + "/.local/state").toUtf8());
}

// The server for the whole program; this process's home holds the same ALSA
// configuration as the programs', so the engine it loads opens the server too.
// A server this machine does not have skips the whole program (a failure under
// CI); one it has that does not start fails it.
class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        server = new PrivateSoundServer;
        if (const QString absent = server->unavailable(true); !absent.isEmpty()) {
            if (test::missingServerFails()) FAIL() << absent.toStdString();
            QUILLO_SKIP_PROGRAM(absent.toStdString());
        }
        processHome = new QTemporaryDir;
        pointHomeAt(processHome->path());
        QString problem = server->start();
        if (problem.isEmpty()) problem = server->writeAlsaConfiguration(processHome->path());
        ASSERT_TRUE(problem.isEmpty()) << server->name().toStdString() << ": " << problem.toStdString();
        QProcessEnvironment client;
        server->addClientEnvironment(client);
        for (const QString& name : client.keys()) qputenv(qPrintable(name), client.value(name).toUtf8());
    }
    void TearDown() override
    {
        if (processHome) AudioPlaybackEngine::shared().shutDown();
        delete server;
        server = nullptr;
        delete processHome;
        processHome = nullptr;
    }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// The first output's peak in a "NIVEIS_10s" line, in dBFS.
std::optional<double> firstOutputPeak(const QString& line)
{
    const auto match = QRegularExpression(QStringLiteral("saidas=\\[1:(-?[0-9.]+)")).match(line);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toDouble();
}

// Every test runs on the program's server (its environment skips them all without one).
class RigOnSoundServerTest : public ::testing::Test {
protected:
    void SetUp() override { std::printf("server: %s\n", qPrintable(server->name())); }
};

TEST_F(RigOnSoundServerTest, TheToneComesThroughWholeAtTheVirtualInterfacesLevelOnOneConnection)
{
    // The reference: the same program and tone on the virtual interface, at the same time.
    ProgramRun reference;
    ProgramOptions onVirtual;
    onVirtual.virtualInterface = true;
    onVirtual.virtualToneHz = kToneHz;
    onVirtual.virtualToneDbfs = kToneDbfs;
    ASSERT_EQ(reference.start(*server, onVirtual), QString());
    test::ToneFeed tone;
    ASSERT_EQ(tone.start(kToneHz, kToneDbfs, 90.0), QString());
    test::MonitorRecording recording;
    ASSERT_TRUE(recording.start()) << "the default output's monitor cannot be recorded";

    ProgramRun rig;
    ASSERT_EQ(rig.start(*server, {}), QString());
    ASSERT_TRUE(rig.waitForConnection()) << "the rig never connected:\n" << rig.standardError().toStdString();
    const std::int64_t from = recording.frames();
    constexpr int kRecordSeconds = 20;
    ASSERT_TRUE(waitUntil([&] { return recording.frames() >= from + std::int64_t(kRecordSeconds) * kRate; }, 120000))
        << "the monitor did not deliver 20 s";
    const std::vector<float> heard = recording.left(from);
    const QStringList connected = connections(rig.home());
    // The reference's second level line: its steady 10 s after the first.
    ASSERT_TRUE(waitUntil([&] { return logLines(reference.home(), QStringLiteral("NIVEIS_10s")).size() >= 2; },
                          kStartDeadlineMs))
        << "the virtual run logged no steady level:\n" << reference.standardError().toStdString();
    const auto virtualPeak = firstOutputPeak(logLines(reference.home(), QStringLiteral("NIVEIS_10s")).at(1));
    rig.stop();
    reference.stop();

    // Past the first 2 s: 1-ms blocks 40 dB below the tone's RMS on the virtual interface are silent.
    ASSERT_TRUE(virtualPeak.has_value()) << "no output level in the virtual run's level line";
    const double toneRms = std::pow(10.0, *virtualPeak / 20.0) / std::numbers::sqrt2;
    const int block = kRate / 1000;
    const auto rms = blockRms(heard, std::size_t(2 * kRate), std::size_t(kRecordSeconds) * kRate, block);
    const SilentRuns runs = silentRuns(rms, toneRms * 0.01);
    const double silentPercent = runs.percent();
    // The level once the rig has settled on the steady tone (its feedback suppressor turns a sine that
    // lasts down within seconds), over the time of the reference's second level line: the median
    // of 50-ms peaks, so that the click of a gap does not count as the tone.
    std::vector<double> peaks;
    for (std::size_t at = 12 * kRate; at + kRate / 20 <= std::min(heard.size(), std::size_t(kRecordSeconds) * kRate);
         at += kRate / 20) {
        double p = 0.0;
        for (std::size_t i = at; i < at + kRate / 20; ++i) p = std::max(p, double(std::fabs(heard[i])));
        peaks.push_back(p);
    }
    const double peak = median(peaks);
    std::printf("%s: %d silent gap(s), the longest %d ms at %.3f s\n", qPrintable(server->name()), runs.gaps, runs.longest,
                2.0 + double(runs.longestAt) / 1000.0);
    std::printf("%s: %lld of %zu 1-ms blocks silent (%.2f %%), block RMS median %.1f dBFS, steady peak %.2f dBFS, "
                "virtual interface's peak %.2f dBFS, %lld connection(s)\n",
                qPrintable(server->name()), static_cast<long long>(runs.silent), rms.size(), silentPercent, dbfs(median(rms)),
                dbfs(peak), *virtualPeak, static_cast<long long>(connected.size()));
    for (const QString& line : connected) std::printf("  %s\n", qPrintable(line));
    for (const char* tag : {"LATENCY_CONFIG", "NIVEIS_10s"})
        for (const QString& line : logLines(rig.home(), QString::fromLatin1(tag))) std::printf("  %s\n", qPrintable(line));
    for (const QString& line : logLines(reference.home(), QStringLiteral("NIVEIS_10s")))
        std::printf("  virtual interface: %s\n", qPrintable(line));

    EXPECT_TRUE(server->isThisServersDevice(outputDeviceIn(rig.home())))
        << "the rig ran through another plug-in: " << outputDeviceIn(rig.home()).toStdString();
    EXPECT_LE(silentPercent, 1.0) << "silent 1-ms blocks: the sound drops out";
    EXPECT_NEAR(dbfs(peak), *virtualPeak, 2.0) << "the rig's level differs from the virtual interface's";
    EXPECT_EQ(connected.size(), 1) << "the rig reopened the stream: " << connected.join(QLatin1Char('\n')).toStdString();
    if (HasFailure()) std::printf("the rig's audio log:\n%s\n", qPrintable(logLines(rig.home(), QString()).join('\n')));
}

// The amplitude of `frequency` in a Hann-windowed block: tones a few hundred
// hertz away, as the rig's own tone and its harmonics, leak nothing measurable.
double amplitudeAt(const float* x, int n, double frequency)
{
    double re = 0.0, im = 0.0, weight = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
        const double phase = 2.0 * std::numbers::pi * frequency * i / kRate;
        re += w * x[i] * std::cos(phase);
        im -= w * x[i] * std::sin(phase);
        weight += w;
    }
    return 2.0 * std::hypot(re, im) / weight;
}

// A stereo 32-bit float WAV of a sine at `amplitude` (in both channels).
QString writeTrack(const QString& path, double frequency, double amplitude, double seconds)
{
    const auto frames = static_cast<std::int64_t>(seconds * kRate);
    QByteArray data(qsizetype(frames * 8), Qt::Uninitialized);
    for (std::int64_t i = 0; i < frames; ++i) {
        const float v = float(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / kRate));
        std::memcpy(data.data() + i * 8, &v, 4);
        std::memcpy(data.data() + i * 8 + 4, &v, 4);
    }
    QByteArray header;
    const auto u32 = [&](std::uint32_t v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    header.append("RIFF");
    u32(std::uint32_t(36 + data.size()));
    header.append("WAVEfmt ");
    u32(16);
    u16(3);  // IEEE float
    u16(2);
    u32(kRate);
    u32(kRate * 8);
    u16(8);
    u16(32);
    header.append("data");
    u32(std::uint32_t(data.size()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header + data) != header.size() + data.size())
        return QStringLiteral("cannot write ") + path;
    return {};
}

// A backing track through the SONG screen's own output, on the same server,
// while the rig plays: the first ▶ after each of five starts plays, whole.
TEST_F(RigOnSoundServerTest, TheFirstPlayOfABackingTrackAfterEachRigStartPlaysWithoutHoles)
{
    // The rig plays a tone far from the track's: its harmonics (multiples of
    // 3 kHz, aliases included) never reach 1 kHz.
    constexpr double kRigHz = 3000.0, kTrackHz = 1000.0, kTrackAmplitude = 0.25, kTrackSeconds = 4.0;
    QTemporaryDir dir;
    const QString track = dir.filePath(QStringLiteral("backing.wav"));
    ASSERT_EQ(writeTrack(track, kTrackHz, kTrackAmplitude, kTrackSeconds), QString());
    LibraryTrack libraryTrack;
    libraryTrack.id = 1;
    libraryTrack.title = QStringLiteral("backing");
    libraryTrack.localFilePath = track;
    libraryTrack.format = QStringLiteral("wav");

    int played = 0;
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        test::ToneFeed tone;
        ASSERT_EQ(tone.start(kRigHz, kToneDbfs, 90.0), QString());
        test::MonitorRecording recording;
        ASSERT_TRUE(recording.start());
        ProgramRun rig;
        ASSERT_EQ(rig.start(*server, {}), QString());
        ASSERT_TRUE(rig.waitForConnection()) << rig.standardError().toStdString();

        // A program's start: the SONG screen's output is made anew, and its first ▶.
        AudioPlaybackEngine::replaceShared(AudioPlaybackEngine::programOutput());
        SnackBar::shared().dismiss();
        SongScreenController screen([] { return QString(); });
        const QFuture<void> selected = screen.selectTrackForPlayback(libraryTrack);
        ASSERT_TRUE(waitUntil([&] { return selected.isFinished(); }, 60000));
        ASSERT_TRUE(screen.selectedTrack().has_value()) << SnackBar::shared().current().toStdString();
        const std::int64_t from = recording.frames();
        const QFuture<void> pressed = screen.toggleNormalPlayback();
        ASSERT_TRUE(waitUntil([&] { return pressed.isFinished(); }, 60000));
        const bool playing = screen.previewPlaying();
        EXPECT_TRUE(playing) << "the first ▶ did not play: " << SnackBar::shared().current().toStdString();
        if (!playing) continue;

        // Until the whole track has been heard (or a deadline, if it never starts).
        const int block = kRate / 100;
        const auto onsetIn = [&](const std::vector<float>& x) -> std::optional<std::size_t> {
            for (std::size_t at = 0; at + block <= x.size(); at += block)
                if (amplitudeAt(x.data() + at, block, kTrackHz) > kTrackAmplitude / 2) return at;
            return std::nullopt;
        };
        const auto trackFrames = std::size_t(kTrackSeconds * kRate);
        const bool heardWhole = waitUntil(
            [&] {
                const auto x = recording.left(from);
                const auto onset = onsetIn(x);
                return onset && x.size() >= *onset + trackFrames;
            },
            60000);
        screen.stopNormalPlayback();
        const QStringList rigConnections = connections(rig.home());
        rig.stop();
        EXPECT_TRUE(heardWhole) << "the track was not heard";
        if (!heardWhole) continue;

        // Every 10-ms block from the onset to the track's last 10 ms holds its tone.
        const auto x = recording.left(from);
        const std::size_t onset = *onsetIn(x);
        int holes = 0;
        int serverDrops = 0;
        double weakest = kTrackAmplitude;
        QStringList where;
        std::vector<double> rigLevels;
        for (std::size_t at = onset; at + 2 * block <= onset + trackFrames; at += block)
            rigLevels.push_back(amplitudeAt(x.data() + at, block, kRigHz));
        const double rigLevel = median(rigLevels);
        for (std::size_t at = onset; at + 2 * block <= onset + trackFrames; at += block) {
            const double a = amplitudeAt(x.data() + at, block, kTrackHz);
            weakest = std::min(weakest, a);
            if (a >= kTrackAmplitude * 0.1) continue;  // 20 dB down: silent
            // Whether the rig fell silent too (the server's whole output, which a
            // busy machine drops now and then, the measuring clients' streams
            // with it) or the track alone (its own stream).
            const bool rigSilent = amplitudeAt(x.data() + at, block, kRigHz) < rigLevel * 0.1;
            ++(rigSilent ? serverDrops : holes);
            where << QString::number((at - onset) * 1000 / kRate) + (rigSilent ? QStringLiteral("(rig too)") : QString());
        }
        if (holes > 0) std::printf("  silent blocks at ms %s of the track\n", qPrintable(where.join(QLatin1Char(' '))));
        std::printf("%s, round %d: track heard %.0f ms after ▶, %d silent 10-ms block(s), weakest block %.1f dB "
                    "below the track, rig connections %lld\n",
                    qPrintable(server->name()), round, 1000.0 * double(onset) / kRate, holes,
                    dbfs(kTrackAmplitude) - dbfs(weakest), static_cast<long long>(rigConnections.size()));
        EXPECT_EQ(holes, 0) << "the track has holes of its own";
        const int blocks = int((trackFrames - std::size_t(block)) / std::size_t(block));
        EXPECT_LE(serverDrops * 100, blocks) << "the server's whole output dropped in more than 1 % of the track's blocks";
        if (holes == 0 && serverDrops * 100 <= blocks) ++played;
    }
    EXPECT_EQ(played, 5) << "the first ▶ after a start played whole in " << played << " starts of 5";
}

// The live screen's latency chip, read from the real engine on the server,
// shows the buffer the audio log says the stream connected with.
TEST_F(RigOnSoundServerTest, TheLatencyChipShowsTheBufferTheStreamConnectedWith)
{
    auto bridge = QuilloEngineBridge::create(EngineApi::open(QStringLiteral(QUILLO_REAL_ENGINE_PATH)));
    bridge->prepare();
    ASSERT_TRUE(bridge->startAudio());
    const QString home = processHome->path();
    ASSERT_TRUE(waitUntil([&] { return !connections(home).isEmpty(); }, kStartDeadlineMs)) << "the engine never connected";
    ASSERT_TRUE(waitUntil([&] { return !outputDeviceIn(home).isEmpty(); }, 30000)) << "no interface sheet in the log";
    LatencyReadout chip;
    ASSERT_TRUE(waitUntil([&] { return chip.read(*bridge) || chip.hasReading(); }, 30000)) << "the chip read nothing";
    const QStringList connected = connections(home);
    const int logged = bufferFramesOf(connected.last());
    std::printf("%s: chip \"%s\" %s, %d frames; log: %s\n", qPrintable(server->name()),
                qPrintable(chip.latencyLook().text), qPrintable(chip.modeLabel()), chip.bufferFrames(),
                qPrintable(connected.last()));
    EXPECT_TRUE(server->isThisServersDevice(outputDeviceIn(home))) << outputDeviceIn(home).toStdString();
    EXPECT_EQ(chip.bufferFrames(), logged) << "the chip's buffer is not the stream's";
    bridge->stopAudio();
    bridge->dispose();
}

}  // namespace
}  // namespace quillo::app

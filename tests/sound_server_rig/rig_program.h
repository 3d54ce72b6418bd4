#pragma once
// The desktop program run by the sound-server tests, in a fresh home, and what
// they read of it: its audio log and the test hook's steps on its standard output.
#include "sound_server/private_sound_server.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <vector>

namespace quillo::app {

// A program's start on a machine whose cores are all busy takes a while.
constexpr int kStartDeadlineMs = 180000;

QStringList logLines(const QString& home, const QString& containing);
// The audio log's connection lines.
QStringList connections(const QString& home);
// The `bufferFrames=` of a connection line; -1 when it has none.
int bufferFramesOf(const QString& line);
// The output device the audio log's interface sheet names (the default PCM's description).
QString outputDeviceIn(const QString& home);

struct ProgramOptions {
    // On the virtual interface playing `virtualToneHz` at `virtualToneDbfs`, not on the server.
    bool virtualInterface = false;
    double virtualToneHz = 0.0;
    double virtualToneDbfs = 0.0;
    // An X display (":N") to show the window on; offscreen when empty.
    QString display;
    // QUILLO_TEST_STEPS, whose lines the run reads back (see reachedAt).
    QString steps;
};

// The desktop program itself, in a fresh home, until the object goes.
class ProgramRun {
public:
    QString start(const test::PrivateSoundServer& server, const ProgramOptions& options);
    ~ProgramRun() { stop(); }
    void stop();
    bool running() const { return m_process.state() == QProcess::Running; }
    // Whether the program, ended, exited by itself with code 0.
    bool exitedCleanly() const
    {
        return !running() && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    // How the ended program ended: its exit code, or the signal that ended it.
    QString howItEnded() const;
    qint64 pid() const { return m_process.processId(); }
    QString home() const { return m_home.path(); }
    // Waits for the audio log's first connection line (false when the program ends first).
    bool waitForConnection();
    QString standardError() const;
    // When the test hook's line for the `nth` `step` of the list ("QUILLO TEST:
    // <step>…") came, in ms of the run's clock (as read while the event loop
    // ran), and what the line adds; nothing while it has not come.
    std::optional<qint64> reachedAt(const QString& step, QString* said = nullptr, int nth = 1);
    // Every line of the test hook so far: when seen, and the line after "QUILLO TEST: ".
    const std::vector<std::pair<qint64, QString>>& stepLines();
    // The run's clock: ms since the program started (0 before).
    qint64 now() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }

private:
    void readSteps();

    QTemporaryDir m_home;
    QProcess m_process;
    QElapsedTimer m_clock;
    std::vector<std::pair<qint64, QString>> m_stepLines;  // when seen, the line after "QUILLO TEST: "
    QByteArray m_pending;
};

// The RMS of each block of `block` samples of x[from, to).
std::vector<double> blockRms(const std::vector<float>& x, std::size_t from, std::size_t to, int block);
double median(std::vector<double> values);

// The runs of blocks quieter than `threshold` in a block RMS series: where the
// silence is, one gap (a reopen) or many short ones (crackle).
struct SilentRuns {
    std::size_t blocks = 0;
    std::size_t silent = 0;      // blocks in all
    double percent() const { return 100.0 * double(silent) / double(std::max<std::size_t>(blocks, 1)); }
    int gaps = 0;
    int longest = 0;             // blocks
    std::size_t longestAt = 0;   // the index of its first block
};
SilentRuns silentRuns(const std::vector<double>& rms, double threshold);
double dbfs(double amplitude);

}  // namespace quillo::app

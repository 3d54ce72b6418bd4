/*
 * Builds throwaway project trees for the separation tests and supplies the helpers those tests
 * share. In each tree the interpreter is either the fake separation server or a file that cannot
 * run. The other helpers poll /proc to see whether processes still run, wire a bridge whose log
 * lines are collected, write a generated stereo WAV, and read or write whole files. FakeProject
 * builds its whole tree in its constructor through writeText, so a failed write is reported while
 * the fixture is being built.
 */
#include "separation_test_support.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <sndfile.h>

#include <cmath>
#include <numbers>

namespace quillo::app::test {

FakeProject::FakeProject(const QString& behaviour, bool runnable)
{
    // root is a subfolder of the QTemporaryDir, so the whole tree is removed when dir is
    // destroyed.
    root = dir.path() + QStringLiteral("/root");
    QDir().mkpath(root + QStringLiteral("/tools/spleeter_env/venv/bin"));
    QDir().mkpath(root + QStringLiteral("/tools/spleeter_bridge"));
    writeText(root + QStringLiteral("/quillo.project"), "");
    writeText(root + QStringLiteral("/tools/spleeter_bridge/server.py"), behaviour.toUtf8());
    const QString interpreter = root + QStringLiteral("/tools/spleeter_env/venv/bin/python3");
    // A runnable project links the interpreter path to the fake server. Otherwise a plain file
    // without the execute bit sits there, so starting it fails.
    if (runnable)
        QFile::link(QStringLiteral(QUILLO_FAKE_SEPARATION_SERVER), interpreter);
    else
        writeText(interpreter, "not a program");  // no execute bit
}

QString FakeProject::below(int levels) const
{
    QString folder = root;
    // Each level appends one folder named by its index. For example, levels 2 gives root/d0/d1,
    // and levels 0 returns root itself.
    for (int i = 0; i < levels; ++i) folder += QStringLiteral("/d%1").arg(i);
    QDir().mkpath(folder);
    return folder;
}

int FakeProject::startsRecorded() const
{
    // One line per recorded start. A missing file reads as empty, which gives 0.
    return int(readAll(root + QStringLiteral("/tools/spleeter_bridge/server.py.starts")).count('\n'));
}

bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    // The command name in /proc/<pid>/stat is in parentheses and may itself contain ')' or spaces,
    // so the last ')' is used. The state letter sits two bytes after it, past a space.
    const qsizetype close = text.lastIndexOf(')');  // the state follows the command name
    // Zombie ('Z') and dead ('X') states count as not running, as does a pid whose stat file
    // cannot be opened.
    return close >= 0 && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

bool nonRun(const QList<qint64>& pids, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        bool any = false;
        // Stops testing once one pid still runs. An empty list returns true on the first pass.
        for (qint64 pid : pids) any = any || processRuns(pid);
        if (!any) return true;
        if (deadline.hasExpired()) return false;
        // Handles queued Qt events for up to 20 ms between polls, so signals about the processes
        // can be delivered while the test waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

TestBridge::TestBridge(const QString& searchFrom, int readyTimeoutMs, int replyTimeoutMs)
{
    SpleeterBridgeOptions options;
    options.searchFrom = searchFrom;
    options.readyTimeoutMs = readyTimeoutMs;
    options.replyTimeoutMs = replyTimeoutMs;
    // The lambda holds its own copy of the shared_ptr, so the list stays alive for the bridge even
    // if this TestBridge is destroyed first.
    options.logLine = [lines = lines](const QString& line) { lines->append(line); };
    bridge = std::make_shared<SpleeterBridgeSeparationEngine>(options);
}

void writeStereoWav(const QString& path, int rate, double seconds)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Truncates to whole frames. For example, 44100 Hz for 1.5 s gives 66150 frames.
    const auto frames = static_cast<sf_count_t>(rate * seconds);
    std::vector<float> samples(std::size_t(frames) * 2);
    for (sf_count_t n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        const double centre = 0.3 * std::sin(2 * std::numbers::pi * 330.0 * t);
        const double left = 0.2 * std::sin(2 * std::numbers::pi * 550.0 * t);
        // Samples are interleaved left, right. The left channel carries both tones, peaking near
        // 0.5, and the right channel only the 330 Hz one.
        samples[std::size_t(n) * 2] = float(centre + left);
        samples[std::size_t(n) * 2 + 1] = float(centre);
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
}

void writeText(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT in a void helper returns from the helper only, so the calling test goes on after
    // recording the failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty array, the same result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace quillo::app::test

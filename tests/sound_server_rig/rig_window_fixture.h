#pragma once
// What the tests of the desktop program's window on a sound server of their own
// share: the server (QUILLO_TEST_SOUND_SERVER) and an X display at 1280 x 720
// started for each test, ALSA's `default` the server's plug-in, a tone into the
// default input, the default output's monitor recorded, presses through xdotool
// and the test hook's lines read back (QUILLO_TEST_STEPS). A server this machine
// does not have skips the whole program (a failure under CI).
//
// The header badge is read through the test hook: it says "LIVE" while the rig
// plays and something else while the audio is down.
#include "rig_program.h"
#include "sound_server/private_sound_server.h"
#include "x_display.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillo::app {

constexpr int kRate = test::PrivateSoundServer::kRate;
constexpr double kToneHz = 220.0;
constexpr double kToneDbfs = -12.0;
inline const QString kTitle = QStringLiteral("QUILLO Tamiro");
inline const QString kLive = QStringLiteral("LIVE");
// How long the tests hear the rig play before they act on the server: past the
// first seconds after a start, when the driver still watches whether the server keeps up.
constexpr int kPlayingMs = 6000;
// The rig's level is measured over the last of them.
constexpr int kLevelMs = 2000;

// The RMS of x[from, from + frames).
double rmsOf(const std::vector<float>& x, std::size_t from, std::size_t frames);
// The first 20-ms block from `from` on within 20 dB of `level`; -1 when none.
std::int64_t firstHeardBlock(const std::vector<float>& x, std::size_t from, double level);
// The program's processor time so far (user and system, all its threads), in seconds.
double processorSeconds(qint64 pid);
// A list of the snapshot's report: "texts" (what the page shows), "cutTexts" (labels too short for their lines).
QStringList reportList(const QString& prefix, const QString& key);
inline QStringList textsIn(const QString& prefix) { return reportList(prefix, QStringLiteral("texts")); }

class RigWindowTest : public ::testing::Test {
protected:
    // `snapshotStem` begins the names of the test's snapshots.
    explicit RigWindowTest(QString snapshotStem) : m_snapshotStem(std::move(snapshotStem)) {}

    void SetUp() override;
    // Prints the rig's audio log when the test failed.
    void TearDown() override;

    // Where the snapshot `name` goes (<prefix>.png and .json).
    QString snapshot(const QString& name) const;

    // The tone in (the one writeTone() wrote, if any) and the monitor
    // recorded: both clients of the server.
    void startClients();
    // The tone's samples written ahead, for startClients() to start at once.
    void writeTone();
    // The program started with the hook's `steps`, heard playing the tone for
    // kPlayingMs; m_level is the RMS of their last kLevelMs at the monitor.
    void startPlaying(const QString& steps);

    // When the hook saw the badge's "LIVE" come (`shown`) or go at `after` or later; nothing when not yet.
    std::optional<qint64> badge(bool shown, qint64 after);
    // Whether the badge said "LIVE" at `at`, by the hook's last watch line before.
    bool badgeLiveAt(qint64 at);
    // Clicks what the hook placed with its step "at=<text>", once placed within
    // `withinMs`. The run's time when the button was up, or -1.
    qint64 press(const QString& text, int withinMs = 30000);
    // How long after `pressedAt` the hook reached its `nth` `step`; -1 when not within 10 s.
    qint64 answerTo(qint64 pressedAt, const QString& step, int nth = 1);

    test::PrivateSoundServer m_server;
    test::XDisplay m_display;
    std::unique_ptr<test::ToneFeed> m_tone;
    std::unique_ptr<test::MonitorRecording> m_recording;
    ProgramRun m_rig;  // declared last: it ends before the clients, display and server it uses
    double m_level = 0.0;
    qint64 m_recordingFrom = 0;  // when the recorder was started, on the run's clock

private:
    QString m_snapshotStem;
};

}  // namespace quillo::app

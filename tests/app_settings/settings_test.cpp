// The Ajustes tab: the input channel panel's poll on a clock the test holds,
// the device and channel labels, the controller over the recording stand-in
// engine (a channel sent before it is stored, the language switched and
// stored, the diagnostics through a stub opener), and the screen's PNGs.
#include "fake_engine_fixture.h"

#include "features/settings/audio_settings_model.h"
#include "features/settings/settings_screen.h"
#include "features/rig/audio_device_manager.h"
#include "l10n/quillo_locale_notifier.h"
#include "qt/screen_grab.h"
#include "shared/preferences_store.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillo::app;

namespace {

// The watch and the controller take time in microseconds, so one second is a million ticks and the
// 80'000 steps below are 80 ms polls.
constexpr std::int64_t kSecond = 1'000'000;

// Each row is one poll, and the expected signal channel is the one the watch reports after it. A
// tie keeps the current channel. Silence keeps the last channel seen.
TEST(InputChannelWatch, ALouderChannelTakesOverOnlyWhenStrictlyLouder)
{
    InputChannelWatch w;
    const struct {
        QList<double> levels;
        int signal;
    } polls[] = {
        {{0.02, 0.5}, 1},        // only input 2 above 0.03
        {{0.5, 0.5}, 1},         // as loud: input 2 stays
        {{0.6, 0.5}, 0},         // strictly louder: input 1 takes over
        {{0.0, 0.0}, 0},         // silence keeps the last one
        {{0.0, 0.0, 0.2}, 2},    // the last seen beyond nothing louder
    };
    std::int64_t now = 10 * kSecond;
    for (const auto& p : polls) {
        // The clock moves forward before the call, so the first poll runs at 10.08 s. The -1
        // reports no active input to the watch, so only the levels decide the signal channel.
        w.poll(int(p.levels.size()), p.levels, -1, now += 80'000);
        // In the last row the list grows to three inputs, and input 3 at 0.2 is the only one above
        // 0.03, so channel 2 wins.
        EXPECT_EQ(w.signalChannel(), p.signal);
    }
}

// Input 1 chosen, the guitar in input 2: the hint shows once input 1 has been
// silent for more than 2 s (at once when it never had signal), and goes 4 s
// after input 2 falls silent.
TEST(InputChannelWatch, TheWrongInputHintFollowsSilenceAndSignal)
{
    InputChannelWatch w;
    // Choosing input 1 is what arms the hint; with nothing chosen (see `automatic` below) it never
    // shows.
    w.setSelectedChannel(0);
    std::int64_t now = 100 * kSecond;
    // Input 1 has never had signal while input 2 reads 0.4, so the hint appears on this first poll
    // without waiting 2 s.
    w.poll(2, {0.0, 0.4}, 0, now);
    EXPECT_EQ(w.wrongInputHint(now), QStringLiteral("Sem sinal na entrada 1. A guitarra parece estar na entrada 2."));

    // Signal on input 1 clears the hint and restarts its silence timer at this instant.
    w.poll(2, {0.2, 0.4}, 0, now += kSecond);  // input 1 plays too
    EXPECT_FALSE(w.wrongInputHint(now));
    w.poll(2, {0.0, 0.4}, 0, now += kSecond);
    EXPECT_FALSE(w.wrongInputHint(now)) << "1 s of silence";
    // Two seconds plus one microsecond of silence: the limit is strictly more than 2 s, so exactly
    // 2 s would still show nothing.
    w.poll(2, {0.0, 0.4}, 0, now += kSecond + 1);
    EXPECT_TRUE(w.wrongInputHint(now)) << "just over 2 s of silence";

    // The last poll where input 2 was above the threshold; the 4 s hold-off is counted from here.
    const std::int64_t lastSignal = now;
    // Both inputs are silent for 40 × 80 ms = 3.2 s, which is still under 4 s, so the hint stays.
    for (int i = 0; i < 40; ++i) w.poll(2, {0.0, 0.0}, 0, now += 80'000);  // 3.2 s
    EXPECT_TRUE(w.wrongInputHint(now));
    now = lastSignal + 4 * kSecond;
    // At exactly lastSignal + 4 s the hint is gone, so the 4 s boundary itself already hides it.
    w.poll(2, {0.0, 0.0}, 0, now);
    EXPECT_FALSE(w.wrongInputHint(now)) << "4 s after input 2 fell silent";

    InputChannelWatch automatic;  // nothing chosen: no hint
    automatic.poll(2, {0.0, 0.4}, -1, now);
    EXPECT_FALSE(automatic.wrongInputHint(now));
}

TEST(InputChannelWatch, LabelsStatusAndMeters)
{
    // A count of 0 means the interface size is unknown, so input 6 gets no "does not exist" mark
    // in the last case; with 2 inputs it does.
    EXPECT_EQ(channelLabel(-1, 2), QStringLiteral("Automático (acha a entrada com sinal)"));
    EXPECT_EQ(channelLabel(1, 2), QStringLiteral("Entrada 2"));
    EXPECT_EQ(channelLabel(5, 2), QStringLiteral("Entrada 6 (não existe nesta interface)"));
    EXPECT_EQ(channelLabel(5, 0), QStringLiteral("Entrada 6"));

    InputChannelWatch w;
    w.setSelectedChannel(5);
    // Before any poll the watch knows no input count, so the status asks for Live to be opened.
    EXPECT_EQ(w.statusLine(), QStringLiteral("Abra o Live para ver as entradas da interface."));
    // A stored channel is always offered even when unknown. Here it gets a plain label because the
    // count is still 0.
    EXPECT_EQ(w.channelEntries(), (std::vector<ChoiceEntry>{{"-1", channelLabel(-1, 0)}, {"5", "Entrada 6"}}));
    const struct {
        int count, active;
        const char* status;
    } statuses[] = {{1, -1, "Interface com 1 entrada."}, {2, -1, "Usando as entradas 1 e 2."}, {8, 3, "Usando a entrada 4 de 8."}};
    // Empty level lists are enough here: the status depends only on the count and the active
    // input. A count of 8 with active input 3 reads "4 de 8".
    for (const auto& s : statuses) {
        w.poll(s.count, {}, s.active, 0);
        EXPECT_EQ(w.statusLine(), QString::fromUtf8(s.status));
    }
    // Once a count of 2 is known, stored channel 5 gets the "does not exist" label. In automatic
    // mode (-1) every existing input's meter is highlighted, and index 2 is not.
    w.poll(2, {}, -1, 0);
    EXPECT_EQ(w.channelEntries().back(), (ChoiceEntry{"5", "Entrada 6 (não existe nesta interface)"}));
    EXPECT_TRUE(w.meterHighlighted(0) && w.meterHighlighted(1) && !w.meterHighlighted(2));

    // Meters fall to 0.85 of their shown value each poll without a new peak.
    w.poll(2, {1.0, 0.95}, 1, 0);
    // Trace of input 1: a 1.0 peak, then no new peak, so 1.0 × 0.85 = 0.85, then 0.7225.
    w.poll(2, {0.0, 0.0}, 1, 0);
    EXPECT_DOUBLE_EQ(w.meterLevels()[0], 0.85);
    w.poll(2, {0.0, 0.5}, 1, 0);
    EXPECT_DOUBLE_EQ(w.meterLevels()[0], 0.85 * 0.85);
    // On input 2 the decayed 0.95 × 0.85² ≈ 0.686 beats the new 0.5 peak, so the meter shows the
    // larger of the two.
    EXPECT_DOUBLE_EQ(w.meterLevels()[1], std::max(0.5, 0.95 * 0.85 * 0.85));
    // With input 2 active (index 1) only its meter is highlighted.
    EXPECT_TRUE(w.meterHighlighted(1) && !w.meterHighlighted(0));
}

TEST(AudioDeviceEntries, LabelsEveryCase)
{
    // A non-empty sentinel adds the system-default entry right after "Automático", whose id is
    // empty.
    const QString sentinel = QStringLiteral("__QUILLO_WINDOWS_DEFAULT__");
    const QList<QuilloAudioDevice> devices{{"hw:CARD=Sim,DEV=0", "QUILLO Simulated Interface", true},
                                           {"hw:CARD=USB,DEV=0", "Interface USB", false}};
    using E = std::vector<ChoiceEntry>;
    const struct {
        const char* name;
        QString sentinel;
        QList<QuilloAudioDevice> devices;
        QString selected;
        E entries;
    } cases[] = {
        {"listed", sentinel, devices, "hw:CARD=USB,DEV=0",
         E{{"", "Automático (padrão)"}, {sentinel, "Linux Default"},
           {"hw:CARD=Sim,DEV=0", "QUILLO Simulated Interface (padrão do Linux)"}, {"hw:CARD=USB,DEV=0", "Interface USB"}}},
        {"stored, unplugged", sentinel, devices, "hw:CARD=Old,DEV=0",
         E{{"", "Automático (padrão)"}, {sentinel, "Linux Default"},
           {"hw:CARD=Sim,DEV=0", "QUILLO Simulated Interface (padrão do Linux)"}, {"hw:CARD=USB,DEV=0", "Interface USB"},
           {"hw:CARD=Old,DEV=0", "Dispositivo salvo (não conectado agora)"}}},
        {"no list", sentinel, {}, "hw:CARD=Old,DEV=0",
         E{{"", "Automático (padrão)"}, {sentinel, "Linux Default"},
           {"hw:CARD=Old,DEV=0", "Dispositivo salvo (não conectado agora)"}}},
        {"no sentinel", "", {}, "", E{{"", "Automático (padrão)"}}},
        {"sentinel chosen", sentinel, {}, sentinel, E{{"", "Automático (padrão)"}, {sentinel, "Linux Default"}}},
    };
    // Rules the table checks: a device flagged true gets "(padrão do Linux)". A selected id
    // missing from the list is appended as saved but not connected. Selecting the sentinel adds
    // nothing. An empty sentinel leaves only "Automático".
    for (const auto& c : cases) EXPECT_EQ(audioDeviceEntries(c.sentinel, c.devices, c.selected), c.entries) << c.name;
}

class SettingsControllerTest : public ::testing::Test {
protected:
    SettingsControllerTest()
    {
        // The scripted engine reports the simulated interface for capture and render, two inputs
        // with only input 2 sounding, and input 1 active.
        fake.script("capture_devices", "hw:CARD=Sim,DEV=0\tQUILLO Simulated Interface\t1\n");
        fake.script("render_devices", "hw:CARD=Sim,DEV=0\tQUILLO Simulated Interface\t1\n");
        fake.script("input_channels", "2");
        fake.script("input_levels", "0.0,0.4");
        fake.script("active_input", "0");
    }
    SettingsController::Options options()
    {
        SettingsController::Options o;
        // The bridge is reached through a lambda, so the controller always uses the fixture's
        // current engine.
        o.bridge = [this]() -> QuilloEngineBridge& { return *engine; };
        o.preferences = &preferences;
        o.locale = &locale;
        o.clockUs = [this] { return now; };
        // Every open target is recorded; `openSucceeds` decides what the opener returns.
        o.open = [this](const QString& target) {
            opened << target;
            return openSucceeds;
        };
        o.copy = [this](const QString& text) { copied = text; };
        o.supportEmail = QStringLiteral("suporte@quillo.invalid");
        o.startPolling = false;
        return o;
    }
    QString preferencesFile() const { return dir.filePath(QStringLiteral("prefs.json")); }

    quillo::test::FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> engine = fake.bridge();
    // Members start in declaration order, so `dir` must come before `preferences`, whose file name
    // it supplies, and `preferences` before `locale`.
    QTemporaryDir dir;
    PreferencesStore preferences{preferencesFile()};
    QuilloLocaleNotifier locale{preferences};
    std::int64_t now = 50 * kSecond;
    QStringList opened;
    bool openSucceeds = true;
    QString copied;
};

TEST_F(SettingsControllerTest, AChannelIsSentBeforeItIsStoredAndUseAutomaticSendsMinusOne)
{
    SettingsScreen screen(options(), {});
    SettingsController& c = screen.controller();
    // Clearing after the choice leaves only the poll's calls; the status then reads active input 0
    // from the script.
    c.chooseChannel(0);
    fake.clearCalls();
    c.pollOnce();
    EXPECT_EQ(screen.statusLabel()->text(), QStringLiteral("Usando a entrada 1 de 2."));
    EXPECT_TRUE(screen.hintLabel()->isVisibleTo(&screen));
    EXPECT_EQ(screen.hintLabel()->text(), QStringLiteral("Sem sinal na entrada 1. A guitarra parece estar na entrada 2."));

    fake.clearCalls();
    fake.script("active_input", "-1");
    screen.useAutomaticButton()->click();
    // The engine gets -1 as the first call after the click, before the read-back below shows it
    // stored.
    EXPECT_EQ(fake.callsSinceClear().front(), "quillo_engine_set_input_channel(-1)");
    EXPECT_EQ(QuilloAudioDeviceManager(preferences).selectedInputChannel(), -1);
    c.pollOnce();
    EXPECT_EQ(screen.statusLabel()->text(), QStringLiteral("Usando as entradas 1 e 2."));
    EXPECT_FALSE(screen.hintLabel()->isVisibleTo(&screen));
    // Read back by a new store on the same file.
    PreferencesStore again(preferencesFile());
    // A fresh store on the same file proves the value reached disk, not just memory.
    EXPECT_EQ(QuilloAudioDeviceManager(again).selectedInputChannel(), -1);
}

TEST_F(SettingsControllerTest, ADeviceChoiceIsStoredWithTheRestartNoticeAndSentNowhere)
{
    SettingsScreen screen(options(), {});
    QStringList notices;
    QObject::connect(&screen.controller(), &SettingsController::notice, [&](const QString& t) { notices << t; });
    // Three entries: "Automático", the sentinel default and the simulated interface.
    ASSERT_EQ(screen.captureBox()->count(), 3);
    EXPECT_EQ(screen.captureBox()->itemText(2), QStringLiteral("QUILLO Simulated Interface (padrão do Linux)"));
    fake.clearCalls();
    screen.captureBox()->activated(2);
    screen.renderBox()->activated(1);
    // A device choice sends nothing to the engine and waits for a restart. Each of the two choices
    // raises the same notice.
    for (const auto& call : fake.callsSinceClear()) EXPECT_EQ(call.find("set_preferred"), std::string::npos) << call;
    EXPECT_EQ(notices, (QStringList{QStringLiteral("Dispositivo salvo. Reinicie o QUILLO para aplicar."),
                                    QStringLiteral("Dispositivo salvo. Reinicie o QUILLO para aplicar.")}));
    PreferencesStore again(preferencesFile());
    EXPECT_EQ(QuilloAudioDeviceManager(again).selectedCaptureId(), QStringLiteral("hw:CARD=Sim,DEV=0"));
    EXPECT_EQ(QuilloAudioDeviceManager(again).selectedRenderId(), QStringLiteral("__QUILLO_WINDOWS_DEFAULT__"));
}

TEST_F(SettingsControllerTest, EnglishSwitchesTheTitleAtOnceAndIsStored)
{
    SettingsScreen screen(options(), {});
    EXPECT_EQ(screen.titleLabel()->text(), QStringLiteral("CONFIGURAÇÕES"));
    EXPECT_FALSE(quillo::test::grabPng(screen, QStringLiteral("settings_pt"), QSize(900, 1100)).isEmpty());
    screen.localeChip(QuilloLocale::en)->click();
    EXPECT_EQ(screen.titleLabel()->text(), QStringLiteral("SETTINGS"));
    // The language is written to the file at the moment of the click.
    EXPECT_EQ(PreferencesStore(preferencesFile()).getString(QuilloLocaleNotifier::kPreferenceKey), QStringLiteral("en"));
    screen.controller().pollOnce();
    EXPECT_FALSE(quillo::test::grabPng(screen, QStringLiteral("settings_en"), QSize(900, 1100)).isEmpty());
}

TEST_F(SettingsControllerTest, DiagnosticsReportWhatCouldNotBeDone)
{
    SettingsController c(options());
    QStringList notices;
    QObject::connect(&c, &SettingsController::notice, [&](const QString& t) { notices << t; });
    EXPECT_EQ(c.diagnosticHint(), QStringLiteral("Sem som ou com problema de áudio? Abra a pasta, anexe o arquivo "
                                                 "quillo_audio.log num e-mail e envie para suporte@quillo.invalid."));
    // With no log path, the only result is the "unavailable" notice; no open is attempted, which
    // is why four targets are recorded in all.
    c.openDiagnosticFolder();  // no log path
    fake.script("log_path", "/tmp/quillo-logs/quillo_audio.log");
    openSucceeds = false;
    // Failed opens give notices naming the folder, which is the log file's directory. A failed
    // mail client points to the copy button. Successful opens give no notice.
    c.openDiagnosticFolder();
    c.writeEmail();
    c.copySupportEmail();
    openSucceeds = true;
    c.openDiagnosticFolder();
    c.writeEmail();
    EXPECT_EQ(notices, (QStringList{QStringLiteral("Arquivo de diagnóstico indisponível."),
                                    QStringLiteral("Não foi possível abrir a pasta: /tmp/quillo-logs"),
                                    QStringLiteral("Nenhum programa de e-mail configurado. Use \"Copiar e-mail do suporte\"."),
                                    QStringLiteral("E-mail do suporte copiado: suporte@quillo.invalid")}));
    EXPECT_EQ(copied, QStringLiteral("suporte@quillo.invalid"));
    // The first two recorded targets are the failed attempts; the successful ones repeat them,
    // with the subject percent-encoded in the mailto link.
    EXPECT_EQ(opened.mid(2), (QStringList{QStringLiteral("/tmp/quillo-logs"),
                                          QStringLiteral("mailto:suporte@quillo.invalid?subject=Diagnostico%20QUILLO%20Guitar")}));
}

}  // namespace

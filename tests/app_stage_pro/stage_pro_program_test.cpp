// The desktop program started with a fresh home on the virtual interface, with
// a routing already saved for it: the live screen's start puts it into the
// engine without any screen of Stage Pro, or leaves it out when it does not fit.
#include "features/stage_pro/stage_pro_store.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillo::app;

namespace {

const QString kInterface = QStringLiteral("QUILLO Simulated Interface");

StageOutput output(int channel, StageRole role, StageMode mode, double clickDb)
{
    StageOutput o;
    o.channel = channel;
    o.channels = channel >= 2 ? 2 : 1;
    o.role = role;
    o.mode = mode;
    o.clickDb = clickDb;
    return o;
}

class StageProProgram : public ::testing::Test {
protected:
    // Saves `config` where the program keeps its preferences in the test's home.
    void saveRouting(const StageProConfig& config)
    {
        const QString folder = m_home.path() + QStringLiteral("/.local/share/QUILLO/QUILLO Tamiro");
        QDir().mkpath(folder);
        PreferencesStore preferences(folder + QStringLiteral("/quillo_preferences.json"));
        QuilloStageProStore::save(kInterface, config, preferences);
    }

    // Runs the program until its audio log holds every one of `until`, then
    // ends it; the log's text. Lines written by the program and by the engine
    // can reach the log in either order, so each one is waited for.
    QString runUntilLogged(const QStringList& until)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) env.remove(QString::fromLatin1(name));
        const QString home = m_home.path();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUILLO_AUDIO_HOST"), QStringLiteral("virtual"));
        env.insert(QStringLiteral("QUILLO_VIRTUAL_CLOCK"), QStringLiteral("own"));  // no input lost when late
        env.insert(QStringLiteral("QUILLO_VIRTUAL_INPUT_DBFS"), QStringLiteral("silence"));

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(QUILLO_PROGRAM_DIR "/quillo_tamiro"), {});
        EXPECT_TRUE(program.waitForStarted(10000));
        const QString logFile = home + QStringLiteral("/.local/share/QUILLO/Tamiro/logs/quillo_audio.log");
        QString log;
        QElapsedTimer clock;
        clock.start();
        // Generous: on a machine whose cores are all busy the start takes a while.
        while (clock.elapsed() < 90000 && program.state() == QProcess::Running) {
            QFile file(logFile);
            if (file.open(QIODevice::ReadOnly)) log = QString::fromUtf8(file.readAll());
            if (std::ranges::all_of(until, [&](const QString& line) { return log.contains(line); })) break;
            program.waitForFinished(100);
        }
        const bool running = program.state() == QProcess::Running;
        program.kill();
        program.waitForFinished(10000);
        EXPECT_TRUE(running) << "the program ended early:\n" << program.readAll().toStdString();
        for (const QString& line : until)
            EXPECT_TRUE(log.contains(line)) << "not in the audio log: " << line.toStdString() << "\n" << log.toStdString();
        return log;
    }

private:
    QTemporaryDir m_home;
};

TEST_F(StageProProgram, ARoutingSavedForTheInterfaceIsOnAfterTheStart)
{
    saveRouting({.enabled = true,
                 .outputs = {output(0, StageRole::foh, StageMode::sum, -60), output(1, StageRole::monitor, StageMode::mute, -6)},
                 .clickOn = true});
    runUntilLogged({QStringLiteral("STAGE_PRO config: LIGADO saidas=2"),
                    QStringLiteral("STAGE_PRO aplicado de \"QUILLO Simulated Interface\" (2 saidas)"),
                    // The engine's own account of what it took, output by output.
                    QStringLiteral("STAGE_PRO saida2 canais=2-2 funcao=1 modo=4")});
}

TEST_F(StageProProgram, ARoutingThatNeedsOutputsThreeAndFourIsNotSent)
{
    saveRouting({.enabled = true,
                 .outputs = {output(0, StageRole::foh, StageMode::sum, -60), output(2, StageRole::monitor, StageMode::stereo, -9)}});
    const QString log = runUntilLogged(
        {QStringLiteral("STAGE_PRO salvo para \"QUILLO Simulated Interface\" nao cabe em 2 saidas: mantido desligado")});
    // Both reach the log in the order they were made: a block sent before the
    // note would already show.
    EXPECT_FALSE(log.contains(QStringLiteral("STAGE_PRO config:"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("STAGE_PRO aplicado")));
}

}  // namespace

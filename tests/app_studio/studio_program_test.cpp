// The program itself on /studio: the test hook goes to the tab once the live
// screen has started the audio and takes its snapshot once the tab plays (its
// PAUSE shows); the report lists the tab's texts.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(StudioProgram, TheStudioRouteShowsTheTabWithTheAudioPlaying)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR"}) env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUILLO_AUDIO_HOST"), QStringLiteral("virtual"));
    env.insert(QStringLiteral("QUILLO_TEST_STEPS"), QStringLiteral("audio; /studio; text=PAUSE"));
    const QString prefix = QStringLiteral(QUILLO_BINARY_DIR "/screenshots/quillo_tamiro_studio");
    QDir().mkpath(QFileInfo(prefix).absolutePath());
    QFile::remove(prefix + QStringLiteral(".json"));
    QFile::remove(prefix + QStringLiteral(".png"));
    env.insert(QStringLiteral("QUILLO_TEST_SNAPSHOT"), prefix);

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUILLO_PROGRAM_DIR "/quillo_tamiro"), {});
    // The hook gives up on a step 90 s after the window shows; the start before that takes a while on a busy machine.
    ASSERT_TRUE(program.waitForFinished(180000)) << "the program did not end after its snapshot";
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    QFile file(prefix + QStringLiteral(".json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_FALSE(report.contains(QStringLiteral("waitingFor"))) << report[QStringLiteral("waitingFor")].toString().toStdString();
    EXPECT_EQ(report[QStringLiteral("location")].toString(), QStringLiteral("/studio"));
    const QJsonArray texts = report[QStringLiteral("texts")].toArray();
    for (const char* text : {"STUDIO", "SIGNAL CHAIN", "QUICK CONTROLS", "SOLO BOOST", "WORSHIP AMBIENTE", "PAUSE"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text << "\n" << QJsonDocument(texts).toJson().toStdString();
}

}  // namespace

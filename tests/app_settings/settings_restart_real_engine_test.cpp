// Each setting of the Ajustes tab changed on the screen over the real engine on
// the virtual interface (QUILLO_AUDIO_HOST=virtual, its tone on input 2), then
// everything torn down and started again from the same preferences file: a new
// store, a new engine, the live screen's start sequence. The setting is shown
// again and the engine uses it.
#include "live_screen_fixture.h"
#include "qt/wait_until.h"

#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"
#include "features/live_screen/live_screen_controller.h"
#include "features/settings/settings_screen.h"
#include "l10n/quillo_locale_notifier.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace quillo::app;

namespace {

constexpr int kDeadlineMs = 20000;
const QString kSimulated = QStringLiteral("hw:CARD=Sim,DEV=0");

// What one start of the program makes for the audio and the Ajustes tab: the
// preferences store on the file, the language read from it, a new engine
// started by the live screen's start sequence, and the settings screen over them.
struct ProgramRun {
    ProgramRun(const QString& preferencesFile, const QString& home)
        : preferences(preferencesFile),
          locale(preferences),
          assets(QString::fromUtf8(QUILLO_PROGRAM_DIR) + "/data"),
          bridge(QuilloEngineBridge::create(EngineApi::open(QUILLO_REAL_ENGINE_PATH)))
    {
        auto engine = [this]() -> QuilloEngineBridge& { return *bridge; };
        live = std::make_unique<LiveScreenController>(quillo::test::quietLiveOptions(engine, preferences, assets, home),
                                                      LiveScreenArguments{});
        live->start();
        started = quillo::test::waitUntil([this] { return live->isStarted(); }, kDeadlineMs) && bridge->audioRunning();
        SettingsController::Options options;
        options.bridge = engine;
        options.preferences = &preferences;
        options.locale = &locale;
        options.startPolling = false;  // polled by the test
        screen = std::make_unique<SettingsScreen>(std::move(options), SettingsScreen::Pages{});
    }
    ~ProgramRun()
    {
        screen.reset();
        live.reset();
        bridge->stopAudio();
        bridge->dispose();
    }
    SettingsController& settings() const { return screen->controller(); }

    PreferencesStore preferences;
    QuilloLocaleNotifier locale;
    AssetBundle assets;
    std::unique_ptr<QuilloEngineBridge> bridge;
    std::unique_ptr<LiveScreenController> live;
    std::unique_ptr<SettingsScreen> screen;
    bool started = false;
};

// The engine's audio log is the process's, opened once in the first home that
// asks for it; the suite keeps one home so the log stays where it can be read.
class SettingsRestartRealEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("QUILLO_AUDIO_HOST", "virtual");
        qputenv("QUILLO_VIRTUAL_CLOCK", "own");  // a late audio thread loses no input
        s_home = new quillo::test::ScopedHome;
    }
    static void TearDownTestSuite()
    {
        delete s_home;
        s_home = nullptr;
        qunsetenv("QUILLO_VIRTUAL_CLOCK");
        qunsetenv("QUILLO_AUDIO_HOST");
    }
    std::unique_ptr<ProgramRun> startProgram() const
    {
        const QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        return std::make_unique<ProgramRun>(s_home->path() + "/" + name + "_preferences.json", s_home->path());
    }

    static quillo::test::ScopedHome* s_home;
};

quillo::test::ScopedHome* SettingsRestartRealEngine::s_home = nullptr;

// The audio log's text from byte `from` on, once it holds every one of `wanted`
// (or the deadline passed).
QString logTextWith(const QString& path, qint64 from, const QStringList& wanted)
{
    QString text;
    quillo::test::waitUntil(
        [&] {
            QFile log(path);
            if (!log.open(QIODevice::ReadOnly) || !log.seek(from)) return false;
            text = QString::fromUtf8(log.readAll());
            return std::all_of(wanted.begin(), wanted.end(), [&](const QString& w) { return text.contains(w); });
        },
        kDeadlineMs);
    return text;
}

TEST_F(SettingsRestartRealEngine, EnglishIsShownAgainAfterARestart)
{
    {
        const auto run = startProgram();
        ASSERT_TRUE(run->started);
        EXPECT_EQ(run->screen->titleLabel()->text().toStdString(), "CONFIGURAÇÕES");
        run->screen->localeChip(QuilloLocale::en)->click();
        EXPECT_EQ(run->screen->titleLabel()->text().toStdString(), "SETTINGS");
    }
    const auto again = startProgram();
    ASSERT_TRUE(again->started);
    EXPECT_EQ(again->locale.locale(), QuilloLocale::en);
    EXPECT_EQ(again->screen->titleLabel()->text().toStdString(), "SETTINGS");
}

TEST_F(SettingsRestartRealEngine, TheVirtualInterfaceChosenInAndOutIsOpenedByTheNextStart)
{
    QString logPath;
    qint64 logSize = 0;
    {
        const auto run = startProgram();
        ASSERT_TRUE(run->started);
        logPath = run->bridge->diagnosticLogPath();
        ASSERT_FALSE(logPath.isEmpty());
        const QString automatic = QStringLiteral("escolha salva: entrada=automatico saida=automatico canal=automatico");
        ASSERT_TRUE(logTextWith(logPath, 0, {automatic}).contains(automatic));

        SettingsScreen& screen = *run->screen;
        const int capture = screen.captureBox()->findData(kSimulated);
        const int render = screen.renderBox()->findData(kSimulated);
        ASSERT_GE(capture, 0);
        ASSERT_GE(render, 0);
        screen.captureBox()->activated(capture);
        screen.renderBox()->activated(render);
        logSize = QFile(logPath).size();
    }
    const auto again = startProgram();
    ASSERT_TRUE(again->started);
    const QString saved = QStringLiteral("escolha salva: entrada=hw:CARD=Sim,DEV=0 saida=hw:CARD=Sim,DEV=0 canal=automatico");
    const QString connected = QStringLiteral("captureId=hw:CARD=Sim,DEV=0 renderId=hw:CARD=Sim,DEV=0");
    const QString lines = logTextWith(logPath, logSize, {saved, connected});
    EXPECT_TRUE(lines.contains(saved)) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QRegularExpression(QStringLiteral("conectado: .*") + QRegularExpression::escape(connected))))
        << lines.toStdString();

    SettingsScreen& screen = *again->screen;
    for (QComboBox* box : {screen.captureBox(), screen.renderBox()}) {
        EXPECT_EQ(box->currentData().toString().toStdString(), kSimulated.toStdString());
        EXPECT_EQ(box->currentText().toStdString(), "QUILLO Simulated Interface (padrão do Linux)");
    }
}

TEST_F(SettingsRestartRealEngine, InputOneIsUsedAtOnceAndAfterARestart)
{
    // The automatic choice follows the tone to input 2, so input 1 is seen only when chosen.
    {
        const auto run = startProgram();
        ASSERT_TRUE(run->started);
        ASSERT_TRUE(quillo::test::waitUntil([&] { return run->bridge->activeInputChannel() == 1; }, kDeadlineMs))
            << "the automatic choice did not find the tone on input 2";

        SettingsScreen& screen = *run->screen;
        run->settings().pollOnce();
        const int first = screen.channelBox()->findData(QStringLiteral("0"));
        ASSERT_GE(first, 0);
        EXPECT_EQ(screen.channelBox()->itemText(first).toStdString(), "Entrada 1");
        screen.channelBox()->activated(first);
        EXPECT_TRUE(quillo::test::waitUntil([&] { return run->bridge->activeInputChannel() == 0; }, kDeadlineMs))
            << "the engine still plays input " << run->bridge->activeInputChannel() + 1;
        run->settings().pollOnce();
        EXPECT_EQ(screen.statusLabel()->text().toStdString(), "Usando a entrada 1 de 2.");
    }

    const auto again = startProgram();
    ASSERT_TRUE(again->started);
    // Input 2's peak read twice: the block the first read saw has been
    // through the choice, where the automatic one would have moved to input 2.
    int heard = 0;
    ASSERT_TRUE(quillo::test::waitUntil(
        [&] {
            const QList<double> levels = again->bridge->readInputLevels();
            if (levels.size() >= 2 && levels[1] > 0.03) ++heard;
            return heard >= 2;
        },
        kDeadlineMs));
    EXPECT_EQ(again->bridge->activeInputChannel(), 0);
    SettingsScreen& screen = *again->screen;
    again->settings().pollOnce();
    EXPECT_EQ(screen.channelBox()->currentText().toStdString(), "Entrada 1");
    EXPECT_EQ(screen.statusLabel()->text().toStdString(), "Usando a entrada 1 de 2.");
}

}  // namespace

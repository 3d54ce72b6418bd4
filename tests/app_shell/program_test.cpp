// The desktop program itself, started from the program folder.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(QUILLO_PROGRAM_DIR "/quillo_tamiro");
// Like xvfb-run -a, with a server of its own that is gone when it returns.
const QString kXServerRun = QStringLiteral(QUILLO_X_SERVER_RUN);
// A run waits for its steps up to 90 s after its window shows; on a machine
// whose cores are all busy the start before that takes a while too.
constexpr int kProgramDeadlineMs = 180000;

struct ProgramRun {
    int exitCode = -1;
    bool finished = false;
    QString out, err;
};

// An environment without any display, with HOME and the XDG folders private to the test.
QProcessEnvironment cleanEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QDir().mkpath(home + QStringLiteral("/run"));
    // Under the sanitizer build: leaks of system libraries are not the program's.
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" QUILLO_SOURCE_DIR "/tests/app_shell/lsan.supp"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return env;
}

ProgramRun runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    ProgramRun result;
    result.finished = process.waitForFinished(kProgramDeadlineMs);
    if (!result.finished) process.kill();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Asks the run for a snapshot at build/screenshots/<name>.png and .json (old
// ones removed), taken once the run has gone through `steps` (see the program's
// test hook: "audio", "text=…", "gone=…" and routes, separated by ";").
QString requestSnapshot(QProcessEnvironment& env, const QString& name, const QString& steps)
{
    const QString prefix = QStringLiteral(QUILLO_BINARY_DIR "/screenshots/") + name;
    QDir().mkpath(QFileInfo(prefix).absolutePath());
    QFile::remove(prefix + QStringLiteral(".png"));
    QFile::remove(prefix + QStringLiteral(".json"));
    env.insert(QStringLiteral("QUILLO_TEST_SNAPSHOT"), prefix);
    env.insert(QStringLiteral("QUILLO_TEST_STEPS"), steps);
    return prefix;
}

// The run's report; a step it never reached fails the test here.
QJsonObject readReport(const QString& prefix)
{
    QFile file(prefix + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no report at " << prefix.toStdString();
        return {};
    }
    const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_FALSE(report.contains(QStringLiteral("waitingFor")))
        << "step not reached: " << report[QStringLiteral("waitingFor")].toString().toStdString() << "\n"
        << QJsonDocument(report[QStringLiteral("texts")].toArray()).toJson().toStdString();
    return report;
}

// One run that ends by itself after its snapshot; its report.
QJsonObject runToSnapshot(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                          const QString& prefix, QString* log = nullptr)
{
    const ProgramRun r = runProgram(program, args, env);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    if (log != nullptr) *log = r.out + r.err;
    return readReport(prefix);
}

// Reads the program's standard output until `line` comes; false when it ends
// first or `ms` pass.
bool waitForLine(QProcess& process, const QString& line, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (true) {
        while (process.canReadLine())
            if (QString::fromUtf8(process.readLine()).trimmed() == line) return true;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0 || process.state() != QProcess::Running) return false;
        process.waitForReadyRead(int(left));
    }
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

// The screenshot shows the dark page above the navigation bar, with the
// selection indicator (orange at 16 % over the bar) behind the Live tab only.
void expectDarkShellWithLiveSelected(const QString& png, double scale)
{
    const QImage image(png);
    ASSERT_FALSE(image.isNull()) << png.toStdString();
    const double width = image.width() / scale, height = image.height() / scale;  // logical
    auto at = [&](double x, double y) { return image.pixelColor(int(x * scale), int(y * scale)); };

    const QColor page(0x0B, 0x0D, 0x12), bar(0x1F, 0x24, 0x2F), indicator(67, 47, 46);
    EXPECT_TRUE(near(at(6, height * 0.5), page)) << at(6, height * 0.5).name().toStdString();
    EXPECT_TRUE(near(at(width * 0.4, height - 4), bar)) << at(width * 0.4, height - 4).name().toStdString();

    // Four equal tabs across the bar (8 px margins, 8 px apart); the indicator is
    // 64 x 32 from 12 px below the bar's top, the icon 24 px in its middle.
    const double tabWidth = (width - 16 - 24) / 4;
    const double indicatorY = height - 80 + 28;
    for (int tab = 0; tab < 4; ++tab) {
        const double centre = 8 + tab * (tabWidth + 8) + tabWidth / 2;
        const QColor seen = at(centre - 26, indicatorY);
        EXPECT_TRUE(near(seen, tab == 0 ? indicator : bar)) << "tab " << tab << ": " << seen.name().toStdString();
    }
}

TEST(DesktopProgram, WithoutADisplayItExitsWithOneLine)
{
    QTemporaryDir home;
    const ProgramRun r = runProgram(kProgram, {}, cleanEnvironment(home.path()));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("QUILLO Tamiro:"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

// Options are answered before any display, lock, window or engine: without a
// display, "--version" and "--help" print one line and give 0, an unknown
// option gives 2 with the usage, and none is taken for a pack.
TEST(DesktopProgram, OptionsAreAnsweredWithoutADisplayAndNeverOpenedAsPacks)
{
    const struct {
        QStringList arguments;
        int exitCode;
        QString out, err;
    } cases[] = {
        {{"--version"}, 0, QStringLiteral("QUILLO Tamiro " QUILLO_VERSION "\n"), {}},
        {{"--help"}, 0, QStringLiteral("Uso: quillo_tamiro [--help | --version] [ARQUIVO.quillo]\n"), {}},
        {{"--bogus"}, 2, {},
         QStringLiteral("QUILLO Tamiro: opção desconhecida: --bogus\n"
                        "Uso: quillo_tamiro [--help | --version] [ARQUIVO.quillo]\n")},
        {{"-platform", "offscreen", "--bogus"}, 2, {},
         QStringLiteral("QUILLO Tamiro: opção desconhecida: --bogus\n"
                        "Uso: quillo_tamiro [--help | --version] [ARQUIVO.quillo]\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir home;
        const ProgramRun r = runProgram(kProgram, c.arguments, cleanEnvironment(home.path()));
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(QDir(home.path() + QStringLiteral("/.local/share")).exists())
            << "nothing was started: not even the lock of the support folder";
    }
}

// Qt scales the logical geometry itself: at 1.5 the normal geometry stays
// (10, 10) 1280 x 720 logical, which the screen shows as (15, 15) 1920 x 1080.
TEST(DesktopProgram, ShowsTheShellScaledByQtAndExitsZeroWhenClosed)
{
    QTemporaryDir home;
    QProcessEnvironment env = cleanEnvironment(home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    const QString prefix = requestSnapshot(env, QStringLiteral("quillo_tamiro_offscreen"), QStringLiteral("audio"));

    const QJsonObject report = runToSnapshot(kProgram, {}, env, prefix);
    EXPECT_EQ(report[QStringLiteral("title")].toString(), QStringLiteral("QUILLO Tamiro"));
    EXPECT_EQ(report[QStringLiteral("normalGeometry")].toArray(), (QJsonArray{10, 10, 1280, 720}));
    EXPECT_DOUBLE_EQ(report[QStringLiteral("devicePixelRatio")].toDouble(), 1.5);
    EXPECT_TRUE(report[QStringLiteral("visible")].toBool());
    EXPECT_EQ(report[QStringLiteral("location")].toString(), QStringLiteral("/live"));
    EXPECT_EQ(report[QStringLiteral("selectedTab")].toString(), QStringLiteral("Live"));
    expectDarkShellWithLiveSelected(prefix + QStringLiteral(".png"), 1.5);
}

// The program's own tests reach any route: the router goes there once the live
// screen has started, and the report lists the texts of the page then shown.
TEST(DesktopProgram, ATestRouteIsShownAndItsTextsReported)
{
    QTemporaryDir home;
    QProcessEnvironment env = cleanEnvironment(home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUILLO_AUDIO_HOST"), QStringLiteral("virtual"));
    const QString prefix =
        requestSnapshot(env, QStringLiteral("quillo_tamiro_route"), QStringLiteral("audio; /credits; text=CRÉDITOS"));

    const QJsonObject report = runToSnapshot(kProgram, {}, env, prefix);
    EXPECT_EQ(report[QStringLiteral("location")].toString(), QStringLiteral("/credits"));
    const QJsonArray texts = report[QStringLiteral("texts")].toArray();
    const QString shown = QJsonDocument(texts).toJson();
    EXPECT_TRUE(texts.contains(QStringLiteral("CRÉDITOS"))) << shown.toStdString();
    // The scripts that make our own amplifier models and cabinets, on their cards.
    EXPECT_TRUE(shown.contains(QStringLiteral("tools/train_builtin_models.py"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("tools/make_cabinet_irs.py"))) << shown.toStdString();
    // The navigation bar is the shell's, not the page's.
    EXPECT_FALSE(texts.contains(QStringLiteral("Studio"))) << QJsonDocument(texts).toJson().toStdString();
}

// A song library with one show three days ahead holding three songs, written
// by Python's sqlite3 from the schema.
const char* const kLibraryScript = R"py(
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
db.executescript("""
CREATE TABLE "library_tracks" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "title" TEXT NOT NULL,
  "artist" TEXT NULL, "local_file_path" TEXT NOT NULL, "file_hash" TEXT NOT NULL UNIQUE,
  "duration_seconds" REAL NULL, "format" TEXT NOT NULL, "added_at" INTEGER NOT NULL);
CREATE TABLE "shows" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "name" TEXT NOT NULL,
  "created_at" INTEGER NOT NULL, "scheduled_at" INTEGER NULL);
CREATE TABLE "setlist_items" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
  "show_id" INTEGER NOT NULL REFERENCES shows (id), "track_id" INTEGER NOT NULL REFERENCES library_tracks (id),
  "position" INTEGER NOT NULL, "preset_id" TEXT NULL, "bpm" REAL NULL, "musical_key" TEXT NULL, "tuning" TEXT NULL);
PRAGMA user_version = 2;
""")
now = int(time.time())
for i in range(3):
    db.execute("insert into library_tracks (title, local_file_path, file_hash, format, added_at) values (?,?,?,?,?)",
               ("Faixa %d" % i, "/nada/%d.wav" % i, ("%064x" % (i + 1)), "wav", now))
db.execute("insert into shows (name, created_at, scheduled_at) values (?,?,?)", ("Festa Junina", now, now + 3 * 86400))
for i in range(3):
    db.execute("insert into setlist_items (show_id, track_id, position) values (1, ?, ?)", (i + 1, i))
db.commit()
)py";

// The Perfil tab of a fresh installation whose song library and preferences
// were written by other programs (Python's sqlite3 and a JSON file): the name,
// the next show with its songs and the backup of today, under an X server.
TEST(DesktopProgram, TheProfileTabShowsTheMusicianTheNextShowAndTheBackup)
{
    QTemporaryDir home;
    const QString support = home.path() + QStringLiteral("/.local/share/QUILLO/QUILLO Tamiro");
    ASSERT_TRUE(QDir().mkpath(support));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kLibraryScript), support + QStringLiteral("/quillo_music.sqlite")});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile preferences(support + QStringLiteral("/quillo_preferences.json"));
    ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
    const QString today = QDateTime::currentDateTime().addSecs(-30).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    preferences.write(QJsonDocument(QJsonObject{{QStringLiteral("quillo_musician_name_v1"), QStringLiteral("ana")},
                                                {QStringLiteral("quillo_last_backup_at_v1"), today}})
                          .toJson(QJsonDocument::Compact));
    preferences.close();

    // Under an X server, as on a real desktop; the offscreen platform when there is none.
    QProcessEnvironment env = cleanEnvironment(home.path());
    env.insert(QStringLiteral("QUILLO_AUDIO_HOST"), QStringLiteral("virtual"));
    // The page reads the library and the preferences once shown: each text is waited for.
    const QString prefix = requestSnapshot(
        env, QStringLiteral("quillo_tamiro_profile"),
        QStringLiteral("audio; /profile; text=ana; text=PRÓXIMO SHOW; text=Festa Junina; text=3 músicas"));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty() && qgetenv("CI") == "true") FAIL() << "Xvfb missing (scripts/setup installs it)";
    if (xvfb.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QJsonObject report =
        xvfb.isEmpty() ? runToSnapshot(kProgram, {}, env, prefix)
                          : runToSnapshot(kXServerRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x900x24"), kProgram},
                                          env, prefix);
    EXPECT_EQ(report[QStringLiteral("location")].toString(), QStringLiteral("/profile"));
    const QJsonArray texts = report[QStringLiteral("texts")].toArray();
    const std::string all = QJsonDocument(texts).toJson().toStdString();
    for (const char* expected : {"ana", "PRÓXIMO SHOW", "Festa Junina", "3 músicas"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << "\n" << all;
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const QJsonValue& t) { return t.toString().startsWith(QStringLiteral("Hoje • ")); }))
        << all;
}

// Two copies writing the same preferences and vault would each rewrite them
// whole from what they read at start, losing the other's saves: the second
// copy is refused with a line saying why, and the first runs on untouched.
TEST(DesktopProgram, ASecondCopyForTheSameUserIsRefusedWithAClearMessage)
{
    QTemporaryDir home;
    QProcessEnvironment env = cleanEnvironment(home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess first;
    QProcessEnvironment firstEnv = env;
    firstEnv.insert(QStringLiteral("QUILLO_TEST_STEPS"), QStringLiteral("audio"));  // reported, and it runs on
    first.setProcessEnvironment(firstEnv);
    first.start(kProgram, {});
    ASSERT_TRUE(first.waitForStarted(30000));
    // Its window is up, so it holds its lock: a probe of our own cannot take it.
    ASSERT_TRUE(waitForLine(first, QStringLiteral("QUILLO TEST: audio"), kProgramDeadlineMs))
        << first.readAllStandardError().toStdString();

    const QByteArray lockPath = QFile::encodeName(home.path() + QStringLiteral("/.local/share/QUILLO/QUILLO Tamiro/quillo_tamiro.lock"));
    const auto heldByAnother = [&] {
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    };
    ASSERT_TRUE(heldByAnother()) << first.readAllStandardError().toStdString();

    const ProgramRun second = runProgram(kProgram, {}, env);
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err.trimmed(), QStringLiteral("QUILLO Tamiro: O QUILLO Tamiro já está aberto. Use a janela que "
                                                   "está aberta (ou feche-a antes de abrir de novo)."));
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(30000)) first.kill();
    first.waitForFinished(30000);
    EXPECT_FALSE(heldByAnother());  // released with the process, however it ended
}

TEST(DesktopProgram, ShowsADarkWindowUnderAnXServer)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        if (qgetenv("CI") == "true") FAIL() << "Xvfb missing (scripts/setup installs it)";
        GTEST_SKIP() << "Xvfb not installed";
    }
    QTemporaryDir home;
    QProcessEnvironment env = cleanEnvironment(home.path());
    const QString prefix = requestSnapshot(env, QStringLiteral("quillo_tamiro_xvfb"), QStringLiteral("audio"));

    QString log;
    const QJsonObject report = runToSnapshot(kXServerRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x900x24"), kProgram}, env, prefix, &log);
    EXPECT_EQ(report[QStringLiteral("platform")].toString(), QStringLiteral("xcb"));
    // Declared to the window manager, so a bare X server cannot squeeze the panel's buttons together.
    EXPECT_EQ(report[QStringLiteral("minimumSize")].toArray(), (QJsonArray{795, 579}));
    EXPECT_EQ(report[QStringLiteral("title")].toString(), QStringLiteral("QUILLO Tamiro"));
    EXPECT_EQ(report[QStringLiteral("selectedTab")].toString(), QStringLiteral("Live"));
    expectDarkShellWithLiveSelected(prefix + QStringLiteral(".png"), 1.0);
    // Started without a pack, the pack gate asks once and stays idle.
    EXPECT_EQ(log.count(QStringLiteral("QUILLO PACK: recebido=null")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("QUILLO PACK:")), 1) << log.toStdString();
}

// The program under an X server of its own, with the virtual interface.
// `actions` are groups, each an "@<step>" then an xdotool command chain (%1
// being the program's window): the chain is played once the program reports
// that step reached (see QUILLO_TEST_STEPS). Without a window manager the
// window keeps its normal 1280 x 720.
ProgramRun runUnderX(QProcessEnvironment env, const QStringList& actions = {})
{
    env.insert(QStringLiteral("QUILLO_AUDIO_HOST"), QStringLiteral("virtual"));
    const QString script = QStringLiteral(R"sh(
exec 3< <(exec "$0")
pid=$!
# Passes the program's lines on until it reports step $1; false once it has ended.
reached() {
  local line
  while IFS= read -r line <&3; do
    printf '%s\n' "$line"
    [ "$line" = "QUILLO TEST: $1" ] && return 0
  done
  return 1
}
play() {
  [ $# -eq 0 ] || timeout 60 xdotool search --sync --onlyvisible --name '^QUILLO Tamiro$' windowfocus --sync %1 "$@"
}
chain=()
for arg in "$@"; do
  if [ "${arg:0:1}" = @ ]; then
    play "${chain[@]}"
    chain=()
    reached "${arg:1}" || break
  else
    chain+=("$arg")
  fi
done
play "${chain[@]}"
cat <&3
wait "$pid"
)sh");
    return runProgram(kXServerRun,
                      QStringList{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x900x24"),
                                  QStringLiteral("bash"), QStringLiteral("-c"), script, kProgram} + actions,
                      env);
}

// A click at (x, y) of the window.
QStringList clickAt(int x, int y)
{
    return {QStringLiteral("mousemove"), QStringLiteral("--window"), QStringLiteral("%1"), QString::number(x),
            QString::number(y), QStringLiteral("click"), QStringLiteral("1")};
}

#define SKIP_WITHOUT(tool)                                                                  \
    if (QStandardPaths::findExecutable(QStringLiteral(tool)).isEmpty()) {                  \
        if (qgetenv("CI") == "true") FAIL() << tool " missing (scripts/setup installs it)"; \
        GTEST_SKIP() << tool " not installed";                                              \
    }

QStringList textsOf(const QJsonObject& report)
{
    QStringList texts;
    for (const QJsonValue& v : report[QStringLiteral("texts")].toArray()) texts << v.toString();
    return texts;
}

// The program's debug lines (on its error output) that say a card was sent to the engine.
QStringList cardsSent(const QString& out)
{
    QStringList sent;
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("aplicado ao Core DSP"))) sent << line.section(QStringLiteral(" aplicado"), 0, 0);
    return sent;
}

// With no interface at all the live screen says the audio is off and why,
// where the player looks; with one, it plays and says nothing of the kind.
TEST(DesktopProgram, TheLiveScreenSaysWhenThereIsNoAudioInterface)
{
    SKIP_WITHOUT("Xvfb");
    const QString banner =
        QStringLiteral("Nenhuma interface de áudio encontrada. Conecte a interface e toque em TENTAR DE NOVO.");
    for (const bool none : {true, false}) {
        SCOPED_TRACE(none ? "no interface" : "the virtual interface");
        QTemporaryDir home;
        QProcessEnvironment env = cleanEnvironment(home.path());
        if (none) env.insert(QStringLiteral("QUILLO_VIRTUAL_DEVICES"), QStringLiteral("none"));
        const QString prefix = requestSnapshot(
            env, none ? QStringLiteral("program_live_no_interface") : QStringLiteral("program_live"), QStringLiteral("audio"));

        const ProgramRun r = runUnderX(env);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QStringList texts = textsOf(readReport(prefix));
        const QString shown = texts.join(QStringLiteral(" | "));
        EXPECT_EQ(texts.contains(QStringLiteral("SEM ÁUDIO")), none) << shown.toStdString();
        EXPECT_EQ(texts.contains(QStringLiteral("SAÍDA OFF")), none) << shown.toStdString();
        EXPECT_EQ(texts.contains(banner), none) << shown.toStdString();
        EXPECT_EQ(texts.contains(QStringLiteral("TENTAR DE NOVO")), none) << shown.toStdString();
        EXPECT_EQ(texts.contains(QStringLiteral("LIVE")), !none) << shown.toStdString();
    }
}

// The virtual interface gone for good, and dropping out every 1.2 s, in the
// 1280 x 720 window on an X server (at the usual font resolution, and at 110
// dpi as a desktop scaled up a little has, on a screen as large as the window
// is then): the badge and the banner say so, and every line of the banner
// shows whole. The PNGs in build/screenshots are for a reviewer's eyes.
TEST(DesktopProgram, TheLiveScreenSaysWhenTheAudioStopsOrKeepsDroppingWithEveryLineWhole)
{
    SKIP_WITHOUT("Xvfb");
    const struct {
        const char* name;
        const char* fontDpi;
        const char* screen;
        const char* knob;
        const char* value;
        QString badge, text;
    } runs[] = {
        // Gone 8 s after the engine was made: the start is done by then.
        {"program_live_audio_down", "96", "1280x720", "QUILLO_VIRTUAL_GONE_AT_MS", "8000", QStringLiteral("ÁUDIO PAROU"),
         QStringLiteral("O áudio parou: a interface ou o servidor de som não responde. Tentando reconectar… Tente: "
                        "confira o cabo da interface, reinicie o som do sistema ou escolha outra saída em Ajustes > Áudio.")},
        {"program_live_audio_dropping", "96", "1280x720", "QUILLO_VIRTUAL_DROP_EVERY_MS", "1200", QStringLiteral("ÁUDIO CAINDO"),
         QStringLiteral("O áudio caiu e voltou")},
        {"program_live_audio_dropping_110dpi", "110", "1468x825", "QUILLO_VIRTUAL_DROP_EVERY_MS", "1200",
         QStringLiteral("ÁUDIO CAINDO"), QStringLiteral("O áudio caiu e voltou")},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        QTemporaryDir home;
        QProcessEnvironment env = cleanEnvironment(home.path());
        env.insert(QStringLiteral("QUILLO_AUDIO_HOST"), QStringLiteral("virtual"));
        env.insert(QString::fromLatin1(run.knob), QString::fromLatin1(run.value));
        env.insert(QStringLiteral("QT_FONT_DPI"), QString::fromLatin1(run.fontDpi));
        const QString prefix =
            requestSnapshot(env, QString::fromLatin1(run.name), QStringLiteral("audio; text=") + run.badge);
        const QJsonObject report = runToSnapshot(
            kXServerRun,
            {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 %1x24").arg(QLatin1String(run.screen)),
             kProgram},
            env, prefix);
        EXPECT_EQ(report[QStringLiteral("platform")].toString(), QStringLiteral("xcb"));
        const QStringList texts = textsOf(report);
        const QString shown = texts.join(QStringLiteral(" | "));
        EXPECT_EQ(texts.count(run.badge), 2) << "the badge and the banner's title: " << shown.toStdString();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(run.text); }))
            << shown.toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("LIVE"))) << shown.toStdString();
        EXPECT_EQ(report[QStringLiteral("cutTexts")].toArray(), QJsonArray()) << "lines cut";
    }
}

// Two cards on and LIMPO on by the keyboard, then Studio and back: the live
// screen shows the same card, order and LIMPO, and no card was sent again.
TEST(DesktopProgram, ATabVisitKeepsTheStageAndSendsNothing)
{
    SKIP_WITHOUT("Xvfb");
    SKIP_WITHOUT("xdotool");
    QTemporaryDir home;
    QProcessEnvironment env = cleanEnvironment(home.path());
    // The keys once the start has sent its card; the tabs once the last key is
    // shown; the snapshot once the live screen is back and has started again.
    const QString prefix = requestSnapshot(env, QStringLiteral("program_tab_visit"),
                                           QStringLiteral("audio; text=LIMPO ON; /studio; text=STUDIO; /live; audio"));

    const ProgramRun r = runUnderX(env, {QStringLiteral("@audio"), QStringLiteral("key"), QStringLiteral("--delay"),
                                         QStringLiteral("150"), QStringLiteral("Next"), QStringLiteral("Next"),
                                         QStringLiteral("l")});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject report = readReport(prefix);
    EXPECT_EQ(report[QStringLiteral("location")].toString(), QStringLiteral("/live"));
    const QStringList texts = textsOf(report);
    const QString shown = texts.join(QStringLiteral(" | "));
    const auto current = texts.indexOf(QStringLiteral("CURRENT PRESET"));
    ASSERT_GE(current, 0) << shown.toStdString();
    EXPECT_EQ(texts.value(current + 1), QStringLiteral("QUILLOR37 PALCO")) << shown.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("LIMPO ON"))) << shown.toStdString();
    const QStringList order{QStringLiteral("QUILLOV460B PALCO"), QStringLiteral("QUILLOK52 PALCO"),
                            QStringLiteral("QUILLOR37 PALCO"),   QStringLiteral("QUILLONOV PALCO")};
    EXPECT_TRUE(shown.contains(order.join(QStringLiteral(" | ")))) << shown.toStdString();
    // The first card at the start, then the two steps; nothing when the screen came back.
    EXPECT_EQ(cardsSent(r.err), (QStringList{QStringLiteral("QUILLO DSP: QUILLOV460B PALCO"),
                                             QStringLiteral("QUILLO DSP: QUILLOK52 PALCO"),
                                             QStringLiteral("QUILLO DSP: QUILLOR37 PALCO")}))
        << r.err.toStdString();
}

// The guitar chosen on a factory card by the mouse, as a player does, is there
// when the program starts again (with the pickup it came with).
TEST(DesktopProgram, TheGuitarChosenOnAFactoryCardIsThereAfterARestart)
{
    SKIP_WITHOUT("Xvfb");
    SKIP_WITHOUT("xdotool");
    QTemporaryDir home;
    QProcessEnvironment env = cleanEnvironment(home.path());
    // Places in the 1280 x 720 window: the panel's guitar chip once the start
    // has run, then, once its sheet shows, the QUILLOR37 guitar and the close button.
    const QString sheet = QStringLiteral("text=fica salva neste preset");
    const QStringList choose = QStringList{QStringLiteral("@audio")} + clickAt(753, 165) + QStringList{QLatin1Char('@') + sheet} +
                               clickAt(415, 405) + clickAt(1229, 95);
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after the restart" : "chosen");
        const QString prefix = requestSnapshot(
            env, restarted ? QStringLiteral("program_guitar_restarted") : QStringLiteral("program_guitar_chosen"),
            restarted ? QStringLiteral("audio")
                      : QStringLiteral("audio; %1; gone=fica salva neste preset; text=QUILLOR37 2 SENSOR NO CAVALETE").arg(sheet));
        const ProgramRun r = runUnderX(env, restarted ? QStringList{} : choose);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QStringList texts = textsOf(readReport(prefix));
        const QString shown = texts.join(QStringLiteral(" | "));
        const auto current = texts.indexOf(QStringLiteral("CURRENT PRESET"));
        ASSERT_GE(current, 0) << shown.toStdString();
        EXPECT_EQ(texts.value(current + 1), QStringLiteral("QUILLOV460B PALCO")) << shown.toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("QUILLOR37 2 SENSOR NO CAVALETE"))) << shown.toStdString();
    }
}

// Seeded preferences (English, input 1, the virtual interface in and out):
// the settings show them and the engine's start used them.
TEST(DesktopProgram, TheSettingsShowTheStoredChoicesAndTheEngineStartedWithThem)
{
    QTemporaryDir home;
    QProcessEnvironment env = cleanEnvironment(home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUILLO_AUDIO_HOST"), QStringLiteral("virtual"));
    const QString support = home.path() + QStringLiteral("/.local/share/QUILLO/QUILLO Tamiro");
    QDir().mkpath(support);
    QFile prefs(support + QStringLiteral("/quillo_preferences.json"));
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write(R"({"quillo_locale_v1": "en", "quillo_input_channel": 0,
                    "quillo_preferred_capture_device_id": "hw:CARD=Sim,DEV=0",
                    "quillo_preferred_render_device_id": "hw:CARD=Sim,DEV=0"})");
    prefs.close();
    // Once the live screen has started the engine; the input's status and the
    // hint about the other input come from the engine's levels, read in turn.
    const QString prefix = requestSnapshot(env, QStringLiteral("program_settings"),
                                           QStringLiteral("audio; /settings; text=Usando a entrada 1 de 2.; "
                                                          "text=Sem sinal na entrada 1. A guitarra parece estar na entrada 2."));

    const QJsonObject report = runToSnapshot(kProgram, {}, env, prefix);
    EXPECT_EQ(report[QStringLiteral("selectedTab")].toString(), QStringLiteral("Ajustes"));
    const QStringList texts = textsOf(report);
    const QString shown = texts.join(QStringLiteral(" | "));
    EXPECT_EQ(texts.value(0), QStringLiteral("SETTINGS")) << shown.toStdString();
    EXPECT_EQ(texts.count(QStringLiteral("QUILLO Simulated Interface (padrão do Linux)")), 2) << shown.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Entrada 1"))) << shown.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Usando a entrada 1 de 2."))) << shown.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Sem sinal na entrada 1. A guitarra parece estar na entrada 2.")))
        << shown.toStdString();

    QFile log(home.path() + QStringLiteral("/.local/share/QUILLO/Tamiro/logs/quillo_audio.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(lines.contains(QStringLiteral("escolha salva: entrada=hw:CARD=Sim,DEV=0 saida=hw:CARD=Sim,DEV=0 canal=1")))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains(QRegularExpression(QStringLiteral("conectado: .*captureId=hw:CARD=Sim,DEV=0 "
                                                                 "renderId=hw:CARD=Sim,DEV=0"))))
        << lines.toStdString();
}

}  // namespace

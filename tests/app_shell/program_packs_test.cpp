// Packs opened from the desktop, through the real program under an X server:
// a path on the command line reaches the import preview (or the flow's own
// refusal) and nothing enters the library before the player confirms; a
// second start with a pack hands it to the copy that runs and ends, while the
// copy ignores anything else said on its socket; and the desktop entry and
// file type that `cmake --install` puts in place make a pack "ours" for the
// desktop's own lookup.
#include "features/presets/preset_stores.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <sys/stat.h>

namespace quillo::app {
namespace {

const QString kProgram = QStringLiteral(QUILLO_PROGRAM_DIR "/quillo_tamiro");
// Like xvfb-run -a, with a server of its own that is gone when it returns.
const QString kXServerRun = QStringLiteral(QUILLO_X_SERVER_RUN);
constexpr int kDeadlineMs = 90'000;

#define SKIP_WITHOUT_TOOL(tool)                                                              \
    if (QStandardPaths::findExecutable(QStringLiteral(tool)).isEmpty()) {                  \
        if (qgetenv("CI") == "true") FAIL() << tool " missing (scripts/setup installs it)"; \
        GTEST_SKIP() << tool " not installed";                                              \
    }

bool waitFor(const std::function<bool()>& condition, int deadlineMs = kDeadlineMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
}

// A home of its own: HOME, the XDG folders and a private runtime folder.
struct PackHome {
    QTemporaryDir dir;
    QString support = dir.filePath(QStringLiteral(".local/share/QUILLO/QUILLO Tamiro"));
    QString library = support + QStringLiteral("/quillo_library");

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("QUILLO_AUDIO_HOST"), QStringLiteral("virtual"));
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QStringLiteral("suppressions=" QUILLO_SOURCE_DIR "/tests/app_shell/lsan.supp"));
        return env;
    }
    QString runtime() const
    {
        const QString path = dir.filePath(QStringLiteral("run"));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QList<QuilloUserPreset> presets() const
    {
        PreferencesStore preferences(support + QStringLiteral("/quillo_preferences.json"));
        return QuilloUserPresetStore(preferences).loadAll();
    }
    // Nothing of the pack is here: no preset of its, no library file, no record of an import.
    void expectNothingImported() const
    {
        for (const QuilloUserPreset& preset : presets()) EXPECT_FALSE(preset.name.contains(QStringLiteral("Meu Som")));
        EXPECT_TRUE(QDir(library + QStringLiteral("/originais")).entryList(QDir::Files).isEmpty());
        EXPECT_FALSE(QDir(library + QStringLiteral("/pacotes")).exists());
    }
};

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QString out, err;
};

ProgramRun finish(QProcess& process)
{
    ProgramRun run;
    run.finished = process.waitForFinished(kDeadlineMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(10'000);
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

ProgramRun runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    return finish(process);
}

// "Meu Som", exported by quillo_pack_tool from a creator's own presets.
QString makePack(const QString& folder)
{
    PackHome creator;
    {
        PreferencesStore preferences(creator.support + QStringLiteral("/quillo_preferences.json"));
        QuilloUserPresetStore(preferences).save(QStringLiteral("Meu Som"), QuilloPresetValues(QStringLiteral("clean")));
    }
    const QString out = folder + QStringLiteral("/Meu Som");
    const ProgramRun r = runTool(QStringLiteral(QUILLO_PROGRAM_DIR "/quillo_pack_tool"), {QStringLiteral("export"), QStringLiteral("Meu Som"), out},
                          creator.environment());
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    return out + QStringLiteral(".quillo");
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The program under an X server of its own, on the profile (where a pack
// opens), its snapshot taken when `when` is reached ("dialog", or
// "notice=<the message's beginning>").
void startUnderX(QProcess& process, QProcessEnvironment env, const QString& prefix, const QString& when,
                 const QStringList& arguments)
{
    QDir().mkpath(QFileInfo(prefix).absolutePath());
    QFile::remove(prefix + QStringLiteral(".json"));
    QFile::remove(prefix + QStringLiteral("_dialog.png"));
    env.insert(QStringLiteral("QUILLO_TEST_SNAPSHOT"), prefix);
    env.insert(QStringLiteral("QUILLO_TEST_STEPS"), QStringLiteral("/profile; ") + when);
    process.setProcessEnvironment(env);
    process.start(kXServerRun, QStringList{QStringLiteral("-a"), QStringLiteral("-s"),
                                                          QStringLiteral("-screen 0 1600x900x24"), kProgram} +
                                                  arguments);
}

QJsonObject readReport(const QString& prefix)
{
    QFile file(prefix + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString snapshotPrefix(const QString& name) { return QStringLiteral(QUILLO_BINARY_DIR "/screenshots/") + name; }

// The pack given at start, as the file manager gives it: a pack shows its
// preview over the profile, anything else the flow's own refusal; with more
// than one path the first opens and a line says the rest were left.
TEST(PacksFromTheDesktop, APathGivenAtStartOpensThePreviewOrTheFlowsRefusal)
{
    SKIP_WITHOUT_TOOL("Xvfb");
    QTemporaryDir files;
    const QString pack = makePack(files.path());
    const QString text = writeFile(files.filePath(QStringLiteral("anotacoes.quillo")),
                                   QByteArray("Lista de músicas do sábado: abertura, balada, solo, encerramento.\n"));
    const QString missing = files.filePath(QStringLiteral("sumiu.quillo"));

    const struct {
        const char* name;
        QStringList arguments;
        QString notice;  // the refusal, or empty when the preview shows
    } cases[] = {
        {"program_pack_preview", {pack, text, missing}, {}},
        {"program_pack_not_a_pack", {text}, QStringLiteral("Este arquivo não é um pacote QUILLO ou está cortado.")},
        {"program_pack_missing", {missing}, QStringLiteral("Não foi possível ler o arquivo: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackHome home;
        const QString prefix = snapshotPrefix(QString::fromLatin1(c.name));
        QProcess program;
        startUnderX(program, home.environment(), prefix,
                    c.notice.isEmpty() ? QStringLiteral("dialog") : QStringLiteral("notice=") + c.notice, c.arguments);
        const ProgramRun r = finish(program);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject report = readReport(prefix);
        EXPECT_FALSE(report.contains(QStringLiteral("waitingFor"))) << r.err.toStdString();
        EXPECT_EQ(report[QStringLiteral("location")].toString(), QStringLiteral("/profile"));
        const QString log = r.out + r.err;
        EXPECT_TRUE(log.contains(QStringLiteral("QUILLO PACK: recebido=") + c.arguments.first())) << log.toStdString();
        if (c.notice.isEmpty()) {
            const QJsonObject dialog = report[QStringLiteral("dialog")].toObject();
            EXPECT_EQ(dialog[QStringLiteral("title")].toString(), QStringLiteral("Importar \"Meu Som\""));
            const QJsonArray texts = dialog[QStringLiteral("texts")].toArray();
            EXPECT_TRUE(texts.contains(QStringLiteral("• Meu Som"))) << QJsonDocument(texts).toJson().toStdString();
            EXPECT_TRUE(texts.contains(QStringLiteral("Importar")));
            EXPECT_TRUE(log.contains(QStringLiteral("QUILLO Tamiro: só o primeiro arquivo é aberto; 2 outros ficaram de fora.")))
                << log.toStdString();
        } else {
            EXPECT_TRUE(report[QStringLiteral("notice")].toString().startsWith(c.notice))
                << report[QStringLiteral("notice")].toString().toStdString();
            EXPECT_FALSE(report.contains(QStringLiteral("dialog")));
        }
        // The preview was cancelled by the snapshot: nothing came in.
        home.expectNothingImported();
    }
}

struct stat statOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

// Says `bytes` on the running copy's socket; true when the copy answered anything.
bool sayOnSocket(const QString& socketPath, const QByteArray& bytes)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(30'000)) {
        ADD_FAILURE() << "no connection: " << socket.errorString().toStdString();
        return false;
    }
    socket.write(bytes);
    socket.waitForBytesWritten(30'000);
    QByteArray answer;
    // The copy closes the connection without a word (a silent one after a few seconds).
    const bool closed = waitFor([&] {
        if (socket.state() == QLocalSocket::UnconnectedState) return true;
        socket.waitForReadyRead(50);
        answer += socket.readAll();
        return socket.state() == QLocalSocket::UnconnectedState;
    });
    EXPECT_TRUE(closed);
    return !answer.isEmpty();
}

// A copy runs; things that are not a request are said on its socket and
// dropped; a second start without a path is refused as before; a second start
// with a pack hands it over and ends with 0, and the first shows its preview.
TEST(PacksFromTheDesktop, ASecondStartHandsItsPackToTheCopyThatRuns)
{
    SKIP_WITHOUT_TOOL("Xvfb");
    QTemporaryDir files;
    const QString pack = makePack(files.path());
    PackHome home;
    const QString prefix = snapshotPrefix(QStringLiteral("program_pack_handed_over"));
    QProcess first;
    startUnderX(first, home.environment(), prefix, QStringLiteral("dialog"), {});

    const QString folder = home.runtime() + QStringLiteral("/quillo-tamiro");
    QString socketPath;
    ASSERT_TRUE(waitFor([&] {
        const QStringList sockets = QDir(folder).entryList({QStringLiteral("*.sock")}, QDir::System);
        if (!sockets.isEmpty()) socketPath = folder + QLatin1Char('/') + sockets.first();
        return !socketPath.isEmpty() || first.state() == QProcess::NotRunning;
    }));
    ASSERT_FALSE(socketPath.isEmpty()) << first.readAllStandardError().toStdString();
    // Only the user may reach it: the folder from the start, and the socket
    // once the program has narrowed it (it appears a moment before, inside that folder).
    const struct stat folderInfo = statOf(folder);
    EXPECT_TRUE(S_ISDIR(folderInfo.st_mode));
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);
    waitFor([&] { return (statOf(socketPath).st_mode & 0777) == 0600u || first.state() == QProcess::NotRunning; });
    const struct stat socketInfo = statOf(socketPath);
    EXPECT_TRUE(S_ISSOCK(socketInfo.st_mode));
    EXPECT_EQ(socketInfo.st_mode & 0777, 0600u);

    const QByteArray magic("QUILLO-TAMIRO-PACK 1\n");
    QByteArray noise(64 * 1024, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 131 + 7) % 251);
    const QByteArray garbage[] = {
        noise,                                               // bytes of nothing, far past the bound
        (pack + QLatin1Char('\n')).toUtf8(),                 // a path without the greeting
        magic + "Meu Som.quillo\n",                          // not an absolute path
        magic + "/tmp/\xc3\x28.quillo\n",                    // not UTF-8
        magic + QByteArray(9000, 'a'),                        // a path line that never ends
        magic.left(10),                                       // a greeting cut short, then silence
    };
    for (const QByteArray& bytes : garbage) EXPECT_FALSE(sayOnSocket(socketPath, bytes)) << bytes.left(40).toStdString();

    QProcessEnvironment second = home.environment();
    second.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const ProgramRun refused = runTool(kProgram, {}, second);
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("O QUILLO Tamiro já está aberto."))) << refused.err.toStdString();

    QElapsedTimer handing;
    handing.start();
    const ProgramRun handed = runTool(kProgram, {pack}, second);
    const qint64 handedMs = handing.elapsed();
    ASSERT_TRUE(handed.finished);
    EXPECT_EQ(handed.exitCode, 0) << handed.err.toStdString();
    EXPECT_TRUE(handed.err.isEmpty()) << handed.err.toStdString();
    std::printf("the second start ended after %lld ms\n", static_cast<long long>(handedMs));

    const ProgramRun r = finish(first);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject report = readReport(prefix);
    EXPECT_FALSE(report.contains(QStringLiteral("waitingFor")));
    EXPECT_EQ(report[QStringLiteral("dialog")].toObject()[QStringLiteral("title")].toString(),
              QStringLiteral("Importar \"Meu Som\""));
    const QString log = r.out + r.err;
    EXPECT_EQ(log.count(QStringLiteral("QUILLO PACK: pedido ignorado")), int(std::size(garbage))) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("QUILLO PACK: recebido=") + pack), 1) << log.toStdString();
    home.expectNothingImported();
    EXPECT_FALSE(QFile::exists(socketPath));  // the copy that ended took its socket away
}

QString lineStarting(const QString& text, const QString& key)
{
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(key)) return line;
    return {};
}

// `cmake --install` puts the entry, the file type and the icon under the
// prefix; registered in a user's own folders, the desktop's lookup names a
// pack application/x-quillo-pack (and a ZIP with another name stays a ZIP),
// and the program is the one that opens it.
TEST(PacksFromTheDesktop, TheInstalledEntryAndFileTypeMakeAPackOurs)
{
    SKIP_WITHOUT_TOOL("desktop-file-validate");
    SKIP_WITHOUT_TOOL("update-mime-database");
    SKIP_WITHOUT_TOOL("update-desktop-database");
    SKIP_WITHOUT_TOOL("xdg-mime");
    SKIP_WITHOUT_TOOL("gio");
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    // xdg-utils' scripts split paths on spaces, and the default temporary name carries the program's.
    QTemporaryDir prefix(QDir::tempPath() + QStringLiteral("/quillo-prefix-XXXXXX"));
    const ProgramRun install = runTool(QStringLiteral(QUILLO_CMAKE_COMMAND),
                                {QStringLiteral("--install"), QStringLiteral(QUILLO_BINARY_DIR), QStringLiteral("--prefix"),
                                 prefix.path(), QStringLiteral("--component"), QStringLiteral("desktop")},
                                system);
    ASSERT_EQ(install.exitCode, 0) << install.out.toStdString() << install.err.toStdString();
    const QString share = prefix.filePath(QStringLiteral("share"));
    const QString entry = share + QStringLiteral("/applications/quillo-tamiro.desktop");
    ASSERT_TRUE(QFile::exists(entry));
    ASSERT_TRUE(QFile::exists(share + QStringLiteral("/mime/packages/quillo-tamiro.xml")));
    EXPECT_TRUE(QFile::exists(share + QStringLiteral("/icons/hicolor/256x256/apps/quillo-tamiro.png")));

    const ProgramRun valid = runTool(QStringLiteral("desktop-file-validate"), {entry}, system);
    EXPECT_EQ(valid.exitCode, 0) << valid.out.toStdString() << valid.err.toStdString();
    QFile entryFile(entry);
    ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly));
    const QString entryText = QString::fromUtf8(entryFile.readAll());
    EXPECT_EQ(lineStarting(entryText, QStringLiteral("Exec=")), QStringLiteral("Exec=quillo_tamiro %f"));
    EXPECT_EQ(lineStarting(entryText, QStringLiteral("MimeType=")), QStringLiteral("MimeType=application/x-quillo-pack;"));
    EXPECT_EQ(lineStarting(entryText, QStringLiteral("Icon=")), QStringLiteral("Icon=quillo-tamiro"));

    ASSERT_EQ(runTool(QStringLiteral("update-mime-database"), {share + QStringLiteral("/mime")}, system).exitCode, 0);
    ASSERT_EQ(runTool(QStringLiteral("update-desktop-database"), {share + QStringLiteral("/applications")}, system).exitCode, 0);

    // The user's own folders over the system's; the program on the PATH, as the entry expects.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillo-home-XXXXXX"));
    QProcessEnvironment user = system;
    user.insert(QStringLiteral("HOME"), home.path());
    user.insert(QStringLiteral("XDG_DATA_HOME"), share);
    user.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    user.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    user.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    user.insert(QStringLiteral("PATH"), QStringLiteral(QUILLO_PROGRAM_DIR ":") + system.value(QStringLiteral("PATH")));

    QTemporaryDir files;
    const QString pack = makePack(files.path());
    ASSERT_TRUE(QFile::copy(pack, files.filePath(QStringLiteral("sem_nome"))));
    QProcess zip;
    zip.setWorkingDirectory(files.path());
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("outro.zip"), QFileInfo(pack).fileName()});
    ASSERT_TRUE(zip.waitForFinished(60'000));
    const struct {
        QString file;
        const char* type;
    } cases[] = {
        {pack, "application/x-quillo-pack"},
        {files.filePath(QStringLiteral("sem_nome")), "application/zip"},
        {files.filePath(QStringLiteral("outro.zip")), "application/zip"},
    };
    for (const auto& c : cases) {
        const ProgramRun query = runTool(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("filetype"), c.file}, user);
        EXPECT_EQ(query.out.trimmed(), QString::fromLatin1(c.type)) << c.file.toStdString() << query.err.toStdString();
    }
    const ProgramRun opener =
        runTool(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/x-quillo-pack")}, user);
    EXPECT_EQ(opener.out.trimmed(), QStringLiteral("quillo-tamiro.desktop"))
        << opener.err.toStdString()
        << runTool(QStringLiteral("gio"), {QStringLiteral("mime"), QStringLiteral("application/x-quillo-pack")}, user).out.toStdString();
}

}  // namespace
}  // namespace quillo::app

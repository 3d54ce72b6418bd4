#include "host_main.h"

#include "display_check.h"
#include "host_window.h"
#include "pack_handover.h"
#include "page_texts.h"

#include "core/app_router.h"
#include "core/app_shell.h"
#include "core/app_startup.h"
#include "core/quillo_app.h"
#include "features/tone_pack/presentation/quillo_incoming_pack_gate.h"
#include "shared/app_folders.h"
#include "shared/asset_bundle.h"
#include "shared/instance_lock.h"
#include "shared/shared_provider.h"
#include "shared/short_messages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

namespace quillo::host {
namespace {

// How long a second start tries to reach the copy that runs (it may still be starting).
constexpr int kHandoverTimeoutMs = 4000;

void printFailure(const QString& reason)
{
    std::fprintf(stderr, "QUILLO Tamiro: a janela não pode ser criada: %s\n", reason.toLocal8Bit().constData());
}

// For the program's own tests only: QUILLO_TEST_SNAPSHOT=<prefix> writes
// <prefix>.png (what the window shows) and <prefix>.json (title, geometry,
// minimum size, scale, location, selected tab, the texts of the page shown)
// once the first frame is up, then closes the window. QUILLO_TEST_ROUTE=<route>
// goes to that route 2 s after the first frame (several, separated by commas,
// 2 s apart) and the snapshot follows 1.5 s after the last.
// QUILLO_TEST_SNAPSHOT_WHEN=dialog|notice then holds the snapshot until a
// dialog is open over the window or a notice shows (60 s at most; "waited"
// in the report says whether it came). The report then also holds the
// dialog's title and texts (its picture is <prefix>_dialog.png) and the
// notice; the dialog is cancelled before the window closes.
QDialog* openDialog() { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }

bool snapshotConditionMet(const QString& when)
{
    if (when == QLatin1String("dialog")) return openDialog() != nullptr;
    if (when == QLatin1String("notice")) return !app::ShortMessages::shared().current().isEmpty();
    return true;
}

void writeTestSnapshot(HostWindow& window, app::QuilloApp& app, const QString& prefix, bool waited = true)
{
    // On a real display, what the screen shows; offscreen, the window's own rendering.
    QPixmap shot;
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        if (QScreen* screen = window.screen()) shot = screen->grabWindow(window.winId());
    if (shot.isNull()) shot = window.grab();
    shot.save(prefix + QStringLiteral(".png"), "PNG");

    const QRect normal = window.normalGeometry();
    QJsonObject report{
        {QStringLiteral("title"), window.windowTitle()},
        {QStringLiteral("normalGeometry"), QJsonArray{normal.x(), normal.y(), normal.width(), normal.height()}},
        {QStringLiteral("minimumSize"), QJsonArray{window.minimumWidth(), window.minimumHeight()}},
        {QStringLiteral("devicePixelRatio"), window.devicePixelRatioF()},
        {QStringLiteral("maximized"), window.isMaximized()},
        {QStringLiteral("visible"), window.isVisible()},
        {QStringLiteral("location"), app.router().location()},
        {QStringLiteral("selectedTab"),
         app::shellTabs()[static_cast<size_t>(app::shellTabIndexFor(app.router().location()))].label},
        {QStringLiteral("platform"), QGuiApplication::platformName()},
    };
    if (const QWidget* page = app.router().topPage())
        report.insert(QStringLiteral("texts"), QJsonArray::fromStringList(pageTexts(*page)));
    report.insert(QStringLiteral("waited"), waited);
    report.insert(QStringLiteral("notice"), app::ShortMessages::shared().current());
    if (QDialog* dialog = openDialog()) {
        dialog->grab().save(prefix + QStringLiteral("_dialog.png"), "PNG");
        report.insert(QStringLiteral("dialog"),
                      QJsonObject{{QStringLiteral("title"), dialog->windowTitle()},
                                  {QStringLiteral("texts"), QJsonArray::fromStringList(pageTexts(*dialog))}});
        dialog->reject();
    }
    QFile file(prefix + QStringLiteral(".json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QJsonDocument(report).toJson());
    window.close();
    // The cancelled dialog's flow still waits in loops of its own, and a new
    // loop drops the quit that closing the window posted: end them all now.
    if (report.contains(QStringLiteral("dialog"))) QCoreApplication::exit(0);
}

void goForTest(app::QuilloApp& app, const QString& route)
{
    try {
        if (!app.router().go(route))
            std::fprintf(stderr, "QUILLO Tamiro: rota de teste desconhecida: %s\n", route.toLocal8Bit().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QUILLO Tamiro: a rota de teste %s falhou: %s\n", route.toLocal8Bit().constData(), e.what());
    }
}

void scheduleTestSnapshot(HostWindow& window, app::QuilloApp& app)
{
    const QString prefix = qEnvironmentVariable("QUILLO_TEST_SNAPSHOT");
    if (prefix.isEmpty()) return;
    int snapshotMs = 600;
    const QStringList routes = qEnvironmentVariable("QUILLO_TEST_ROUTE").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < routes.size(); ++i) {
        const QString route = routes[i].trimmed();
        QTimer::singleShot(2000 * int(i + 1), &window, [&app, route] { goForTest(app, route); });
        snapshotMs = 2000 * int(i + 1) + 1500;
    }
    const QString when = qEnvironmentVariable("QUILLO_TEST_SNAPSHOT_WHEN");
    if (when.isEmpty()) {
        QTimer::singleShot(snapshotMs, &window, [&window, &app, prefix] { writeTestSnapshot(window, app, prefix); });
        return;
    }
    QTimer::singleShot(snapshotMs, &window, [&window, &app, prefix, when] {
        auto* poll = new QTimer(&window);
        auto deadline = std::make_shared<QDeadlineTimer>(60'000);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, &app, prefix, when, poll, deadline] {
            const bool met = snapshotConditionMet(when);
            if (!met && !deadline->hasExpired()) return;
            poll->stop();
            poll->deleteLater();
            writeTestSnapshot(window, app, prefix, met);
        });
        poll->start(100);
    });
}

}  // namespace

int runHost(int argc, char** argv)
{
    // Debug lines must reach a terminal or the journal even when the program is killed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (const auto reason = missingDisplayReason()) {
        printFailure(*reason);
        return 1;
    }

    QApplication qapp(argc, argv);
    app::QuilloApp::configure(qapp);

    // Packs opened from the desktop come as paths (the file manager passes one, `%f`).
    const StartPacks packs = startPacks(qapp.arguments());
    if (packs.left > 0) std::fprintf(stderr, "%s\n", leftPacksLine(packs.left).toLocal8Bit().constData());

    // A second copy would overwrite the first one's saves with what it read at start.
    const QString support = app::AppFolders::applicationSupport();
    QString lockError;
    const auto instance = app::InstanceLock::acquire(support, &lockError);
    if (!instance) {
        // With a pack, the copy that runs opens it.
        QString handoverError;
        if (packs.first && lockError == QString::fromUtf8(app::InstanceLock::kAlreadyRunning)) {
            if (handPackToRunningCopy(support, *packs.first, kHandoverTimeoutMs, &handoverError)) return 0;
            std::fprintf(stderr, "QUILLO Tamiro: o arquivo não pôde ser entregue à janela aberta: %s\n",
                         handoverError.toLocal8Bit().constData());
        }
        std::fprintf(stderr, "QUILLO Tamiro: %s\n", lockError.toLocal8Bit().constData());
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::warning(nullptr, QString::fromUtf8(app::QuilloApp::kTitle), lockError);
        return 1;
    }
    if (const auto icon = app::AssetBundle::shared().filePath(QStringLiteral("assets/branding/quillo_icon.png")))
        qapp.setWindowIcon(QIcon(*icon));

    std::unique_ptr<app::QuilloApp> root;
    std::unique_ptr<HostWindow> window;

    // Packs handed over by later starts, listened for as soon as the lock is
    // ours: the window comes to the front and the pack gate takes them.
    QString handoverError;
    const auto handover = PackHandoverServer::listen(support, [&window](const QString& path) {
        if (window) {
            window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            window->raise();
            window->activateWindow();
        }
        app::quilloHandIncomingPack(path);
    }, &handoverError);
    if (!handover)
        std::fprintf(stderr, "QUILLO Tamiro: arquivos abertos depois não chegam a esta janela: %s\n",
                     handoverError.toLocal8Bit().constData());
    if (packs.first) app::quilloHandIncomingPack(*packs.first);

    app::runStartup(app::defaultStartupServices());

    try {
        root = std::make_unique<app::QuilloApp>();
        window = std::make_unique<HostWindow>(*root);
    } catch (const std::exception& e) {
        printFailure(QString::fromUtf8(e.what()));
        return 1;
    } catch (...) {
        printFailure(QStringLiteral("erro desconhecido"));
        return 1;
    }

    app::ShortMessages::shared().setHost(window.get());

    // Shared values such as the engine bridge go before static destruction, so
    // the audio thread stops while the program is still whole. Nothing is saved.
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [] {
        app::ShortMessages::shared().setHost(nullptr);
        app::SharedProviderRegistry::disposeAll();
    });

    QTimer::singleShot(0, window.get(), [&window, &root] {
        window->showFirstFrame();
        scheduleTestSnapshot(*window, *root);
    });

    const int code = qapp.exec();
    window.reset();
    root.reset();
    return code;
}

}  // namespace quillo::host

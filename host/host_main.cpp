#include "host_main.h"

#include "display_check.h"
#include "host_window.h"
#include "page_texts.h"

#include "core/app_router.h"
#include "core/app_shell.h"
#include "core/app_startup.h"
#include "core/quillo_app.h"
#include "shared/app_folders.h"
#include "shared/asset_bundle.h"
#include "shared/instance_lock.h"
#include "shared/shared_provider.h"
#include "shared/short_messages.h"

#include <QApplication>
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
void writeTestSnapshot(HostWindow& window, app::QuilloApp& app, const QString& prefix)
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
    QFile file(prefix + QStringLiteral(".json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QJsonDocument(report).toJson());
    window.close();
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
    QTimer::singleShot(snapshotMs, &window, [&window, &app, prefix] { writeTestSnapshot(window, app, prefix); });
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

    // A second copy would overwrite the first one's saves with what it read at start.
    QString lockError;
    const auto instance = app::InstanceLock::acquire(app::AppFolders::applicationSupport(), &lockError);
    if (!instance) {
        std::fprintf(stderr, "QUILLO Tamiro: %s\n", lockError.toLocal8Bit().constData());
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::warning(nullptr, QString::fromUtf8(app::QuilloApp::kTitle), lockError);
        return 1;
    }
    if (const auto icon = app::AssetBundle::shared().filePath(QStringLiteral("assets/branding/quillo_icon.png")))
        qapp.setWindowIcon(QIcon(*icon));

    app::runStartup(app::defaultStartupServices());

    std::unique_ptr<app::QuilloApp> root;
    std::unique_ptr<HostWindow> window;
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

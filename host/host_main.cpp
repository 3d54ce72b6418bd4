#include "host_main.h"

#include "display_check.h"
#include "host_window.h"
#include "test_hook.h"

#include "core/app_startup.h"
#include "core/quillo_app.h"
#include "shared/app_folders.h"
#include "shared/asset_bundle.h"
#include "shared/instance_lock.h"
#include "shared/shared_provider.h"
#include "shared/short_messages.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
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
        startTestHook(*window, *root);
    });

    const int code = qapp.exec();
    window.reset();
    root.reset();
    return code;
}

}  // namespace quillo::host

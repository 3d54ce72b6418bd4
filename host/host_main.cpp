#include "host_main.h"

#include "command_line.h"
#include "display_check.h"
#include "host_window.h"
#include "pack_handover.h"
#include "test_hook.h"

#include "core/app_startup.h"
#include "core/quillo_app.h"
#include "features/tone_pack/presentation/quillo_incoming_pack_gate.h"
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

// How long a second start tries to reach the copy that runs (it may still be starting).
constexpr int kHandoverTimeoutMs = 4000;

void printFailure(const QString& reason)
{
    std::fprintf(stderr, "QUILLO Tamiro: a janela não pode ser criada: %s\n", reason.toLocal8Bit().constData());
}

}  // namespace

int runHost(int argc, char** argv)
{
    // Debug lines must reach a terminal or the journal even when the program is killed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // --help, --version and a mistyped option need no display, and nothing has started yet.
    if (const auto code = answerWithoutRunning(readCommandLine(argumentsOf(argc, argv), true))) return *code;

    if (const auto reason = missingDisplayReason()) {
        printFailure(*reason);
        return 1;
    }

    QApplication qapp(argc, argv);
    // Qt has taken its own options: an option still there is none of ours nor Qt's.
    const CommandLine line = readCommandLine(qapp.arguments(), false);
    if (const auto code = answerWithoutRunning(line)) return *code;
    app::QuilloApp::configure(qapp);

    // Packs opened from the desktop come as paths (the file manager passes one, `%f`).
    const StartPacks packs = startPacks(line.packs);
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
        startTestHook(*window, *root);
    });

    const int code = qapp.exec();
    window.reset();
    root.reset();
    return code;
}

}  // namespace quillo::host

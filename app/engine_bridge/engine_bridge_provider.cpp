#include "engine_bridge/engine_bridge_provider.h"

#include "shared/app_folders.h"
#include "shared/event_guard.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace quillo::app {
namespace {

// The capture files have fixed names, so in a shared temporary folder another
// user could plant a link there first and have the engine write through it.
// They go into a folder of this user's own, made private; empty when no such
// folder can be had.
QString privateCaptureFolder(const QString& temporaryFolder)
{
    const QString folder =
        QDir(temporaryFolder).filePath(QStringLiteral("quillo-debug-%1").arg(static_cast<qulonglong>(::getuid())));
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return {};
    return folder;
}

}  // namespace

DryWetCaptureWatch::DryWetCaptureWatch(QuilloEngineBridge& bridge, QString dryPath, QString wetPath, int intervalMs,
                                       QObject* parent)
    : QObject(parent), m_bridge(bridge), m_dryPath(std::move(dryPath)), m_wetPath(std::move(wetPath))
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, guarded("QUILLO DEBUG CAPTURE:", [this] { poll(); }));
}

void DryWetCaptureWatch::poll()
{
    if (!m_bridge.isDryWetCaptureComplete()) return;
    m_timer.stop();  // written once, whatever the result
    const bool ok = !m_dryPath.isEmpty() && m_bridge.writeDryWetCapture(m_dryPath, m_wetPath);
    qDebug().noquote() << QStringLiteral("QUILLO DEBUG CAPTURE: dry/wet gravados (ok=%1) em %2 e %3")
                              .arg(ok ? QStringLiteral("true") : QStringLiteral("false"), m_dryPath, m_wetPath);
}

std::unique_ptr<EngineBridgeProvider> makeEngineBridgeProvider(EngineBridgeProviderOptions options)
{
    return std::make_unique<EngineBridgeProvider>(
        [options = std::move(options)](EngineBridgeProvider::Ref& ref) -> std::shared_ptr<QuilloEngineBridge> {
            qDebug().noquote() << "QUILLO FFI: Provider iniciando QuilloEngineBridge.create()";
            std::shared_ptr<QuilloEngineBridge> bridge = QuilloEngineBridge::create(options.api());
            ref.onDispose([bridge] { bridge->dispose(); });

            const QString folder = privateCaptureFolder(
                options.temporaryFolder.isEmpty() ? AppFolders::temporary() : options.temporaryFolder);
            const QString dry = folder.isEmpty() ? QString() : folder + QStringLiteral("/quillo_debug_dry.wav");
            const QString wet = folder.isEmpty() ? QString() : folder + QStringLiteral("/quillo_debug_wet.wav");
            auto watch = std::make_shared<DryWetCaptureWatch>(*bridge, dry, wet, options.capturePollMs);
            if (options.onCaptureWatch) options.onCaptureWatch(*watch);
            watch->start();
            // Holding the bridge here keeps the watch's reference valid until the timer is gone.
            ref.onDispose([watch, bridge]() mutable { watch.reset(); });
            return bridge;
        });
}

EngineBridgeProvider& quilloEngineBridgeProvider()
{
    static const std::unique_ptr<EngineBridgeProvider> provider = makeEngineBridgeProvider();
    return *provider;
}

}  // namespace quillo::app

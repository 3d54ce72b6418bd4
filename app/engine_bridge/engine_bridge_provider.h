#pragma once
// quilloEngineBridgeProvider: the one engine bridge that the screens share.
//
// The first reader creates the bridge (and its engine handle); a shown screen
// keeps it alive by watching it; when no shown screen watches it any more it is
// disposed, which destroys the engine, and the next reader gets a new,
// unprepared bridge. A tab switch between two screens that both watch it keeps
// it (disposal waits for the end of the event-loop turn).
//
// While it holds a bridge, the provider also polls the engine's dry/wet debug
// capture and writes the two WAV files once it is complete.
//
// UI thread only.
#include "engine_bridge/engine_bridge.h"
#include "shared/shared_provider.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace quillo::app {

using EngineBridgeProvider = SharedProvider<QuilloEngineBridge>;

// Polls the debug capture every interval; writes the two files at the first
// poll that finds it complete, prints the result and stops.
class DryWetCaptureWatch : public QObject {
    Q_OBJECT
public:
    DryWetCaptureWatch(QuilloEngineBridge& bridge, QString dryPath, QString wetPath, int intervalMs,
                       QObject* parent = nullptr);

    void start() { m_timer.start(); }
    bool isActive() const { return m_timer.isActive(); }
    const QString& dryPath() const { return m_dryPath; }
    const QString& wetPath() const { return m_wetPath; }

    // One tick of the timer.
    void poll();

private:
    QuilloEngineBridge& m_bridge;
    QString m_dryPath;
    QString m_wetPath;
    QTimer m_timer;
};

struct EngineBridgeProviderOptions {
    std::function<std::shared_ptr<EngineApi>()> api = [] { return EngineApi::shared(); };
    QString temporaryFolder;  // empty: the system temporary folder
    int capturePollMs = 500;
    // Sees each capture watch the provider starts (tests).
    std::function<void(DryWetCaptureWatch&)> onCaptureWatch;
};

std::unique_ptr<EngineBridgeProvider> makeEngineBridgeProvider(EngineBridgeProviderOptions options = {});

// The program's provider.
EngineBridgeProvider& quilloEngineBridgeProvider();

}  // namespace quillo::app

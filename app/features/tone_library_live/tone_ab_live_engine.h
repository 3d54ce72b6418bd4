#pragma once
// The A/B comparison's way into the running live engine: a library model goes
// into the amplifier, a library impulse response into the cabinet, each at
// the live preset's level plus the comparison's trim, and the live preset is
// sent again at the end. The preset's level is taken as the preset plays it:
// never above 0 dB.
//
// UI thread only (the bridge is the parameter ring's one producer).
#include "features/tone_library/application/tone_ab_session.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>

namespace quillo::app {

class QuilloCabinetIrManager;
class QuilloEngineBridge;

class ToneAbLiveEngine final : public ToneAbEngine {
public:
    // The program's current bridge, read at every call.
    using EngineOf = std::function<std::shared_ptr<QuilloEngineBridge>()>;
    static EngineOf programEngine();

    ToneAbLiveEngine(EngineOf engineOf, std::shared_ptr<QuilloCabinetIrManager> irManager);

    // The last applied preset's level offset, at most 0 dB; 0 dB before any preset.
    static double baseDb();

    QFuture<bool> playNam(const QString& path, bool includesCabinet, double trimDb) override;
    QFuture<bool> playIr(const QString& id, double trimDb) override;
    QFuture<void> restorePreset() override;

private:
    std::shared_ptr<QuilloEngineBridge> preparedEngine() const;

    EngineOf m_engineOf;
    std::shared_ptr<QuilloCabinetIrManager> m_irManager;
};

}  // namespace quillo::app

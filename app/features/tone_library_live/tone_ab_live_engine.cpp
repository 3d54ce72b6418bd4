#include "features/tone_library_live/tone_ab_live_engine.h"

#include "engine_bridge/engine_bridge.h"
#include "engine_bridge/engine_bridge_provider.h"
#include "features/presets/preset_values.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library/application/tone_future.h"

#include <algorithm>

namespace quillo::app {

ToneAbLiveEngine::EngineOf ToneAbLiveEngine::programEngine()
{
    return [] { return quilloEngineBridgeProvider().read(); };
}

ToneAbLiveEngine::ToneAbLiveEngine(EngineOf engineOf, std::shared_ptr<QuilloCabinetIrManager> irManager)
    : m_engineOf(std::move(engineOf)), m_irManager(std::move(irManager))
{
}

double ToneAbLiveEngine::baseDb()
{
    const QuilloPresetValues* last = QuilloPresetValues::lastApplied;
    if (last == nullptr) return 0.0;
    // A louder base would make the comparison jump above what the preset plays at.
    return std::min(last->effectivePresetLevelMatchingDb(), 0.0);
}

std::shared_ptr<QuilloEngineBridge> ToneAbLiveEngine::preparedEngine() const
{
    std::shared_ptr<QuilloEngineBridge> bridge = m_engineOf();
    return bridge && bridge->isPrepared() ? bridge : nullptr;
}

QFuture<bool> ToneAbLiveEngine::playNam(const QString& path, bool includesCabinet, double trimDb)
{
    const auto bridge = preparedEngine();
    if (!bridge) return finishedFuture(false);
    if (!bridge->selectNamFile(path, includesCabinet)) return finishedFuture(false);
    bridge->reloadNamModelIfPending();
    if (bridge->namUserModelFailed()) return finishedFuture(false);
    // The preset may play with its amplifier off (the acoustic cards do): the
    // model being compared must be heard. The end of the comparison sends the
    // preset's own node states again.
    bridge->setNodeState(QuilloNodeId::amplifier, QuilloNodeState::on);
    const QuilloPresetValues* last = QuilloPresetValues::lastApplied;
    const bool cabinetWanted = !includesCabinet && (last == nullptr || last->cabinetOn);
    bridge->setNodeState(QuilloNodeId::cabinet, cabinetWanted ? QuilloNodeState::on : QuilloNodeState::bypass);
    bridge->setPresetLevelMatchingDb(baseDb() + trimDb);
    return finishedFuture(true);
}

QFuture<bool> ToneAbLiveEngine::playIr(const QString& id, double trimDb)
{
    const auto bridge = preparedEngine();
    if (!bridge) return finishedFuture(false);
    // Not persisted: the player's stored cabinet choice stays as it was.
    if (!m_irManager->selectIr(*bridge, id, false)) return finishedFuture(false);
    bridge->setNodeState(QuilloNodeId::cabinet, QuilloNodeState::on);
    bridge->setPresetLevelMatchingDb(baseDb() + trimDb);
    return finishedFuture(true);
}

QFuture<void> ToneAbLiveEngine::restorePreset()
{
    const auto bridge = preparedEngine();
    QuilloPresetValues* last = QuilloPresetValues::lastApplied;
    if (!bridge || last == nullptr) return finishedFuture();
    last->applyTo(*bridge);
    const QString cabinet = last->cabinetIrId.value_or(m_irManager->selectedId());
    m_irManager->selectIr(*bridge, cabinet, false);
    return finishedFuture();
}

}  // namespace quillo::app

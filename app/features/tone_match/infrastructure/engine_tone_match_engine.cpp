/*
 * Implements ToneMatchEngine over the live engine bridge and the cabinet IR manager. Each method
 * that uses the bridge fetches it afresh through engine(). When the bridge is missing, its lookup
 * throws, or it is disposed, that method answers with a fixed fallback value instead of failing.
 * Cabinet ids, names and samples come from the IR manager, and only cabinetSamples reads a file.
 */
#include "features/tone_match/infrastructure/engine_tone_match_engine.h"

#include "engine_bridge/engine_bridge.h"
#include "engine_bridge/engine_bridge_provider.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_match/infrastructure/tone_match_wav.h"

namespace quillo::app {

EngineToneMatchEngine::EngineOf EngineToneMatchEngine::programEngine()
{
    // The provider is read inside the lambda, so each call sees the bridge current at that moment
    // rather than one captured at construction.
    return [] { return quilloEngineBridgeProvider().read(); };
}

EngineToneMatchEngine::EngineToneMatchEngine(EngineOf engineOf, std::shared_ptr<QuilloCabinetIrManager> irManager)
    : m_engineOf(std::move(engineOf)), m_irManager(std::move(irManager))
{
}

std::shared_ptr<QuilloEngineBridge> EngineToneMatchEngine::engine() const
{
    std::shared_ptr<QuilloEngineBridge> bridge;
    try {
        // An empty m_engineOf also gives no bridge.
        bridge = m_engineOf ? m_engineOf() : nullptr;
    } catch (const std::exception&) {
        // No engine library: the page reads as "audio stopped" and says so.
        return nullptr;
    }
    // A disposed bridge is treated exactly like no bridge.
    return bridge && !bridge->isDisposed() ? bridge : nullptr;
}

QString EngineToneMatchEngine::currentCabinetId()
{
    // A cabinet loaded in this run, kept in the manager's static currentId, wins over the
    // persisted selection.
    if (QuilloCabinetIrManager::currentId) return *QuilloCabinetIrManager::currentId;
    return m_irManager->selectedId();
}

QString EngineToneMatchEngine::cabinetDisplayName(const QString& id)
{
    return m_irManager->displayNameForAsync(id);
}

int EngineToneMatchEngine::guitarChannel()
{
    const auto bridge = engine();
    return bridge ? bridge->activeInputChannel() : -1;
}

int EngineToneMatchEngine::inputChannelCount()
{
    const auto bridge = engine();
    return bridge ? bridge->inputChannelCount() : 0;
}

bool EngineToneMatchEngine::cleanOn()
{
    const auto bridge = engine();
    return bridge && bridge->masterBypass();
}

bool EngineToneMatchEngine::cabinetOn()
{
    const auto bridge = engine();
    // The cabinet is reported as on when there is no bridge or no known node state, and off only
    // when the node is known to be in another state.
    if (!bridge) return true;
    const auto state = bridge->lastNodeState(QuilloNodeId::cabinet);
    return !state || *state == QuilloNodeState::on;
}

QList<double> EngineToneMatchEngine::inputLevels()
{
    const auto bridge = engine();
    return bridge ? bridge->readInputLevels() : QList<double>{};
}

bool EngineToneMatchEngine::startCapture(int referenceChannel, double seconds)
{
    const auto bridge = engine();
    return bridge && bridge->toneMatchCaptureStart(referenceChannel, seconds);
}

QuilloCaptureState EngineToneMatchEngine::captureState()
{
    const auto bridge = engine();
    return bridge ? bridge->toneMatchCaptureState() : QuilloCaptureState{};
}

std::vector<float> EngineToneMatchEngine::readCapture(int buffer, int frames)
{
    const auto bridge = engine();
    return bridge ? bridge->toneMatchCaptureRead(buffer, frames) : std::vector<float>{};
}

void EngineToneMatchEngine::cancelCapture()
{
    if (const auto bridge = engine()) bridge->toneMatchCaptureCancel();
}

bool EngineToneMatchEngine::selectCabinet(const QString& id, bool persist)
{
    const auto bridge = engine();
    // Needs a live bridge; the IR manager does the loading and, with persist, keeps the choice.
    return bridge && m_irManager->selectIr(*bridge, id, persist);
}

bool EngineToneMatchEngine::previewIrFile(const QString& path)
{
    const auto bridge = engine();
    // Loads the file straight into the cabinet node through the bridge, bypassing the IR manager
    // and its selection.
    return bridge && bridge->loadCabinetIrUtf8(path);
}

std::optional<std::vector<float>> EngineToneMatchEngine::cabinetSamples(const QString& id)
{
    // Unknown ids, empty reads and any std::exception from reading the WAV all become nullopt.
    const auto path = m_irManager->pathForId(id);
    if (!path) return std::nullopt;
    try {
        ToneMatchAudio audio = ToneMatchWav::read(*path, 1.0);
        if (audio.samples.empty()) return std::nullopt;
        return std::move(audio.samples);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quillo::app

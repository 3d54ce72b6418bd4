#pragma once
// The tone-match engine over the live rig: the shared engine bridge, read at
// every call, and a cabinet manager of its own. With no engine (or a disposed
// one) the audio reads as stopped and every load is refused.
//
// UI thread only.
#include "features/tone_match/application/tone_match_engine.h"

#include <functional>
#include <memory>

namespace quillo::app {

class QuilloCabinetIrManager;
class QuilloEngineBridge;

class EngineToneMatchEngine final : public ToneMatchEngine {
public:
    using EngineOf = std::function<std::shared_ptr<QuilloEngineBridge>()>;
    // The program's engine bridge provider, read at each call.
    static EngineOf programEngine();

    EngineToneMatchEngine(EngineOf engineOf, std::shared_ptr<QuilloCabinetIrManager> irManager);

    QString currentCabinetId() override;
    QString cabinetDisplayName(const QString& id) override;
    int guitarChannel() override;
    int inputChannelCount() override;
    bool cleanOn() override;
    bool cabinetOn() override;
    QList<double> inputLevels() override;
    bool startCapture(int referenceChannel, double seconds) override;
    QuilloCaptureState captureState() override;
    std::vector<float> readCapture(int buffer, int frames) override;
    void cancelCapture() override;
    bool selectCabinet(const QString& id, bool persist) override;
    bool previewIrFile(const QString& path) override;
    std::optional<std::vector<float>> cabinetSamples(const QString& id) override;

private:
    std::shared_ptr<QuilloEngineBridge> engine() const;

    EngineOf m_engineOf;
    std::shared_ptr<QuilloCabinetIrManager> m_irManager;
};

}  // namespace quillo::app

#pragma once
// The block editor's side of effect matching: the page's host over the
// preset being edited and the editor's engine bridge.
#include "features/tone_match/application/effect_match_host.h"

#include <QString>

#include <functional>
#include <optional>

namespace quillo::app {

class QuilloEngineBridge;
class QuilloPresetValues;

// The block editor's host: every call reads the preset and the bridge it is bound to.
class SetupEffectHost : public EffectMatchHost {
public:
    SetupEffectHost(std::function<QuilloPresetValues&()> values, std::function<QuilloEngineBridge&()> engine);

    static constexpr const char* kRackNotice =
        "O Rack 80 deste preset foi desligado (ele calava o delay e o reverb da QUILLO).";

    std::optional<QString> apply(const EffectMatchParams& block, bool delay, bool chorus, bool reverb) override;
    EffectMatchParams current() override;
    void restore() override;
    void preview(const EffectMatchParams& block) override;
    void suspend() override;

private:
    std::function<QuilloPresetValues&()> m_values;
    std::function<QuilloEngineBridge&()> m_engine;
};

}  // namespace quillo::app

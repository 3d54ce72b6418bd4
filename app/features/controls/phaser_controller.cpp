/*
 * Holds the phaser settings and pushes them to the engine. update() edits the settings, sends the
 * parameters and the enable state through the bridge obtained at that moment, reports the JSON
 * through onChanged and emits changed. onPresetApplied replaces the settings without sending or
 * reporting them.
 */
#include "features/controls/phaser_controller.h"

#include "engine_bridge/engine_bridge.h"

namespace quillo::app {

QuilloPhaserController::QuilloPhaserController(std::function<QuilloEngineBridge&()> bridge,
                                               std::function<void(const QuilloJson&)> onChanged, QObject* parent)
    : QObject(parent), m_bridge(std::move(bridge)), m_onChanged(std::move(onChanged))
{
}

void QuilloPhaserController::update(const std::function<void(QuilloPhaserSettings&)>& change)
{
    change(m_settings);
    reapply(m_bridge());
    // onChanged may be empty, and then changes are only sent and signalled.
    if (m_onChanged) m_onChanged(m_settings.toJson());
    emit changed();
}

void QuilloPhaserController::toggle()
{
    update([](QuilloPhaserSettings& s) { s.on = !s.on; });
}

void QuilloPhaserController::reapply(QuilloEngineBridge& bridge) const
{
    m_settings.sendParams(bridge);
    bridge.phaserSetEnabled(m_settings.on);
}

void QuilloPhaserController::onPresetApplied(const std::optional<QuilloJson>& phaserJson)
{
    m_settings = QuilloPhaserSettings::fromJson(phaserJson);
    emit changed();
}

}  // namespace quillo::app

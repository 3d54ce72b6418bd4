#pragma once
// The live screen's current phaser: switches it on and off, sends every change
// to the engine and hands the changed settings back to be stored in the current
// card; takes over the phaser of each preset that is applied. UI thread only.
#include "features/presets/phaser_settings.h"

#include <QObject>

#include <functional>

namespace quillo::app {

class QuilloPhaserController : public QObject {
    Q_OBJECT
public:
    // `bridge` gives the engine bridge in use at the moment of each call;
    // `onChanged` receives the settings' JSON after every change made here.
    QuilloPhaserController(std::function<QuilloEngineBridge&()> bridge,
                           std::function<void(const QuilloJson&)> onChanged, QObject* parent = nullptr);

    const QuilloPhaserSettings& settings() const { return m_settings; }

    // Edits the settings, sends them and the slot state, reports and notifies.
    void update(const std::function<void(QuilloPhaserSettings&)>& change);
    void toggle();
    // Sends the current settings again (after the audio started), silently.
    void reapply(QuilloEngineBridge& bridge) const;
    // Takes over the phaser a preset just sent; sends nothing.
    void onPresetApplied(const std::optional<QuilloJson>& phaserJson);

signals:
    void changed();

private:
    std::function<QuilloEngineBridge&()> m_bridge;
    std::function<void(const QuilloJson&)> m_onChanged;
    QuilloPhaserSettings m_settings;
};

}  // namespace quillo::app

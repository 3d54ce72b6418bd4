#pragma once
// The effect-clone page ("CLONAR EFEITOS"), pushed by the block editor with
// its engine bridge, its cabinet manager and its effect host. It makes one
// controller for its lifetime over that bridge (or the engine a test gives).
// It does not keep the engine alive itself: the pages under it do. Closing it
// brings the preset's own effects back unless the found ones were applied.
#include "features/tone_match/application/effect_match_controller.h"
#include "features/tone_match/presentation/effect_match_view.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;

namespace quillo::app {

class QuilloCabinetIrManager;
class QuilloEngineBridge;

struct EffectMatchScreenOptions {
    // Empty: the rig over the bridge given to the page.
    std::shared_ptr<ToneMatchEngine> engine;
    // Empty: the system's file dialog.
    ToneMatchFilePicker picker;
    // Set up the controller before the page first reads it (tests: the analyzer).
    std::function<void(EffectMatchController&)> configure;
};

class EffectMatchScreen : public QWidget {
    Q_OBJECT
public:
    EffectMatchScreen(QuilloEngineBridge& engine, std::shared_ptr<QuilloCabinetIrManager> cabinets,
                      std::unique_ptr<EffectMatchHost> host, EffectMatchScreenOptions options = {},
                      QWidget* parent = nullptr);
    ~EffectMatchScreen() override;

    QuilloEngineBridge& engine() const { return m_engine; }
    EffectMatchHost& host() const { return *m_host; }
    EffectMatchController& controller() const { return *m_controller; }
    EffectMatchView& view() const { return *m_view; }
    QAbstractButton* closeButton() const;

signals:
    void closeRequested();

private:
    QuilloEngineBridge& m_engine;
    std::shared_ptr<EffectMatchHost> m_host;
    std::unique_ptr<EffectMatchController> m_controller;
    EffectMatchView* m_view = nullptr;
};

}  // namespace quillo::app

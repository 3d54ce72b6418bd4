#pragma once
// The tone-clone page ("CLONAR TOM"), pushed by the tone library page with the
// callback through which a saved clone enters the library. It makes one
// controller for its lifetime over the live engine (or the engine a test
// gives), keeps the engine alive while shown, and on closing puts the original
// cabinet back unless the clone was saved.
#include "features/tone_match/application/tone_match_controller.h"
#include "features/tone_match/presentation/tone_match_view.h"

#include <QWidget>

#include <any>
#include <functional>
#include <memory>

class QAbstractButton;

namespace quillo::app {

struct ToneMatchScreenOptions {
    // Empty: the live engine through the program's engine bridge provider.
    std::shared_ptr<ToneMatchEngine> engine;
    // Empty: the system's file dialog.
    ToneMatchFilePicker picker;
    // Held while the page lives (the engine bridge's lease by default).
    std::function<std::any()> keepAlive;
    // Set up the controller before the page first reads it (tests: analyzer, temporary folder).
    std::function<void(ToneMatchController&)> configure;
};

class ToneMatchScreen : public QWidget {
    Q_OBJECT
public:
    explicit ToneMatchScreen(ToneCloneImport importClone, QWidget* parent = nullptr);
    ToneMatchScreen(ToneCloneImport importClone, ToneMatchScreenOptions options, QWidget* parent = nullptr);
    ~ToneMatchScreen() override;

    const ToneCloneImport& importClone() const { return m_importClone; }
    QAbstractButton* closeButton() const;
    ToneMatchController& controller() const { return *m_controller; }
    ToneMatchView& view() const { return *m_view; }

signals:
    void closeRequested();

private:
    ToneCloneImport m_importClone;
    std::any m_lease;
    std::unique_ptr<ToneMatchController> m_controller;
    ToneMatchView* m_view = nullptr;
};

}  // namespace quillo::app

#pragma once
// The QUILLO STAGE PRO page: draws its controller's state as a column of cards
// and hands every user action to it.
//
// The page is laid out again only when what it holds changes shape (an output
// added, a section opened); a slider move or a choice only sets the values of
// the widgets already there, so a drag is never interrupted. The meters and
// beat dots repaint on their own when the controller says they changed.
#include "features/stage_pro/stage_pro_controller.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QScrollArea;

namespace quillo::app {

class StageProScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "QUILLO STAGE PRO";

    // Opens the controller on the next turn of the event loop (or when a test
    // calls controller().open() first).
    explicit StageProScreen(StageProController::Hooks hooks, QWidget* parent = nullptr);

    StageProController& controller() { return *m_controller; }
    // Lays the page out now if a change of shape is waiting (tests, grabs).
    void settle();
    // How many times the page was laid out from scratch.
    int rebuildCount() const { return m_rebuilds; }

private:
    void render();
    void rebuild();
    QString shapeKey() const;
    void refresh(std::function<void()> update);
    void addLive(QWidget* part);
    template <typename F>
    auto act(F body);

    QWidget* stoppedCard();
    QWidget* deviceCard();
    QWidget* switchCard();
    QWidget* layoutCard();
    QWidget* outputCard(int index);
    QWidget* addOutputButton();
    QWidget* returnCard();
    QWidget* clickCard();
    QWidget* sumCard();
    QWidget* diagnosticsCard();
    QWidget* safeCard();

    StageProController* m_controller;
    QScrollArea* m_scroll;
    QPointer<QWidget> m_content;
    QString m_builtKey;
    bool m_rebuildQueued = false;
    int m_rebuilds = 0;
    std::vector<std::function<void()>> m_refreshers;
    std::vector<QPointer<QWidget>> m_live;
};

}  // namespace quillo::app

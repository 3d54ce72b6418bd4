#pragma once
// The MORPH button of the current-preset panel: a ring that follows the
// engine's morph position in the card's colour, the small label "MORPH" and
// the side's letter ("+" without a morph), with a small edit button at the top
// right when the card has a morph. Press, release, leaving the button while
// pressed and a 500 ms long press go to the LiveMorphController, which decides
// what each means for the card's kind of morph.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QToolButton;

namespace quillo::app {

class LiveMorphController;

class LiveMorphButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    // `color` gives the current card's colour at each paint.
    LiveMorphButton(LiveMorphController& morph, std::function<QColor()> color, QWidget* parent = nullptr);

    QToolButton* editButton() const { return m_edit; }
    QSize sizeHint() const override { return {76, 76}; }
    // Follows the controller: letter, ring, tooltip, edit button.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void cancelPress();

    LiveMorphController& m_morph;
    std::function<QColor()> m_color;
    QToolButton* m_edit = nullptr;
    QTimer m_longPress;
    bool m_pressed = false;
    bool m_longPressActed = false;
};

}  // namespace quillo::app

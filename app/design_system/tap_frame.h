#pragma once
// A frame that a tap acts on: a press and a release inside it. Buttons placed
// on it take their own taps.
#include <QFrame>

namespace quillo::app {

class TapFrame : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;

signals:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

}  // namespace quillo::app

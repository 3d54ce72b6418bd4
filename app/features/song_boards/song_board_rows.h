#pragma once
// A dark rounded row of the song-board pages that a tap (press and release
// inside) acts on; the buttons placed on it take their own taps.
#include "design_system/tap_frame.h"

#include <functional>

class QColor;
class QHBoxLayout;
class QIcon;
class QLabel;
class QToolButton;

namespace quillo::app {

class SongBoardRow : public TapFrame {
    Q_OBJECT
public:
    explicit SongBoardRow(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return m_row; }

private:
    QHBoxLayout* m_row;
};

// A flat round button with a symbol and a tooltip, for the rows' ends.
QToolButton* songBoardRowButton(const QIcon& icon, const QString& tooltip, QWidget* parent);

// A label of the pages: plain text, no frame of its own.
QLabel* songBoardText(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent);

// The pages' top bar: a back arrow and the title. The arrow is the page's close control.
QWidget* songBoardAppBar(const QString& title, QWidget* page, QToolButton** back);

}  // namespace quillo::app

#pragma once
// The RACK 80 sheet: switch the rack, pick one of its fifteen presets, set mix,
// tempo (with TAP) and glide, mute the chain's own time effects while the rack
// plays, and clear the repeats. Every control acts at once; there is no
// confirm button. The view draws Rack80State and hands each gesture to its
// controller.
#include "features/live_screen/rack80/rack80_sheet_controller.h"

#include <QFrame>
#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace quillo::app {

class BottomSheet;
class QuilloSwitch;
class QuilloSwitchTile;

// One rack preset on the sheet: "<n>. <name>" over its description.
class Rack80PresetTile : public QFrame {
    Q_OBJECT
public:
    Rack80PresetTile(int index, QWidget* parent = nullptr);
    int index() const { return m_index; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }

signals:
    void tapped(int index);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_index;
    bool m_selected = false;
    QLabel* m_title;
    QLabel* m_description;
};

class Rack80Sheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTileWidth = 210;
    static constexpr int kNarrowScreen = 500;

    Rack80Sheet(Rack80SheetController::BridgeGetter bridge, std::function<void()> onChanged,
                TapClock clock = systemTapClock, QWidget* parent = nullptr);

    // A tile's width for a screen this wide: 210, or two to a row on a narrow screen.
    static int tileWidthFor(int screenWidth);

    Rack80SheetController& controller() { return *m_controller; }
    // Draws the current Rack80State.
    void refresh();

    QuilloSwitch* onSwitch() const { return m_onSwitch; }
    QLabel* stateLabel() const { return m_state; }
    QuilloSwitchTile* muteTile() const { return m_mute; }
    QuilloSwitchTile* glideTile() const { return m_glide; }
    const QList<Rack80PresetTile*>& tiles() const { return m_tiles; }
    QSlider* mixSlider() const { return m_mixSlider; }
    QLabel* mixLabel() const { return m_mixValue; }
    QLabel* bpmLabel() const { return m_bpm; }
    QToolButton* minusButton() const { return m_minus; }
    QToolButton* plusButton() const { return m_plus; }
    QPushButton* tapButton() const { return m_tap; }
    QPushButton* clearButton() const { return m_clear; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void sizeTiles();

    Rack80SheetController* m_controller;
    QuilloSwitch* m_onSwitch = nullptr;
    QLabel* m_state = nullptr;
    QuilloSwitchTile* m_mute = nullptr;
    QList<Rack80PresetTile*> m_tiles;
    QSlider* m_mixSlider = nullptr;
    QLabel* m_mixValue = nullptr;
    QLabel* m_bpm = nullptr;
    QToolButton* m_minus = nullptr;
    QToolButton* m_plus = nullptr;
    QPushButton* m_tap = nullptr;
    QuilloSwitchTile* m_glide = nullptr;
    QPushButton* m_clear = nullptr;
    int m_tileWidth = 0;
};

// Opens the sheet over `host`, as tall as its content needs. The sheet's
// closed() signal says when it is gone; nothing is returned from it.
BottomSheet* showRack80Sheet(QWidget* host, Rack80SheetController::BridgeGetter bridge,
                             std::function<void()> onChanged, TapClock clock = systemTapClock);

}  // namespace quillo::app

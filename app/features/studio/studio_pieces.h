#pragma once
// The pieces the Studio tab is put together from. Each is given its data and
// its callbacks and keeps nothing of its own, except the quick knob panel,
// which keeps its knobs' positions while it exists.
#include "design_system/distinct_names.h"
#include "design_system/tap_frame.h"
#include "features/studio/studio_model.h"

#include <QFrame>
#include <QIcon>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace quillo::app {

class ElidedLabel;
class QuilloSwitch;

QIcon studioIcon(StudioSymbol symbol, const QColor& color, int size = 24);

using StudioTapFrame = TapFrame;

// A short orange bar and the text in grey spaced capitals.
class StudioSectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit StudioSectionLabel(const QString& text, QWidget* parent = nullptr);
    QLabel* textLabel() const { return m_text; }

private:
    QLabel* m_text;
};

// Logo, "STUDIO" over the preset name, and favourite, folder and save; only
// the folder acts.
class StudioHeader : public QWidget {
    Q_OBJECT
public:
    StudioHeader(std::function<void()> onFolder, QWidget* parent = nullptr);
    void setPresetName(const QString& name);
    QToolButton* favouriteButton() const { return m_favourite; }
    QToolButton* folderButton() const { return m_folder; }
    QToolButton* saveButton() const { return m_save; }
    ElidedLabel* presetName() const { return m_name; }

private:
    ElidedLabel* m_name;
    QToolButton* m_favourite;
    QToolButton* m_folder;
    QToolButton* m_save;
};

class PresetBar : public QWidget {
    Q_OBJECT
public:
    PresetBar(std::function<void()> previous, std::function<void()> next, QWidget* parent = nullptr);
    void setPreset(const QString& name, const QString& category);
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QLabel* nameLabel() const { return m_name; }

private:
    QToolButton* m_previous;
    QToolButton* m_next;
    QLabel* m_name;
    QLabel* m_category;
};

// One stage preset: icon tile, check when chosen, name and category.
class StudioPresetCard : public StudioTapFrame {
    Q_OBJECT
public:
    StudioPresetCard(const StudioPresetOption& option, QWidget* parent = nullptr);
    void setOption(const StudioPresetOption& option);
    const StudioPresetOption& option() const { return m_option; }
    // The words of the name that tell it from the other cards' (a cut keeps them).
    void setNameWords(const QList<TextSpan>& words);
    ElidedLabel* nameLabel() const { return m_name; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return static_cast<int>(width / 1.05); }
    QSize sizeHint() const override { return {120, 114}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    StudioPresetOption m_option;
    ElidedLabel* m_name;
    QLabel* m_category;
    bool m_selected = false;
    double m_look = 0.0;  // 0 plain … 1 chosen, moved over 160 ms
    int m_timer = 0;
};

// Eight cards, four to a row, 10 apart.
class StudioPresetGrid : public QWidget {
    Q_OBJECT
public:
    StudioPresetGrid(const std::vector<StudioPresetOption>& options, std::function<void(int)> onSelect,
                     QWidget* parent = nullptr);
    void setSelected(int index);
    // The cards' names and looks, in card order (the live cards were renamed).
    void setOptions(const std::vector<StudioPresetOption>& options);
    const std::vector<StudioPresetCard*>& cards() const { return m_cards; }

private:
    // Each card's name keeps, when cut, the words that tell it from the others.
    void keepDistinctWords();

    std::vector<StudioPresetCard*> m_cards;
};

// The chain from top to bottom: a row per module, a connector between two rows.
class SignalChainStrip : public QWidget {
    Q_OBJECT
public:
    SignalChainStrip(const std::vector<StudioModule>& modules, std::function<void(const QString&)> onToggle,
                     QWidget* parent = nullptr);
    void setModules(const std::vector<StudioModule>& modules);
    const std::vector<StudioTapFrame*>& rows() const { return m_rows; }
    // The widget under row i: a connector, or none after the last row.
    QWidget* below(int row) const;
    QLabel* pill(int row) const { return m_pills.at(static_cast<std::size_t>(row)); }

private:
    QVBoxLayout* m_column;
    std::vector<StudioTapFrame*> m_rows;
    std::vector<QLabel*> m_icons;
    std::vector<QLabel*> m_pills;
};

// "AMP" and "CAB": a tap on either opens the block editor.
class AmpCabSpotlight : public QWidget {
    Q_OBJECT
public:
    AmpCabSpotlight(std::function<void()> onTap, QWidget* parent = nullptr);
    void setTexts(const QString& amp, const QString& cab);
    StudioTapFrame* ampCard() const { return m_amp; }
    StudioTapFrame* cabCard() const { return m_cab; }
    QString cabText() const;

private:
    StudioTapFrame* m_amp;
    StudioTapFrame* m_cab;
    ElidedLabel* m_ampText;
    ElidedLabel* m_cabText;
};

// The dial: vertical drags only, 120 px for the whole range.
class StudioKnob : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 56;
    StudioKnob(double position, std::function<void(double)> onChange, QWidget* parent = nullptr);
    double position() const { return m_position; }
    void setPosition(double position);
    int paints() const { return m_paints; }
    QSize sizeHint() const override { return {kSize, kSize}; }

    // The position after a drag update that moved `dy` pixels down.
    static double dragged(double position, double dy);
    // Where the pointer ends in a dial drawn in `dial` (y down).
    static QPointF pointerEnd(const QRectF& dial, double position);
    // What the centre shows.
    static QString shown(double position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double m_position;
    double m_drawn = -1.0;
    std::function<void(double)> m_onChange;
    bool m_dragging = false;
    double m_lastY = 0.0;
    int m_paints = 0;
};

// The six knobs, three to a row; keeps its own copy of the positions.
class QuickControlsPanel : public QWidget {
    Q_OBJECT
public:
    QuickControlsPanel(StudioKnobValues values, std::function<void(const QString&, double)> onChange,
                       QWidget* parent = nullptr);
    const StudioKnobValues& values() const { return m_values; }
    StudioKnob* knob(const QString& label) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    StudioKnobValues m_values;
    std::function<void(const QString&, double)> m_onChange;
    std::vector<QWidget*> m_cells;
    std::vector<StudioKnob*> m_knobs;
};

// One module: icon tile, label, subtitle, switch (the only control), chevron.
class ModuleTile : public QFrame {
    Q_OBJECT
public:
    ModuleTile(const StudioModule& module, std::function<void(const QString&)> onToggle, QWidget* parent = nullptr);
    void setModule(const StudioModule& module);
    QuilloSwitch* switchButton() const { return m_switch; }
    const QString& moduleId() const { return m_id; }

private:
    QString m_id;
    QLabel* m_icon;
    QuilloSwitch* m_switch;
};

// EDIT and the play switch.
class StudioActionBar : public QWidget {
    Q_OBJECT
public:
    StudioActionBar(std::function<void()> onEdit, std::function<void()> onPlay, QWidget* parent = nullptr);
    void setPlaying(bool playing);
    QToolButton* editButton() const { return m_edit; }
    StudioTapFrame* playSwitch() const { return m_play; }
    QString playText() const;

private:
    QToolButton* m_edit;
    StudioTapFrame* m_play;
    QLabel* m_playIcon;
    QLabel* m_playText;
};

}  // namespace quillo::app

#pragma once
// The block editor's logic: which blocks are on, the parameter rows of every
// module card, the card switches, the chain order and which cards are open.
// It edits one QuilloPresetValues in place and sends every change to the
// engine in the same step; nothing is stored here. The view (LiveSetupScreen)
// only draws it.
#include "engine_bridge/engine_types.h"
#include "features/presets/control_taper.h"
#include "features/presets/preset_values.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <set>
#include <span>
#include <vector>

namespace quillo::app {

class QuilloEngineBridge;

// One slider row of a module card. `scale` is how many stored units one shown
// unit holds (1000 for the kHz rows, whose fields are in Hz).
struct SetupRow {
    const char* label;
    const char* unit;
    double min;
    double max;
    QuilloTaper taper;
    double QuilloPresetValues::* field;
    QuilloNodeId node;
    int param;
    double scale = 1.0;
};

struct SetupCard {
    QuilloNodeId node;
    const char* title;
    QColor accent;
    std::vector<SetupRow> rows;  // the slider rows, in card order
};

// The nine module cards, in node order (INPUT .. REVERB).
const std::vector<SetupCard>& setupCards();
const SetupCard& setupCard(QuilloNodeId node);
// The card of a title; none for a title outside the table (the preamp card).
std::optional<QuilloNodeId> setupNodeOfTitle(const QString& title);

// "-24.0dB", "4.00:1", "0.80": the value clamped to min..max, one decimal from
// a magnitude of 10, else two, the unit glued on.
QString setupValueText(double value, double min, double max, const QString& unit);

// The chain strip's chip label of a node id ("?" for an unknown one).
QString setupChipLabel(int nodeId);

// A drop in the chain strip: `visible` is the order without the drive, `oldIndex`
// and `newIndex` are in it (the new index counted before the chip leaves its
// place); the hidden drive entries go to the end.
std::vector<int> setupChainReorder(const std::vector<int>& visible, int oldIndex, int newIndex,
                                   const std::vector<int>& hidden);

class SetupController : public QObject {
    Q_OBJECT
public:
    static constexpr int kEnsureOnSnackMs = 1500;

    SetupController(QuilloEngineBridge& engine, QuilloPresetValues& values, QObject* parent = nullptr);

    QuilloEngineBridge& engine() const { return m_engine; }
    QuilloPresetValues& values() const { return m_values; }

    bool isOn(QuilloNodeId node) const;
    void setNodeOn(QuilloNodeId node, bool on);
    // Switches a block that is off on, sends what it needs and says so for 1.5 s.
    void ensureOn(QuilloNodeId node);
    // ensureOn, then the one parameter (a refused message is not looked at).
    void enqueue(QuilloNodeId node, int param, double value);

    // A card's switch turned to `on`.
    void setSwitch(QuilloNodeId node, bool on);

    // A row's value in its shown unit (not clamped) and the slider position it takes.
    double rowValue(const SetupRow& row) const;
    double rowPosition(const SetupRow& row) const;  // 0..1 for log and ratio, else the clamped value
    QString rowText(const SetupRow& row) const;
    // A slider moved to `value` in the row's unit (after the taper).
    void setRowValue(const SetupRow& row, double value);
    // A log or ratio slider moved to `position` (0..1); a linear row takes the value itself.
    void setRowPosition(const SetupRow& row, double position);

    // The amplifier's GAIN knob (0..10) through the model's gain range.
    double ampGainKnob() const;
    void setAmpGainKnob(double knob);

    // Whether the cabinet note ("this amplifier already holds a cabinet") shows.
    bool showsCabinetNote() const;

    // The chain strip.
    std::vector<int> visibleChain() const;
    void reorderChain(int oldIndex, int newIndex);

    // Open cards (all closed when the screen opens).
    bool isExpanded(QuilloNodeId node) const { return m_expanded.contains(node); }
    void toggleExpanded(QuilloNodeId node);

    // The rest of the screen changed the preset (reset, load, a model choice): redraw.
    void notifyChanged() { emit changed(); }

signals:
    // Something shown changed: redraw from the controller.
    void changed();
    // The chain order changed: the cards follow.
    void chainChanged();

private:
    bool& flagOf(QuilloNodeId node) const;

    QuilloEngineBridge& m_engine;
    QuilloPresetValues& m_values;
    std::set<QuilloNodeId> m_expanded;
};

}  // namespace quillo::app

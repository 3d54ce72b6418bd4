#pragma once
// LIVE SETUP, the block editor of one preset: a header with the preset's name
// and actions, then one scrolling column: the signal-chain strip, the INPUT
// card, the acoustic preamp card, the cards of the chain in the preset's order
// (the drive block has none) and the effect-matching button. The preset is
// edited in place and every change is heard at once; leaving stores nothing.
// The logic is SetupController's; this file only draws it.
#include "features/tone_match/presentation/effect_match_screen.h"
#include "features/setup_editor/preamp_card_controller.h"
#include "features/setup_editor/setup_controller.h"
#include "features/setup_editor/setup_preset_actions.h"

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QLabel>
class QPushButton;
class QSlider;
class QVBoxLayout;
class QHBoxLayout;

namespace quillo::app {

class CompressorModeChips;
class PreampCardBody;
class QuilloCabinetIrManager;
class QuilloSwitch;

// What an opener hands the screen; fixed for the screen's life.
struct LiveSetupArgs {
    QString presetName;
    QColor accent{0xFFFF6A2Bu};
    std::optional<QString> songLabel;  // only when a song-board slot is edited
    std::optional<QuilloMorphSettings> morph;  // stored with SAVE
    // Only for a song-board slot: stores the edited values in the slot (SALVAR MÚSICA).
    std::function<void(const QuilloPresetValues&)> onSaveSong;
    SetupServices services;
    // One WAV file for the body response (a file dialog by default).
    std::function<std::optional<QString>()> pickWavFile;
    // The body clone sheet: hands back the saved WAV file, or nothing (the
    // recording sheet over the screen by default).
    std::function<void(std::function<void(std::optional<QString>)>)> openCloneSheet;
    // The cabinet manager the effect-match page gets (one over the program's
    // preferences and assets when empty).
    std::shared_ptr<QuilloCabinetIrManager> cabinetIrs;
    // Pushes a full page and calls back when it has closed (shown over the screen by default).
    std::function<void(QWidget* page, std::function<void()> onClosed)> pushPage;
};

// One parameter row: label, slider (positions 0..1 in 1000 steps) and value text.
class SetupSliderRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 1000;
    SetupSliderRow(const QString& label, std::function<double()> position, std::function<QString()> text,
                   std::function<void(double)> moved, QColor accent, QWidget* parent = nullptr);
    void refresh();
    QSlider* slider() const { return m_slider; }
    QLabel* valueLabel() const { return m_value; }
    QLabel* nameLabel() const { return m_label; }

private:
    std::function<double()> m_position;
    std::function<QString()> m_text;
    QLabel* m_label;
    QSlider* m_slider;
    QLabel* m_value;
};

// A block's card: the header row (dot, title, chevron, switch) over its rows.
// Without a node (the acoustic preamp card) it is always open.
class SetupModuleCard : public QFrame {
    Q_OBJECT
public:
    SetupModuleCard(const QString& title, QColor accent, std::optional<QuilloNodeId> node, QWidget* parent = nullptr);
    QWidget* body() const { return m_body; }
    QVBoxLayout* bodyLayout() const { return m_bodyLayout; }
    QuilloSwitch* switchButton() const { return m_switch; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* chevronLabel() const { return m_chevron; }
    std::optional<QuilloNodeId> node() const { return m_node; }
    void setState(bool on, bool open);
    bool isOpen() const { return m_open; }

signals:
    void headerTapped();
    void switched(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_titleText;
    QColor m_accent;
    std::optional<QuilloNodeId> m_node;
    QWidget* m_header;
    QLabel* m_dot;
    QLabel* m_title;
    QLabel* m_chevron;
    QuilloSwitch* m_switch;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    bool m_open = true;
};

// One chip of the chain strip.
class SetupChainChip : public QLabel {
    Q_OBJECT
public:
    SetupChainChip(const QString& label, QuilloNodeId node, bool draggable, QWidget* parent = nullptr);
    QuilloNodeId node() const { return m_node; }
    bool draggable() const { return m_draggable; }
    void setState(bool on, bool open);

private:
    QuilloNodeId m_node;
    bool m_draggable;
};

// The strip: heading, IN, a chevron and the reorderable chips. A chip moves as
// soon as it is pressed and dragged; the drop reports (old, new) indexes.
class SetupChainStrip : public QWidget {
    Q_OBJECT
public:
    SetupChainStrip(SetupController& controller, QWidget* parent = nullptr);
    // Rebuilds the chips from the chain order and redraws their states.
    void rebuild();
    void refresh();
    SetupChainChip* inChip() const { return m_in; }
    const QList<SetupChainChip*>& chips() const { return m_chips; }
    QLabel* heading() const { return m_heading; }
    // Where a drop at x (strip coordinates) lands: the chips whose centres lie left of it.
    int dropIndexAt(int x) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SetupController& m_controller;
    QLabel* m_heading;
    SetupChainChip* m_in;
    QHBoxLayout* m_row;
    QList<SetupChainChip*> m_chips;
    QPointer<SetupChainChip> m_pressed;
    QPoint m_pressPos;
    bool m_dragging = false;
    QLabel* m_ghost = nullptr;
};

class LiveSetupScreen : public QWidget {
    Q_OBJECT
public:
    LiveSetupScreen(QuilloEngineBridge& engine, QuilloPresetValues& values, LiveSetupArgs args,
                    QWidget* parent = nullptr);
    // An effect-match page still open goes first, while the preset and the bridge are there to restore.
    ~LiveSetupScreen() override;

    SetupController& controller() const { return *m_controller; }
    ModelChoiceController& models() const { return *m_models; }
    SetupPresetActions& actions() const { return *m_actions; }
    QWidget* ampSelector() const { return m_ampSelector; }
    QLabel* ampNameLabel() const { return m_ampName; }
    QWidget* cabinetSelector() const { return m_cabinetBox; }
    QLabel* cabinetNameLabel() const { return m_cabinetName; }
    QLabel* cabinetTagLabel() const { return m_cabinetTag; }
    QLabel* cabinetHintLabel() const { return m_cabinetHint; }
    QPushButton* calibrateButton() const { return m_calibrate; }
    PreampCardController& preamp() const { return *m_preamp; }
    PreampCardBody* preampBody() const { return m_preampBody; }
    CompressorModeChips* modeChips() const { return m_modeChips; }
    // CLONAR EFEITOS: the effect-match page with this screen's host; the screen redraws when it closes.
    void openEffectMatch();
    EffectMatchScreen* effectMatchPage() const { return m_effectPage; }

    // The header actions and the selectors (what their taps do).
    void openAmpSheet();
    void openCabinetSheet();
    void openMyPresets();
    void askSave();
    SetupChainStrip* chainStrip() const { return m_strip; }
    SetupModuleCard* card(QuilloNodeId node) const;
    SetupModuleCard* preampCard() const { return m_preampCard; }
    QPushButton* effectButton() const { return m_effectButton; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QPushButton* actionButton(const QString& text) const;
    // The body's entries top to bottom: card titles, "CHAIN" for the strip, "EFFECT" for the button.
    QStringList bodyOrder() const;
    QList<SetupSliderRow*> rowsOf(QuilloNodeId node) const;
    QLabel* cabinetNote() const { return m_cabinetNote; }

    // Redraws every card, row and chip from the controller.
    void refresh();

private:
    SetupModuleCard* buildCard(const SetupCard& card);
    QWidget* buildAmpSelector(QWidget* parent);
    QWidget* buildCabinetSelector(QWidget* parent);
    void placeCards();

    LiveSetupArgs m_args;
    SetupController* m_controller;
    ModelChoiceController* m_models;
    SetupPresetActions* m_actions;
    PreampCardController* m_preamp;
    PreampCardBody* m_preampBody = nullptr;
    CompressorModeChips* m_modeChips = nullptr;
    QPointer<EffectMatchScreen> m_effectPage;
    QWidget* m_ampSelector = nullptr;
    QLabel* m_ampName = nullptr;
    QWidget* m_cabinetBox = nullptr;
    QLabel* m_cabinetName = nullptr;
    QLabel* m_cabinetTag = nullptr;
    QLabel* m_cabinetHint = nullptr;
    QPushButton* m_cabinetPrev = nullptr;
    QPushButton* m_cabinetNext = nullptr;
    QPushButton* m_calibrate = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QList<QPushButton*> m_actionButtons;
    QVBoxLayout* m_body = nullptr;
    SetupChainStrip* m_strip = nullptr;
    SetupModuleCard* m_preampCard = nullptr;
    QPushButton* m_effectButton = nullptr;
    QLabel* m_cabinetNote = nullptr;
    std::map<QuilloNodeId, SetupModuleCard*> m_cards;
    std::vector<int> m_shownChain;
    std::map<QuilloNodeId, QList<SetupSliderRow*>> m_rows;
};

}  // namespace quillo::app

#pragma once
// MORPH, the page on which the guitarist sets the B state of one live card's
// morph: the title bar with its two ways out, the listen bar, the refusal line,
// the models, cabinet and guitar of B, the rows of every block, the switch
// mode, the transition times and B = A / REMOVER MORPH. Everything is heard at
// once; the logic is MorphEditorController's, this file only draws it.
#include "features/morph_editor/morph_editor_controller.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillo::app {

class QuilloSwitch;
class QuilloTextDialog;
class SetupSliderRow;

class MorphEditorScreen : public QWidget {
    Q_OBJECT
public:
    // The first table is sent before the page is first drawn.
    MorphEditorScreen(QuilloEngineBridge& bridge, const QuilloPresetValues& a, MorphEditorArgs args,
                      QWidget* parent = nullptr);

    MorphEditorController& controller() const { return *m_controller; }

    QLabel* titleLabel() const { return m_title; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* testButton() const { return m_test; }
    QPushButton* saveAsButton() const { return m_saveAs; }
    QPushButton* listenButton(bool b) const { return b ? m_listenB : m_listenA; }
    QLabel* refusedLabel() const { return m_refused; }
    QComboBox* ampChoice() const { return m_amp; }
    QComboBox* driveChoice() const { return m_drive; }
    QComboBox* cabinetChoice() const { return m_cabinet; }
    QPushButton* sameAsAButton() const { return m_sameAsA; }
    QPushButton* removeButton() const { return m_remove; }
    // A row of the table by its label (the section tells the repeated labels apart).
    SetupSliderRow* sliderRow(const char* label, const char* section = nullptr) const;
    QuilloSwitch* switchOf(const QString& label) const;
    QWidget* guitarSection() const { return m_guitarBox; }
    // Every text drawn in the guitar section, top to bottom.
    QStringList guitarTexts() const;
    QList<QPushButton*> pickupChips() const { return m_chips; }

    // The save-as dialog, built and shown (tests drive it); the result is
    // handled when it closes.
    QuilloTextDialog* openSaveAsDialog();

    void refresh();

signals:
    // The page is to be taken away (after a callback, or the back arrow).
    void closeRequested();

private:
    QWidget* sectionLabel(const QString& text, QWidget* parent);
    QComboBox* addChoice(const QString& label, QVBoxLayout* into);
    QuilloSwitch* addSwitch(const QString& label, QVBoxLayout* into, std::function<void(bool)> changed);
    SetupSliderRow* addSlider(const QString& label, std::function<double()> position, std::function<QString()> text,
                              std::function<void(double)> moved, QVBoxLayout* into);
    void buildGuitarSection();
    void fillChoice(QComboBox* box, const QList<QPair<QVariant, QString>>& items, const QVariant& current);

    MorphEditorController* m_controller;
    QColor m_accent;
    QLabel* m_title = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_saveAs = nullptr;
    QPushButton* m_listenA = nullptr;
    QPushButton* m_listenB = nullptr;
    QLabel* m_refused = nullptr;
    QComboBox* m_amp = nullptr;
    QComboBox* m_drive = nullptr;
    QComboBox* m_cabinet = nullptr;
    QWidget* m_guitarBox = nullptr;
    QVBoxLayout* m_guitarLayout = nullptr;
    int m_guitarModelShown = -1;
    QList<QPushButton*> m_chips;
    QuilloSwitch* m_piezo = nullptr;
    QList<SetupSliderRow*> m_guitarSliders;
    QPushButton* m_sameAsA = nullptr;
    QPushButton* m_remove = nullptr;
    std::map<const MorphEditorRow*, SetupSliderRow*> m_sliders;
    std::map<QString, QuilloSwitch*> m_switches;
    QList<SetupSliderRow*> m_otherSliders;
    std::map<QuilloSwitch*, std::function<bool()>> m_switchValues;
};

// Shows the editor over `host` (full size) and calls `onClosed` once it has
// been taken away, whichever way the guitarist left.
MorphEditorScreen* openMorphEditor(QWidget* host, QuilloEngineBridge& bridge, const QuilloPresetValues& a,
                                   MorphEditorArgs args, std::function<void()> onClosed = {});

}  // namespace quillo::app

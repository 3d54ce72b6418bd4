#pragma once
// The guitar picker: a sheet over the live screen in which the guitarist
// chooses the virtual guitar (a gallery of the seven pictures), its pickup
// position and its VOLUME and TOM knobs, and reads the guitar's information
// sheet. For the player's own guitar (model 0) it offers the input-correction
// switch and the own photo instead. Every control edits the settings it was
// given at once and calls the change callback; closing needs no saving.
//
// Width 900 and up: the gallery as a grid at the left of the detail; narrower:
// a horizontal strip above it.
#include "features/live_screen/guitar/guitar_picker_controller.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace quillo::app {

class BottomSheet;
class QuilloGuitarArt;
class QuilloSwitch;

// One gallery card: the picture, the short name and the description.
class GuitarGalleryCard : public QAbstractButton {
    Q_OBJECT
public:
    GuitarGalleryCard(int model, QWidget* parent = nullptr);
    int model() const { return m_model; }
    void setChosen(bool chosen, std::optional<int> position);
    bool isChosen() const { return m_chosen; }
    std::optional<int> artPosition() const { return m_position; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_model;
    bool m_chosen = false;
    std::optional<int> m_position;
};

// A pickup position: its label centred on at most two lines.
class GuitarPositionButton : public QAbstractButton {
    Q_OBJECT
public:
    GuitarPositionButton(int number, const QString& label, QWidget* parent = nullptr);
    int number() const { return m_number; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {120, 56}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_number;
    bool m_selected = false;
};

// VOLUME or TOM: the value with one decimal, minus, a slider in halves, plus.
class GuitarKnobControl : public QWidget {
    Q_OBJECT
public:
    GuitarKnobControl(const QString& title, QWidget* parent = nullptr);
    void setValue(double value);
    QLabel* valueLabel() const { return m_value; }
    QSlider* slider() const { return m_slider; }
    QToolButton* minusButton() const { return m_minus; }
    QToolButton* plusButton() const { return m_plus; }

signals:
    void stepped(int direction);
    void slid(double value);

private:
    QLabel* m_value;
    QSlider* m_slider;
    QToolButton* m_minus;
    QToolButton* m_plus;
};

class GuitarPickerSheet : public QWidget {
    Q_OBJECT
public:
    GuitarPickerSheet(QuilloGuitarSettings& settings, std::function<void()> onChanged, QWidget* parent = nullptr);

    GuitarPickerController& controller() { return *m_controller; }

    // What is on screen now (tests).
    bool galleryIsGrid() const { return m_gridGallery; }
    const QList<GuitarGalleryCard*>& galleryCards() const { return m_cards; }
    const QList<GuitarPositionButton*>& positionButtons() const { return m_positions; }
    QWidget* gallery() const { return m_gallery; }
    QWidget* detail() const { return m_detail; }
    QuilloGuitarArt* detailArt() const { return m_detailArt; }
    QLabel* detailTitle() const { return m_detailTitle; }
    QLabel* optionDescription() const { return m_optionDescription; }
    GuitarKnobControl* volumeKnob() const { return m_volume; }
    GuitarKnobControl* toneKnob() const { return m_tone; }
    QuilloSwitch* inputSwitch() const { return m_inputSwitch; }
    QLabel* inputText() const { return m_inputText; }
    QPushButton* pickPhotoButton() const { return m_pickPhoto; }
    QPushButton* resetPhotoButton() const { return m_resetPhoto; }
    QToolButton* closeButton() const { return m_close; }
    int positionButtonsPerRow() const { return m_layout.perRow; }
    bool knobsSideBySide() const { return m_layout.knobsSideBySide; }
    int stripHeight() const { return m_layout.stripHeight; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The width the sheet lays itself out for: its scroll area's, once it is in one.
    int availableWidth() const;
    void relayoutIfNeeded();
    struct Layout {
        bool wide = false;
        int stripHeight = 0;
        int galleryWidth = 0;
        int detailWidth = 0;
        int perRow = 0;
        bool knobsSideBySide = false;
        int entry = -1;
        bool hasPhoto = false;
        bool operator==(const Layout&) const = default;
    };
    Layout layoutFor(int width) const;
    void rebuild();
    QWidget* buildGallery();
    QWidget* buildDetail();
    void addVirtualGuitarDetail(QVBoxLayout* column, QWidget* parent);
    void addOwnGuitarDetail(QVBoxLayout* column, QWidget* parent);
    void refresh();
    void pickPhoto();

    GuitarPickerController* m_controller;
    QVBoxLayout* m_column = nullptr;
    QToolButton* m_close = nullptr;
    QWidget* m_body = nullptr;
    Layout m_layout;
    bool m_gridGallery = false;
    QList<GuitarGalleryCard*> m_cards;
    QList<GuitarPositionButton*> m_positions;
    QWidget* m_gallery = nullptr;
    QWidget* m_detail = nullptr;
    QuilloGuitarArt* m_detailArt = nullptr;
    QLabel* m_detailTitle = nullptr;
    QLabel* m_optionDescription = nullptr;
    GuitarKnobControl* m_volume = nullptr;
    GuitarKnobControl* m_tone = nullptr;
    QWidget* m_inputPanel = nullptr;
    QuilloSwitch* m_inputSwitch = nullptr;
    QLabel* m_inputText = nullptr;
    QPushButton* m_pickPhoto = nullptr;
    QPushButton* m_resetPhoto = nullptr;
};

// Opens the picker over `host`, as wide as it and 92 % of its height; the
// sheet's closed() signal says when it is gone. `settings` is changed in place
// and must outlive the sheet; `onChanged` runs after every edit.
BottomSheet* showQuilloGuitarPicker(QWidget* host, std::function<void()> onChanged, QuilloGuitarSettings& settings);

}  // namespace quillo::app

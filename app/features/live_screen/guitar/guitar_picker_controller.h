#pragma once
// The guitar picker's logic: it edits the live screen's guitar settings in
// place (model, pickup position, volume and tone knobs, input correction) and
// calls the opener's change callback after every edit; the opener sends and
// stores them. It never talks to the engine. The layout rules of the sheet
// live here too, so they can be checked without a display.
#include "features/rig/guitar_catalogue.h"
#include "features/rig/guitar_settings.h"

#include <QObject>

#include <functional>
#include <optional>

namespace quillo::app {

class GuitarPickerController : public QObject {
    Q_OBJECT
public:
    static constexpr double kKnobMin = 0.0, kKnobMax = 10.0, kKnobStep = 0.5;

    // `settings` must outlive the controller.
    GuitarPickerController(QuilloGuitarSettings& settings, std::function<void()> onChanged, QObject* parent = nullptr);

    const QuilloGuitarSettings& settings() const { return m_settings; }
    // The catalogue entry of the settings' model; model 0's for an unknown id.
    const QuilloGuitarModel& model() const { return GuitarCatalogue::modelOrFirst(m_settings.model); }
    // The gallery marks a card only when the settings name exactly its id.
    bool isChosen(int id) const { return m_settings.model == id; }
    int optionCount() const { return static_cast<int>(model().pickupOptions.size()); }
    // The position clamped to the options (1 when there are none): what the
    // detail's picture and description use.
    int shownPosition() const;
    // A position button is selected only for the exact stored position.
    bool isPositionSelected(int number) const { return m_settings.position == number; }

    void selectModel(int id);
    void setPosition(int number);
    void setVolume(double value);
    void setTone(double value);
    void stepVolume(int direction) { setVolume(m_settings.volume + direction * kKnobStep); }
    void stepTone(int direction) { setTone(m_settings.tone + direction * kKnobStep); }
    void setInputCorrection(bool on);

    // What a knob stores: limited to 0..10, in halves (halves away from zero).
    static double knobValue(double value);

    // Layout of the sheet for its width, and of the detail column for its own.
    static constexpr int kWideLayout = 900;
    static bool galleryBeside(int sheetWidth) { return sheetWidth >= kWideLayout; }
    static int galleryGridWidth(int sheetWidth);
    static int stripHeight(int sheetWidth) { return sheetWidth >= 500 ? 150 : 132; }
    static int positionButtonsPerRow(int columnWidth, int count);
    static bool knobsSideBySide(int columnWidth) { return columnWidth >= 520; }

signals:
    void changed();

private:
    void edit(const std::function<void(QuilloGuitarSettings&)>& change);

    QuilloGuitarSettings& m_settings;
    std::function<void()> m_onChanged;
};

}  // namespace quillo::app

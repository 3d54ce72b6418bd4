/*
 * Implements the picker controller. Every setter goes through edit(), which changes the shared
 * settings in place, emits changed() and then calls the opener's callback. Choosing a model keeps
 * the stored position inside the new model's pickup options. Knob values are clamped and snapped
 * to halves. The static helpers turn sheet and column widths into column counts and sizes.
 */
#include "features/live_screen/guitar/guitar_picker_controller.h"

#include "design_system/number_format.h"

#include <algorithm>
#include <cmath>

namespace quillo::app {

GuitarPickerController::GuitarPickerController(QuilloGuitarSettings& settings, std::function<void()> onChanged,
                                               QObject* parent)
    : QObject(parent), m_settings(settings), m_onChanged(std::move(onChanged))
{
}

int GuitarPickerController::shownPosition() const
{
    // With 3 options, a stored 5 shows as 3. With no options the upper bound becomes 1, so clamp
    // still gets a low bound that is not above its high bound.
    return std::clamp(m_settings.position, 1, std::max(optionCount(), 1));
}

void GuitarPickerController::edit(const std::function<void(QuilloGuitarSettings&)>& change)
{
    change(m_settings);
    emit changed();
    if (m_onChanged) m_onChanged();
}

void GuitarPickerController::selectModel(int id)
{
    edit([id](QuilloGuitarSettings& s) {
        s.model = id;
        // A position past the new model's options falls back to the middle one.
        const QuilloGuitarModel* model = GuitarCatalogue::find(id);
        const int count = model ? static_cast<int>(model->pickupOptions.size()) : 0;
        // Switching to a 3-option model while on position 5 gives (3+1)/2 = 2, and a 4-option
        // model on 6 also gives 2. An unknown id or a model without options leaves the position as
        // it was.
        if (count > 0 && s.position > count) s.position = (count + 1) / 2;
    });
}

void GuitarPickerController::setPosition(int number)
{
    edit([number](QuilloGuitarSettings& s) { s.position = number; });
}

double GuitarPickerController::knobValue(double value)
{
    // Doubling, rounding and halving snaps to halves: 7.3 becomes 14.6, then 15, then 7.5. 7.25
    // becomes 14.5, which rounds away to 15, so 7.5. 12 is clamped to 10 first.
    return roundHalfAwayFromZero(std::clamp(value, kKnobMin, kKnobMax) * 2.0) / 2.0;
}

void GuitarPickerController::setVolume(double value)
{
    if (!std::isfinite(value)) return;  // NaN would pass the clamp
    edit([value](QuilloGuitarSettings& s) { s.volume = knobValue(value); });
}

void GuitarPickerController::setTone(double value)
{
    if (!std::isfinite(value)) return;
    edit([value](QuilloGuitarSettings& s) { s.tone = knobValue(value); });
}

void GuitarPickerController::setInputCorrection(bool on)
{
    edit([on](QuilloGuitarSettings& s) { s.inputProfile = on ? 1 : 0; });
}

int GuitarPickerController::galleryGridWidth(int sheetWidth)
{
    // A 1000-wide sheet gets 420. From 1334 on, the result is capped at 560.
    return std::min(static_cast<int>(sheetWidth * 0.42), 560);
}

int GuitarPickerController::positionButtonsPerRow(int columnWidth, int count)
{
    // Wide columns hold up to four buttons, or all of them when there are five or fewer. A count
    // of 0 still gives 1, so the result is never zero. Narrower columns get 3 or 2 whatever the
    // count.
    if (columnWidth >= 640) return std::max(1, count > 5 ? 4 : count);
    return columnWidth >= 420 ? 3 : 2;
}

}  // namespace quillo::app

#pragma once
// The live screen's guitar button: the chosen guitar's picture, its short name
// and the pickup in use. A tap opens the guitar picker. It reads only the
// model and the position of the settings it is given.
#include "features/rig/guitar_settings.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace quillo::app {

// What the chip shows for a guitar setting.
struct GuitarChipModel {
    bool chosen = false;  // a virtual guitar (any model other than 0): amber
    QString shortName;
    QString secondLine;  // the pickup option in use, or "ORIGINAL"
    int artModel = 0;
    std::optional<int> artPosition;  // lit pickups only when chosen

    static GuitarChipModel of(const QuilloGuitarSettings& settings);
};

class QuilloGuitarChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 132;
    static constexpr int kHeight = 64;

    // `settings` must outlive the chip; call update() after changing it.
    QuilloGuitarChip(const QuilloGuitarSettings& settings, std::function<void()> onTap, QWidget* parent = nullptr);

    GuitarChipModel chipModel() const { return GuitarChipModel::of(m_settings); }
    QSize sizeHint() const override { return {kWidth, kHeight}; }
    // Redraws it after a change of the settings; its text (for screen readers)
    // is what it paints: the guitar and the pickup.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QuilloGuitarSettings& m_settings;
};

}  // namespace quillo::app

#pragma once
// What the tuner page shows for one reading: the note, the frequency, the
// status line, the state colour and where the cents meter's needle sits.
// Plain functions; the page and the tests call them.
#include "engine_bridge/engine_types.h"

#include <QColor>
#include <QString>

#include <optional>

namespace quillo::app {

struct TunerView {
    bool valid = false;
    double cents = 0.0;   // 0 without a valid reading
    QString name;         // "A2"; empty when not valid
    QString noteText;     // the name, or "—"
    QString frequencyText;
    QString statusText;   // a single space when not valid
    QColor color;
};

// `reading` is absent until the page's first poll.
TunerView tunerViewOf(const std::optional<QuilloTunerSnapshot>& reading);

// The needle's left edge on a meter `width` wide: the cents clamped to
// -50..+50 place it across the width, kept 3 pixels inside each end; the
// needle is 8 wide, centred on that place.
double tunerNeedleLeft(double cents, double width);

}  // namespace quillo::app

#pragma once
// Slider position (0..1) <-> parameter value, with the response curve each
// slider names: frequency and time sliders move geometrically, the compressor
// ratio spends most of its travel on low ratios. Also the amplifier gain knob
// (0..10) <-> preamp gain in dB, whose range depends on the built-in model.
#include "engine_bridge/engine_types.h"

namespace quillo::app {

enum class QuilloTaper {
    linear,
    log,    // min * (max/min)^p, when 0 < min < max
    ratio,  // 1 / (1 - p (1 - 1/max)), when max > 1: runs from 1 to max whatever min is
};

// Both throw std::invalid_argument when min is above max (a slider set up
// wrongly); a log or ratio taper whose condition fails behaves as linear.
double quilloTaperValue(QuilloTaper taper, double position, double min, double max);
double quilloTaperPos(QuilloTaper taper, double value, double min, double max);

struct QuilloAmpGainRange {
    double minDb;  // at knob 0
    double maxDb;  // at knob 10

    // The range of a built-in model; a library model does not change it.
    static QuilloAmpGainRange forModel(QuilloNamModelId model);

    double dbOf(double knob) const;  // knob limited to 0..10
    double knobOf(double db) const;  // result limited to 0..10
};

}  // namespace quillo::app

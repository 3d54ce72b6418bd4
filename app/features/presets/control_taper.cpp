/*
 * Converts between slider positions and parameter values along linear, log or ratio curves. It
 * also converts between the amplifier's 0..10 gain knob and decibels, over a range that depends on
 * the built-in model.
 */
#include "features/presets/control_taper.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillo::app {

namespace {

// std::clamp with lo > hi is undefined: refuse it instead.
double limited(double v, double lo, double hi)
{
    if (lo > hi) throw std::invalid_argument("faixa inválida: mínimo acima do máximo");
    return std::clamp(v, lo, hi);
}

bool logUsable(double min, double max) { return min > 0.0 && min < max; }

}  // namespace

double quilloTaperValue(QuilloTaper taper, double position, double min, double max)
{
    if (min > max) throw std::invalid_argument("faixa inválida: mínimo acima do máximo");
    const double p = limited(position, 0.0, 1.0);
    // Log: for 20..20000 Hz, position 0.5 gives 20 * sqrt(1000), about 632 Hz.
    if (taper == QuilloTaper::log && logUsable(min, max)) return min * std::pow(max / min, p);
    // Ratio: with max 20, position 0.5 gives 1 / 0.525, about 1.9, and position 1 gives exactly
    // 20.
    if (taper == QuilloTaper::ratio && max > 1.0) return 1.0 / (1.0 - p * (1.0 - 1.0 / max));
    return min + (max - min) * p;
}

double quilloTaperPos(QuilloTaper taper, double value, double min, double max)
{
    const double v = limited(value, min, max);
    if (taper == QuilloTaper::log && logUsable(min, max)) return std::log(v / min) / std::log(max / min);
    if (taper == QuilloTaper::ratio && max > 1.0) {
        // Values below 1 are read as 1, so they land at position 0.
        const double r = std::max(v, 1.0);
        return std::clamp((1.0 - 1.0 / r) / (1.0 - 1.0 / max), 0.0, 1.0);
    }
    return min < max ? (v - min) / (max - min) : 0.0;
}

QuilloAmpGainRange QuilloAmpGainRange::forModel(QuilloNamModelId model)
{
    switch (model) {
    case QuilloNamModelId::deluxe57Clean: return {-12.0, 30.0};
    case QuilloNamModelId::deluxe57Drive: return {-36.0, 18.0};
    case QuilloNamModelId::lstm: break;
    }
    // The lstm model gets the widest range, -48..36 dB.
    return {-48.0, 36.0};
}

double QuilloAmpGainRange::dbOf(double knob) const
{
    // For deluxe57Clean, knob 5 gives -12 + 0.5 * 42 = 9 dB.
    return minDb + std::clamp(knob, 0.0, 10.0) / 10.0 * (maxDb - minDb);
}

double QuilloAmpGainRange::knobOf(double db) const
{
    return std::clamp((db - minDb) / (maxDb - minDb) * 10.0, 0.0, 10.0);
}

}  // namespace quillo::app

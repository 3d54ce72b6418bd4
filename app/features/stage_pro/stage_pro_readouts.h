#pragma once
// What the Stage Pro page writes beside its meters and sliders, and how a
// slider's position maps to a stored value: pure functions, so the page and
// its tests share one definition. Every number uses "." as decimal point.
#include "engine_bridge/engine_types.h"

#include <QString>

namespace quillo::app::stagepro {

// Peaks at or below this read as silence.
inline constexpr double kSilentLevel = 0.000001;

// --- Meters ---------------------------------------------------------------
// 20·log10(level), or -99 for silence.
double meterDb(double level);
// Where a level sits on a bar that spans -60..0 dBFS linearly in dB, 0..1.
double meterPosition(double level);
// The bar turns amber above -6 dBFS.
bool meterIsHot(double level);
// "  TETO" while the limiter shows, else "  -inf dBFS", "  < -60 dBFS" or "  -4.4 dBFS".
QString meterReadout(double level, bool limiterShown);
// A level as the repaint signature holds it: dB clamped to -61..6, one decimal; "-" for silence.
QString signatureDb(double level);

// --- dB sliders: 0.5 dB steps between min and max ---------------------------
struct DbRange {
    double min = -40.0;
    double max = 6.0;
    bool offAtMin = false;  // the left end means off: "desl.", stored as -100
};
inline constexpr double kOffDb = -100.0;
int dbSteps(const DbRange& range);
int dbStepOf(const DbRange& range, double value);  // the shown (clamped) value
double dbValueAt(const DbRange& range, int step);  // kOffDb at the left end when it means off
QString dbReadout(const DbRange& range, double value);  // "desl.", "+3.5 dB", "0.0 dB", "-12.0 dB"

// --- Frequency sliders: logarithmic between min and max ---------------------
struct HzRange {
    double min = 20.0;
    double max = 20000.0;
    bool offAtMin = false;
    bool offAtMax = false;
};
double hzShown(const HzRange& range, double value);
double hzPosition(const HzRange& range, double value);  // 0..1
double hzValueAt(const HzRange& range, double position);  // whole Hz; 0 at an off left end
QString hzReadout(const HzRange& range, double value);  // "desl.", "1.2 kHz", "250 Hz"
// The high cut's slider shows a stored 0 (off) at its right end, and stores
// 20000 Hz or more as 0.
double highCutShown(double storedHz);
double highCutStored(double sliderHz);

// --- Texts of the cards -----------------------------------------------------
// "120 BPM", "120.5 BPM".
QString bpmText(double bpm);
// "Driver: ALSA compartilhado  ·  48000 Hz  ·  período 480 amostras (10.0 ms)".
QString driverLine(const QuilloStageInfo& info);
// Empty unless the driver forces a period (and the mode is not ASIO).
QString forcedPeriodWarning(const QuilloStageInfo& info);
// frames × 1000 / rate with one decimal; "0.0" below a rate of 1.
QString framesAsMs(int frames, int sampleRate);

}  // namespace quillo::app::stagepro

/*
 * Pure conversions behind the Stage Pro page's readouts: peak levels become dB, bar positions and
 * meter texts; dB sliders move in 0.5 dB steps with an optional "off" left end; frequency sliders
 * map a 0..1 position logarithmically onto Hz; and the device card's driver and forced-period
 * lines are built from a QuilloStageInfo. Nothing here holds state, so the screen and its sliders
 * get the same numbers from the same calls.
 */
#include "features/stage_pro/stage_pro_readouts.h"

#include "design_system/number_format.h"

#include <algorithm>
#include <cmath>

namespace quillo::app::stagepro {

double meterDb(double level)
{
    // For example, 0.5 gives about -6.02 dB and 0.6 about -4.4 dB; any level at or below
    // kSilentLevel, zero and negatives included, gives the -99 sentinel instead of log10's -inf or
    // NaN.
    return level > kSilentLevel ? 20.0 * std::log10(level) : -99.0;
}

double meterPosition(double level)
{
    // Written as a negated comparison so a NaN level also lands at the empty end.
    if (!(level > kSilentLevel)) return 0.0;
    // Shifts -60..0 dB onto 0..1: a level of 0.1 (-20 dB) sits at (−20+60)/60 ≈ 0.667, and
    // anything above 0 dBFS is held at 1.
    return std::clamp((20.0 * std::log10(level) + 60.0) / 60.0, 0.0, 1.0);
}

// Strictly above: 0.5 (-6.02 dB) stays normal, 0.6 (-4.4 dB) is hot.
bool meterIsHot(double level) { return meterDb(level) > -6.0; }

QString meterReadout(double level, bool limiterShown)
{
    if (limiterShown) return QStringLiteral("  TETO");
    const double db = meterDb(level);
    // Only the -99 sentinel reaches this; a level just above kSilentLevel reads near -120 dB and
    // takes the next branch.
    if (db <= -99.0) return QStringLiteral("  -inf dBFS");
    if (db < -60.0) return QStringLiteral("  < -60 dBFS");
    return QStringLiteral("  ") + formatFixed(db, 1) + QStringLiteral(" dBFS");
}

QString signatureDb(double level)
{
    if (!(level > kSilentLevel)) return QStringLiteral("-");
    // The clamp makes every level under -61 dB share one signature, so changes deep in the noise
    // floor do not count as something new to show.
    return formatFixed(std::clamp(20.0 * std::log10(level), -61.0, 6.0), 1);
}

int dbSteps(const DbRange& range)
{
    // Half-dB steps: the default -40..6 range has 46 × 2 = 92 steps.
    return static_cast<int>(std::lround((range.max - range.min) * 2.0));
}

int dbStepOf(const DbRange& range, double value)
{
    // NaN or infinite values show at the left end; a stored -100 (off) clamps to min and so also
    // maps to step 0.
    const double shown = std::isfinite(value) ? std::clamp(value, range.min, range.max) : range.min;
    // -12 dB on -40..6 gives (−12+40) × 2 = 56.
    return std::clamp(static_cast<int>(std::lround((shown - range.min) * 2.0)), 0, dbSteps(range));
}

double dbValueAt(const DbRange& range, int step)
{
    step = std::clamp(step, 0, dbSteps(range));
    // Only step 0 means off; step 1 on an off-at-min range is already min + 0.5.
    if (step == 0 && range.offAtMin) return kOffDb;
    return range.min + step * 0.5;
}

QString dbReadout(const DbRange& range, double value)
{
    const double shown = std::isfinite(value) ? std::clamp(value, range.min, range.max) : range.min;
    // A stored kOffDb clamps to min, so it reads "desl." here.
    if (range.offAtMin && shown <= range.min) return QStringLiteral("desl.");
    const QString number = formatFixed(shown, 1);
    // The plus sign goes only on positive readings: "+3.5 dB", but "0.0 dB" and "-12.0 dB".
    return (number.startsWith(QLatin1Char('-')) || number == QLatin1String("0.0") ? QString() : QStringLiteral("+")) +
           number + QStringLiteral(" dB");
}

double hzShown(const HzRange& range, double value)
{
    // Zero, negative or non-finite values (a stored 0 meaning off) show at the range's minimum.
    return value > 0.0 && std::isfinite(value) ? std::clamp(value, range.min, range.max) : range.min;
}

double hzPosition(const HzRange& range, double value)
{
    const double v = hzShown(range, value);
    // On 20..20000 Hz the midpoint 0.5 is about 632 Hz, the geometric mean of the ends.
    return std::clamp((std::log(v) - std::log(range.min)) / (std::log(range.max) - std::log(range.min)), 0.0, 1.0);
}

double hzValueAt(const HzRange& range, double position)
{
    // The tiny margin makes the slider's left end store 0 (off) even with rounding in the
    // position.
    if (range.offAtMin && position <= 0.001) return 0.0;
    const double p = std::clamp(position, 0.0, 1.0);
    // Rounded to whole Hz: position 0.5 on 20..20000 stores 632.
    return std::round(std::exp(std::log(range.min) + (std::log(range.max) - std::log(range.min)) * p));
}

QString hzReadout(const HzRange& range, double value)
{
    const double v = hzShown(range, value);
    // On the low cut (20..400, off at min) both a stored 0 and exactly 20 Hz read "desl.".
    if (range.offAtMin && (!(value > 0.0) || v <= range.min)) return QStringLiteral("desl.");
    if (range.offAtMax && v >= range.max) return QStringLiteral("desl.");
    // 1200 Hz reads "1.2 kHz"; 250 Hz reads "250 Hz".
    if (v >= 1000.0) return formatFixed(v / 1000.0, 1) + QStringLiteral(" kHz");
    return formatWhole(v) + QStringLiteral(" Hz");
}

// Together with highCutStored and an off-at-max range, a stored 0 sits at the right end and reads
// "desl.", and dragging to that end stores 0 again.
double highCutShown(double storedHz) { return storedHz > 0.0 ? storedHz : 20000.0; }

double highCutStored(double sliderHz) { return sliderHz >= 20000.0 ? 0.0 : sliderHz; }

QString bpmText(double bpm)
{
    const bool whole = bpm == std::floor(bpm);
    return formatFixed(bpm, whole ? 0 : 1) + QStringLiteral(" BPM");
}

QString framesAsMs(int frames, int sampleRate)
{
    // 480 frames at 48000 Hz gives "10.0"; a zero or negative rate gives "0.0" instead of dividing
    // by it.
    return formatFixed(sampleRate < 1 ? 0.0 : frames * 1000.0 / sampleRate, 1);
}

QString driverLine(const QuilloStageInfo& info)
{
    const bool asio = info.mode == QLatin1String("ASIO");
    // Any mode other than exactly "ASIO" is shown lowercased after "ALSA ".
    const QString mode = asio ? QStringLiteral("ASIO") : QStringLiteral("ALSA ") + info.mode.toLower();
    const QString word = asio ? QStringLiteral("buffer") : QStringLiteral("período");
    return QStringLiteral("Driver: ") + mode + QStringLiteral("  ·  ") + QString::number(info.sampleRate) +
           QStringLiteral(" Hz  ·  ") + word + QLatin1Char(' ') + QString::number(info.periodFrames) +
           QStringLiteral(" amostras (") + framesAsMs(info.periodFrames, info.sampleRate) + QStringLiteral(" ms)");
}

QString forcedPeriodWarning(const QuilloStageInfo& info)
{
    if (info.mode == QLatin1String("ASIO") || !(info.driverForcedPeriodMs > 0.0)) return {};
    // The forced period is also shown in frames: 10.7 ms at 48000 Hz is 513.6, shown as 514.
    const double frames = roundHalfAwayFromZero(info.driverForcedPeriodMs * info.sampleRate / 1000.0);
    return QStringLiteral("O driver desta interface só entrega áudio a cada ~") +
           formatFixed(info.driverForcedPeriodMs, 1) + QStringLiteral(" ms no modo do Linux (~") + formatWhole(frames) +
           QStringLiteral(" amostras), por isso a latência não desce mais. Diminuir o período do servidor de som "
                          "pode ajudar; se não mudar, é limite do driver.");
}

}  // namespace quillo::app::stagepro

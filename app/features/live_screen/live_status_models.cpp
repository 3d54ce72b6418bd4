/*
 * Turns raw engine readings into what the two live-header chips show. OutputLevelMeter converts
 * each linear peak to dB, keeps a falling shown level and a clip-hold countdown, and reports
 * whether the look changed. LatencyReadout derives a latency, a buffer size and a mode label from
 * the stage information, asking for ASIO details only in that mode. It also keeps a one-shot flag
 * for leaving the fast mode. read() wraps update() so that a failing bridge leaves the last
 * reading in place.
 */
#include "features/live_screen/live_status_models.h"

#include "design_system/number_format.h"
#include "engine_bridge/engine_bridge.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillo::app {

bool OutputLevelMeter::tick(double peak)
{
    const LiveChipLook before = look();
    // Peaks at or below 0.000001, zero included, skip log10 and read as kSilentDb; a peak of 0.5
    // gives about -6 dB.
    const double db = peak > 0.000001 ? 20.0 * std::log10(peak) : kSilentDb;
    // Instant attack; the fall stops at the level read, so a steady peak
    // stays put instead of flickering 1.5 dB below it every other tick.
    m_shownDb = std::max(db, m_shownDb - kFallPerTickDb);
    // Any reading at or above -1 dB restarts the hold. Because it is counted down on the same
    // tick, TETO stays for 19 ticks, about 1.9 s. From -6 dB, silence takes 36 ticks at 1.5 dB
    // each to reach -60 dB and show SAÍDA.
    if (db >= -1.0) m_clipHold = kClipHoldTicks;
    if (m_clipHold > 0) --m_clipHold;
    return look() != before;
}

LiveChipLook OutputLevelMeter::look() const
{
    if (m_clipHold > 0) return {QStringLiteral("TETO"), QColor::fromRgb(0xFF4D4D)};
    if (m_shownDb <= -60.0) return {QStringLiteral("SAÍDA"), QColor::fromRgb(0x2BD991)};
    return {formatWhole(m_shownDb) + QStringLiteral(" dB"),
            m_shownDb >= -6.0 ? QColor::fromRgb(0xFFC53D) : QColor::fromRgb(0x2BD991)};
}

bool LatencyReadout::update(const std::optional<QuilloStageInfo>& stage,
                            const std::function<std::optional<QuilloAsioInfo>()>& asio)
{
    if (!stage || stage->sampleRate <= 0) return false;
    const double rate = stage->sampleRate;
    QString label;
    double ms = 0.0;
    int frames = 0;
    bool isAsio = false;
    if (stage->mode == QLatin1String("ASIO")) {
        const std::optional<QuilloAsioInfo> info = asio ? asio() : std::nullopt;
        frames = info ? info->buffer : stage->periodFrames;
        int samples = info ? info->inputLatency + info->outputLatency : 0;
        // A driver that reports no latency, or no ASIO info at all, falls back to twice the
        // buffer: 256 frames at 48000 Hz gives 10.67 ms.
        if (!info || samples < 1) samples = 2 * frames;
        ms = samples * 1000.0 / rate;
        label = QStringLiteral("BAIXA LAT. ASIO");
        isAsio = true;
    } else {
        // For example, roundTripFrames 768 at 48000 Hz gives 16 ms; without it, a 256-frame period
        // gives 256 * 2000 / 48000 = 10.67 ms.
        frames = stage->periodFrames;
        // The stream's own round trip where the engine gives it (a sound server's
        // buffer holds three periods, of which one is queued ahead); else one
        // period in, one out.
        ms = stage->roundTripFrames > 0 ? stage->roundTripFrames * 1000.0 / rate : stage->periodFrames * 2000.0 / rate;
        // Any mode whose upper-cased name contains EXCL counts as the fast mode; every other
        // non-ASIO mode is labelled stable.
        label = stage->mode.toUpper().contains(QLatin1String("EXCL")) ? QStringLiteral("RÁPIDO (ALSA)")
                                                                      : QStringLiteral("ESTÁVEL (ALSA)");
    }
    // A latency change of 0.1 ms or less does not ask for a redraw on its own, though the new
    // value is still stored below.
    const bool redraw = label != m_modeLabel || std::abs(ms - m_latencyMs) > 0.1 || frames != m_bufferFrames;
    m_modeLabel = label;
    m_latencyMs = ms;
    m_bufferFrames = frames;
    m_isAsio = isAsio;
    const bool fast = label == QStringLiteral("RÁPIDO (ALSA)");
    // The flag is set only on a fast-to-other change and cleared whenever fast is seen again, so
    // it stays set until takeFastModeLost reads it or fast returns.
    if (m_isFast && !fast) m_fastModeLost = true;
    if (fast) m_fastModeLost = false;
    m_isFast = fast;
    return redraw;
}

bool LatencyReadout::takeFastModeLost()
{
    return std::exchange(m_fastModeLost, false);
}

bool LatencyReadout::read(QuilloEngineBridge& bridge) noexcept
{
    try {
        return update(bridge.stageInfo(), [&bridge] { return bridge.asioInfo(); });
    } catch (...) {
        return false;  // the chip keeps its last display
    }
}

LiveChipLook LatencyReadout::latencyLook() const
{
    const bool low = m_latencyMs < 10.0;
    return {QStringLiteral("~") + formatFixed(m_latencyMs, low ? 1 : 0) + QStringLiteral(" ms"),
            low ? QColor::fromRgb(0x4FD1A5) : QColor::fromRgb(0xE0B252)};
}

QString LatencyReadout::secondLine() const
{
    // Only ASIO appends the buffer size, for example the mode label, then " · 256".
    return m_isAsio ? m_modeLabel + QStringLiteral(" · ") + QString::number(m_bufferFrames) : m_modeLabel;
}

}  // namespace quillo::app

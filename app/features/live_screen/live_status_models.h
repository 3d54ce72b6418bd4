#pragma once
// What the live header's two status chips show, apart from their widgets:
//   - OutputLevelMeter: the output peak read every 100 ms, with an instant
//     attack, a 1.5 dB-per-tick fall and a red hold after a clip;
//   - LatencyReadout: the latency of the running audio mode (one period in,
//     one out) from the engine's stage information.
// Both are plain values the widgets and the tests drive tick by tick.
#include "engine_bridge/engine_types.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace quillo::app {

class QuilloEngineBridge;

struct LiveChipLook {
    QString text;
    QColor color;
    bool operator==(const LiveChipLook&) const = default;
};

class OutputLevelMeter {
public:
    static constexpr int kTickMs = 100;
    static constexpr double kSilentDb = -99.0;
    static constexpr double kFallPerTickDb = 1.5;
    static constexpr int kClipHoldTicks = 20;

    // One tick with the peak read since the last one (linear, 1.0 = full
    // scale). True when the look changed and the chip must be redrawn.
    bool tick(double peak);
    LiveChipLook look() const;

    double shownDb() const { return m_shownDb; }
    int clipHold() const { return m_clipHold; }

private:
    double m_shownDb = kSilentDb;
    int m_clipHold = 0;
};

class LatencyReadout {
public:
    static constexpr int kTickMs = 2000;

    // Takes one stage reading; `asio` is asked only for the ASIO mode. True
    // when the chip must be redrawn. No reading, or a rate not above 0, changes nothing.
    bool update(const std::optional<QuilloStageInfo>& stage,
                const std::function<std::optional<QuilloAsioInfo>()>& asio = {});
    // Reads the bridge; any failure (a disposed bridge, an unreadable text)
    // changes nothing and reports no redraw.
    bool read(QuilloEngineBridge& bridge) noexcept;

    bool hasReading() const { return !m_modeLabel.isEmpty(); }
    const QString& modeLabel() const { return m_modeLabel; }
    double latencyMs() const { return m_latencyMs; }
    int bufferFrames() const { return m_bufferFrames; }
    bool isAsio() const { return m_isAsio; }
    // The fast mode: the card's hw: device held exclusively.
    bool isFast() const { return m_isFast; }
    // True once after a reading that found the fast mode gone since an earlier
    // reading; false again until the fast mode comes back and goes once more.
    bool takeFastModeLost();

    // "~44 ms" (one decimal below 10 ms), green below 10 ms, amber from 10 ms.
    LiveChipLook latencyLook() const;
    // The mode, with " · <buffer>" for ASIO.
    QString secondLine() const;

private:
    QString m_modeLabel;
    double m_latencyMs = 0.0;
    int m_bufferFrames = 0;
    bool m_isAsio = false;
    bool m_isFast = false;
    bool m_fastModeLost = false;
};

}  // namespace quillo::app

#pragma once
// The two result charts of the tone-clone page: the reference against the rig
// before the correction (each curve centred on its own 200 Hz–2 kHz mean), and
// the correction asked for against the one the filter really makes. A log axis
// from 20 Hz to 20 kHz, 170 pixels high.
#include "features/tone_match/domain/tone_match_analysis.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <vector>

namespace quillo::app {

enum class ToneMatchChartMode { spectra, correction };

class ToneMatchChartPainter : public QWidget {
public:
    static constexpr int kHeight = 170;
    static QColor referenceColor() { return QColor::fromRgba(0xFFFFC53Du); }
    static QColor quilloColor() { return QColor::fromRgba(0xFF4DA3FFu); }
    static QColor requestedColor() { return QColor::fromRgba(0xFF8A93A3u); }
    static QColor realColor() { return QColor::fromRgba(0xFF3DDC84u); }

    struct Range {
        double min;
        double max;
    };
    static Range rangeOf(ToneMatchChartMode mode);
    // The dB values of the horizontal lines, bottom up.
    static std::vector<double> gridLines(ToneMatchChartMode mode);
    static std::vector<double> gridFrequencies();  // 50 Hz .. 10 kHz
    static QString frequencyLabel(double hz);       // "500", "2k"
    static double xFor(double hz, double width);
    static double yFor(double db, Range range, double height);
    // The curve's mean over the axis points from 200 Hz up to (not including) 2 kHz; 0 without such points.
    static double centreOffset(const std::vector<double>& frequencies, const std::vector<double>& values);

    ToneMatchChartPainter(ToneMatchChartMode mode, QWidget* parent = nullptr);
    void setAnalysis(std::optional<ToneMatchAnalysis> analysis);
    void setMode(ToneMatchChartMode mode);
    ToneMatchChartMode mode() const { return m_mode; }
    // Draws on any painter (the widget, or a picture in the benchmark).
    void paintChart(QPainter& painter, QSizeF size) const;

    QSize sizeHint() const override { return {400, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<ToneMatchAnalysis> m_analysis;
    ToneMatchChartMode m_mode;
};

}  // namespace quillo::app

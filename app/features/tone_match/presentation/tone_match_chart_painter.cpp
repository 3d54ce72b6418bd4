/*
 * Draws a dB-against-frequency chart on a log axis for a tone-match analysis. The static helpers
 * give the vertical range, the grid values and the mapping from hertz and decibels to pixels;
 * paintChart uses them to draw the background, the grid with labels, then two curves chosen by the
 * mode. In spectra mode each curve is shifted by its own mean between 200 Hz and 2 kHz, so the two
 * are compared by shape rather than by level.
 */
#include "features/tone_match/presentation/tone_match_chart_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillo::app {

ToneMatchChartPainter::Range ToneMatchChartPainter::rangeOf(ToneMatchChartMode mode)
{
    // Spectra span −36 to +12 dB, the correction ±14 dB.
    return mode == ToneMatchChartMode::spectra ? Range{-36.0, 12.0} : Range{-14.0, 14.0};
}

std::vector<double> ToneMatchChartPainter::gridLines(ToneMatchChartMode mode)
{
    const Range range = rangeOf(mode);
    const double step = mode == ToneMatchChartMode::spectra ? 12.0 : 6.0;
    std::vector<double> lines;
    // The epsilon keeps the last value despite rounding. Spectra gives −36, −24, −12, 0, 12;
    // correction starts at −14 and gives −14, −8, −2, 4, 10, so it has no 0 dB line.
    for (double v = range.min; v <= range.max + 1e-9; v += step) lines.push_back(v);
    return lines;
}

std::vector<double> ToneMatchChartPainter::gridFrequencies()
{
    return {50, 100, 200, 500, 1000, 2000, 5000, 10000};
}

QString ToneMatchChartPainter::frequencyLabel(double hz)
{
    return hz < 1000 ? QString::number(std::lround(hz)) : QString::number(std::lround(hz / 1000)) + QStringLiteral("k");
}

double ToneMatchChartPainter::xFor(double hz, double width)
{
    // Base-1000 log of hz/20: 20 Hz maps to 0 and 20 kHz to width; at width 400, 200 Hz falls at
    // 400/3 ≈ 133.
    return width * std::log(hz / 20.0) / std::log(1000.0);
}

double ToneMatchChartPainter::yFor(double db, Range range, double height)
{
    // Values outside the range are pinned to the edge. Spectra at height 170: 0 dB → 170·(1 −
    // 36/48) = 42.5.
    const double v = std::clamp(db, range.min, range.max);
    return height * (1.0 - (v - range.min) / (range.max - range.min));
}

double ToneMatchChartPainter::centreOffset(const std::vector<double>& frequencies, const std::vector<double>& values)
{
    double sum = 0.0;
    int count = 0;
    const size_t n = std::min(frequencies.size(), values.size());
    for (size_t i = 0; i < n; ++i) {
        // The band is half-open, so a point at exactly 2000 Hz is left out.
        if (frequencies[i] >= 200.0 && frequencies[i] < 2000.0) {
            sum += values[i];
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

ToneMatchChartPainter::ToneMatchChartPainter(ToneMatchChartMode mode, QWidget* parent)
    : QWidget(parent), m_mode(mode)
{
    setFixedHeight(kHeight);
    setMinimumWidth(200);
}

void ToneMatchChartPainter::setAnalysis(std::optional<ToneMatchAnalysis> analysis)
{
    m_analysis = std::move(analysis);
    update();
}

void ToneMatchChartPainter::setMode(ToneMatchChartMode mode)
{
    m_mode = mode;
    update();
}

void ToneMatchChartPainter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintChart(painter, size());
}

void ToneMatchChartPainter::paintChart(QPainter& painter, QSizeF size) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor(0x10, 0x14, 0x1B));
    // The background is painted even with no analysis, so an empty chart shows a dark box.
    if (!m_analysis || m_analysis->frequencies.empty()) return;
    const double w = size.width();
    const double h = size.height();
    const Range range = rangeOf(m_mode);
    QFont small = painter.font();
    small.setPixelSize(10);
    painter.setFont(small);

    const QColor grid(0x26, 0x2D, 0x38);
    const QColor label(0x7A, 0x84, 0x94);
    for (double hz : gridFrequencies()) {
        const double x = xFor(hz, w);
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
        painter.setPen(label);
        painter.drawText(QPointF(x + 2, h - 3), frequencyLabel(hz));
    }
    for (double db : gridLines(m_mode)) {
        const double y = yFor(db, range, h);
        // The 0 dB line is lighter; only spectra mode has one.
        painter.setPen(QPen(db == 0.0 ? QColor(0x5A, 0x64, 0x74) : grid, 1));
        painter.drawLine(QPointF(0, y), QPointF(w, y));
        painter.setPen(label);
        // Just above its line; the top line's label goes just below, inside the box.
        painter.drawText(QPointF(3, y < 12 ? y + 11 : y - 2), QString::number(std::lround(db)) + QStringLiteral(" dB"));
    }

    const auto& f = m_analysis->frequencies;
    const auto curve = [&](const std::vector<double>& values, double shift, const QColor& color, double width) {
        // A curve covers only the points that have both a frequency and a value.
        const size_t n = std::min(f.size(), values.size());
        if (n == 0) return;
        QPainterPath path;
        for (size_t i = 0; i < n; ++i) {
            const QPointF p(xFor(f[i], w), yFor(values[i] - shift, range, h));
            if (i == 0) path.moveTo(p);
            else path.lineTo(p);
        }
        painter.setPen(QPen(color, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    if (m_mode == ToneMatchChartMode::spectra) {
        // Each spectrum is centred on its own 200 Hz–2 kHz mean, so both curves sit around 0 dB.
        curve(m_analysis->referenceDb, centreOffset(f, m_analysis->referenceDb), referenceColor(), 2.0);
        curve(m_analysis->guitarDb, centreOffset(f, m_analysis->guitarDb), quilloColor(), 2.0);
    } else {
        // Correction curves are drawn unshifted, the requested one thinner beneath the real one.
        curve(m_analysis->requestedDb, 0.0, requestedColor(), 1.2);
        curve(m_analysis->realDb, 0.0, realColor(), 2.0);
    }
}

}  // namespace quillo::app

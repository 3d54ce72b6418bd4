// The tone-clone page's UI-thread costs: painting one result chart with 2048
// points, and one recording tick (the controller's poll and the page's redraw
// that follows it), over a stand-in rig that answers at once.
#include "offscreen_app.h"

#include "features/tone_match/application/tone_match_controller.h"
#include "features/tone_match/presentation/tone_match_chart_painter.h"
#include "features/tone_match/presentation/tone_match_screen.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace quillo::app;

namespace {

// Every benchmark calls this first, so the shared offscreen QApplication exists before any widget
// or painter is made.
QApplication& application() { return quillo::bench::offscreenApplication(); }

// Needs at least two points, because points - 1 is the divisor. Frequencies are spaced evenly on a
// log scale from 20 Hz to 20 kHz: i = 0 gives 20 * 1000^0 = 20, and i = points - 1 gives 20 * 1000
// = 20000.
ToneMatchAnalysis analysisOf(int points)
{
    ToneMatchAnalysis a;
    a.ok = true;
    for (int i = 0; i < points; ++i) {
        const double f = 20.0 * std::pow(1000.0, double(i) / (points - 1));
        a.frequencies.push_back(f);
        // The four curves use different sine and cosine rates, so each one is a separate, non-flat
        // line for the painter to draw.
        a.referenceDb.push_back(-20 + 6 * std::sin(i * 0.01));
        a.guitarDb.push_back(-18 + 4 * std::cos(i * 0.013));
        a.requestedDb.push_back(5 * std::sin(i * 0.02));
        a.realDb.push_back(4.5 * std::sin(i * 0.02));
    }
    a.mergedIr = std::vector<float>{1.0f};
    return a;
}

// An engine that answers every call at once with fixed values. readCapture gives no samples, and
// each start, select or preview succeeds.
class RecordingRig final : public ToneMatchEngine {
public:
    QString currentCabinetId() override { return QStringLiteral("default_cabinet"); }
    QString cabinetDisplayName(const QString&) override { return QStringLiteral("Padrão"); }
    int guitarChannel() override { return 0; }
    int inputChannelCount() override { return 2; }
    bool cleanOn() override { return false; }
    bool cabinetOn() override { return true; }
    QList<double> inputLevels() override { return {0.4, 0.2}; }
    bool startCapture(int, double) override { return true; }
    // Each call increments done first, so the first field differs on every poll.
    QuilloCaptureState captureState() override { return {++done, 48000.0, 1, 1 << 30}; }
    std::vector<float> readCapture(int, int) override { return {}; }
    void cancelCapture() override {}
    bool selectCabinet(const QString&, bool) override { return true; }
    bool previewIrFile(const QString&) override { return true; }
    std::optional<std::vector<float>> cabinetSamples(const QString&) override { return std::vector<float>{1.0f}; }
    // Counts captureState calls over the life of the rig.
    int done = 0;
};

void BM_ChartPaint_2048Points(benchmark::State& state)
{
    application();
    // Arg(0) runs the spectra mode and Arg(1) runs the correction mode.
    ToneMatchChartPainter chart(state.range(0) == 0 ? ToneMatchChartMode::spectra : ToneMatchChartMode::correction);
    chart.setAnalysis(analysisOf(2048));
    // The image is allocated once, outside the loop, so only painting is timed.
    QImage image(830, ToneMatchChartPainter::kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new painter each iteration ends when it is destroyed, so the next one can begin on the
        // same image.
        QPainter painter(&image);
        chart.paintChart(painter, image.size());
    }
}
BENCHMARK(BM_ChartPaint_2048Points)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RecordingTickWithRedraw(benchmark::State& state)
{
    application();
    ToneMatchScreenOptions options;
    options.engine = std::make_shared<RecordingRig>();
    options.keepAlive = [] { return std::any(); };
    ToneMatchScreen screen([](const QString&) { return QFuture<QString>(); }, options);
    screen.resize(1280, 900);
    screen.show();
    // Starting the recording and flushing the events it and show() posted are kept out of the
    // timed loop.
    screen.controller().startRecording();
    QApplication::processEvents();
    for (auto _ : state) {
        screen.controller().tick();
        QApplication::processEvents();  // the redraw the tick asked for
    }
    // Ends the recording the loop kept polling, before the screen is destroyed.
    screen.controller().cancelRecording();
}
BENCHMARK(BM_RecordingTickWithRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
